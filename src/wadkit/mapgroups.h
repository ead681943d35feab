// Recognising maps' groups in a directory, record by record in order: the
// entries that belong to a map marker by the conventions ports and editors
// share, beyond the ten map-data entries every map has.
//   - Hexen format: BEHAVIOR, then SCRIPTS, directly after a map's
//     map-data entries;
//   - UDMF: the entry directly before a TEXTMAP is a map's marker, whatever
//     its name, and owns every entry up to and including the next ENDMAP.
//     A map without ENDMAP owns nothing: its entries, up to the marker of
//     the next TEXTMAP or the end, are grouped as if it were not there;
//   - GL nodes: directly after a map's group, a marker GL_ + the map's name
//     (or GL_LEVEL whose text names it), then GL_VERT, GL_SEGS, GL_SSECT,
//     GL_NODES and GL_PVS.
// Used by the input reader (which hides the members) and by the builder's
// map-data index (which brings them along).
#pragma once

#include "../drelko.h"

#include <cstdint>
#include <deque>
#include <string>


class MapGroupScanner {
public:
    struct Listener {
        virtual ~Listener() = default;
        // The record `marker` is a map's marker: its group begins after it.
        virtual void Begins(std::uint64_t marker) = 0;
        // Record `r`, record `at`, belongs to the group of the marker at
        // record `marker` (records count from the directory's first).
        virtual void Member(std::uint64_t marker, std::uint64_t at, const Resource &r, GroupMember kind) = 0;
        // The marker's TEXTMAP has no ENDMAP after it.
        virtual void Unterminated(std::uint64_t marker) = 0;
    };

    // `fd` reads GL_LEVEL texts; the listener may be none.
    MapGroupScanner(int fd, Listener *listener) : fd_(fd), listener_(listener) {}

    // The next record. Records that belong to no group come out, in order,
    // at the back of `shown` (a UDMF group's are held until its ENDMAP).
    void Feed(const Resource &r, std::deque<Resource> *shown);
    // The directory has ended: what is held comes out as it is.
    void Finish(std::deque<Resource> *shown);
    // No group is open: nothing further can join one already begun.
    bool Idle() const { return phase_ == Phase::None && pending_.empty(); }
    // The record just fed was one of the current map's own map-data entries.
    bool InMapData() const { return phase_ == Phase::Run; }

private:
    enum class Phase { None, Run, AfterBehavior, Udmf, GroupEnd, GlEntries };
    void Plain(const Resource &r, std::deque<Resource> *shown);
    // The UDMF map under way has no ENDMAP: what it held is fed again.
    void AbandonUdmf(std::deque<Resource> *shown);
    bool IsGlMarker(const Resource &r) const;
    void Report(const Resource &r, std::uint64_t at, GroupMember kind);

    int fd_;
    Listener *listener_;
    Phase phase_ = Phase::None;
    std::uint64_t index_ = 0;  // of the record being fed
    std::uint64_t marker_ = 0; // of the current group's marker
    std::string mapName_;      // its name
    bool havePrevious_ = false;
    Resource previous_{};      // the last record that came out plain
    std::uint64_t previousIndex_ = 0;
    std::deque<Resource> pending_; // a UDMF group waiting for its ENDMAP
};
