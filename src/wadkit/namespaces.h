// Marked namespaces: the kinds of entry that ports find by where they stand
// in a WAD, between a zero-size start marker and an end marker (sprites
// between S_START and S_END, flats between F_START and F_END, and so on).
// An entry's namespace is the block it stands in in its source; a marker is
// never a member. A build writes each namespace's members inside one marker
// pair, wherever they stand in the output list, and says what it moved.
// Used by the input reader (the list's tag; members are never hidden as map
// data), the map-data lookups (which skip members) and the builder.
#pragma once

#include "../drelko.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

enum class Namespace : std::uint8_t { None, Sprites, Flats, Patches, Colormaps, Textures, HiRes, Acs, Voxels };
enum : int { NAMESPACE_COUNT = 9 }; // None included

struct NamespaceNames {
    const char *start, *end;       // the markers a build writes
    const char *startAlt, *endAlt; // also accepted (SS_START …), or none
    const char *singular, *plural; // for messages: "flat", "flats"
    const char *tag;               // short, for the input list: "flat"
};
const NamespaceNames &NamesOf(Namespace ns);

// What a name is as a marker: the start or end of a namespace's block, or of
// one of the sub-blocks that sit inside (F1_START … F3_END, P1_START …).
enum class MarkerRole : std::uint8_t { None, Start, End, SubStart, SubEnd };
struct MarkerKind {
    Namespace ns = Namespace::None;
    MarkerRole role = MarkerRole::None;
};
MarkerKind NamespaceMarker(const char *name); // 8-byte name field, any case

// Follows a directory record by record, in order.
class NamespaceScanner {
public:
    // The namespace of record `r`: the block it stands in, or None for an
    // entry outside every block and for a marker.
    Namespace Feed(const char *name);

private:
    Namespace open_ = Namespace::None;
};

// The namespace entries have in their sources, each source's directory
// read once, on first asking. An entry is found by its first name
// (OrigName), offset and size; one its source no longer holds has none.
class SourceNamespaces {
public:
    SourceNamespaces();
    ~SourceNamespaces();
    SourceNamespaces(const SourceNamespaces &) = delete;
    SourceNamespaces &operator=(const SourceNamespaces &) = delete;
    Namespace Of(WadIndex source, const Resource &r, const char *origName);

    struct Members;

private:
    std::unordered_map<WadIndex, Members *> byIndex_;
    std::map<std::string, std::unique_ptr<Members>> byPath_;
    // The source asked for last: most plans take their entries from one.
    WadIndex lastSource_ = 0;
    Members *lastMembers_ = nullptr;
};

// What the arrangement needs to know of one output entry.
struct PlanEntry {
    Namespace ns;    // its namespace in its source
    MarkerKind mark; // what its current name makes it
    WadIndex source;
    char name[9]; // its current name
};

// The order a build writes the output list in: each slot is an output line,
// or a marker the build adds (entry -1).
struct PlanSlot {
    int entry;
    Resource marker; // when entry is -1: zero size, a block's marker name
    WadIndex source; // when entry is -1: the block's first member's source
};
struct NamespaceLayout {
    bool arranged = false;       // false: the output list's own order
    std::vector<PlanSlot> order; // when arranged
    std::string note;            // what was moved or left out; empty when nothing
    std::size_t Size(int n) const { return arranged ? order.size() : static_cast<std::size_t>(n); }
    PlanSlot At(std::size_t s) const { return arranged ? order[s] : PlanSlot{static_cast<int>(s), {}, 0}; }
};

// Each namespace that has members becomes one block: its first transferred
// start marker (or a new X_START), its members and transferred sub-block
// markers in output-list order, its first transferred end marker (or a new
// X_END), standing where the namespace's first member or marker stands in
// the output list. Every other entry keeps its order. Further start and end
// markers of a namespace, and the markers of a namespace without members,
// are left out. A list already arranged so comes back unchanged.
NamespaceLayout ArrangeNamespaces(const std::vector<PlanEntry> &entries);

// The arrangement of the output list's n entries, reading their sources.
NamespaceLayout ArrangeOutputList(int n);
