// Recognising maps' groups in a directory (see mapgroups.h).
#include "mapgroups.h"

#include <cstring>
#include <unistd.h>

namespace {

// A UDMF group longer than this is taken to have no ENDMAP, so that what
// is held stays bounded.
const std::size_t kMaxUdmfGroup = 1u << 20;

std::string NameOf(const char *name)
{
    std::size_t len = 0;
    while (len < 8 && name[len])
        ++len;
    return std::string(name, len);
}

bool Is(const char *name, const char *what) { return SameName(name, what) != 0; }

bool IsGlEntry(const char *name)
{
    for (const char *gl : {"GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS"})
        if (Is(name, gl))
            return true;
    return false;
}

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

// GL_ + the map's name, or, for a name too long for that, GL_LEVEL whose
// text has a line LEVEL=name.
bool MapGroupScanner::IsGlMarker(const Resource &r) const
{
    std::string name = Upper(NameOf(r.name));
    std::string map = Upper(mapName_);
    if (map.size() <= 5)
        return name == "GL_" + map;
    if (name != "GL_LEVEL" || r.start <= 0 || r.length <= 0)
        return false;
    char text[4096];
    ssize_t got = pread(fd_, text, std::min<std::size_t>(sizeof text, static_cast<std::size_t>(r.length)), r.start);
    if (got <= 0)
        return false;
    std::string all(text, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find_first_of("\r\n", at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (Upper(line.substr(0, 6)) == "LEVEL=" && Upper(line.substr(6)) == map)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

void MapGroupScanner::Report(const Resource &r, std::uint64_t at, GroupMember kind)
{
    if (listener_)
        listener_->Member(marker_, at, r, kind);
}

// A record that belongs to no group: it comes out, and may be the marker of
// a group that the next record begins.
void MapGroupScanner::Plain(const Resource &r, std::deque<Resource> *shown)
{
    phase_ = Phase::None;
    shown->push_back(r);
    previous_ = r;
    previousIndex_ = index_;
    havePrevious_ = true;
}

void MapGroupScanner::AbandonUdmf(std::deque<Resource> *shown)
{
    if (listener_)
        listener_->Unterminated(marker_);
    std::deque<Resource> held;
    held.swap(pending_);
    phase_ = Phase::None;
    // The TEXTMAP is listed as it is; whatever followed it may be other
    // maps' groups, found as if this map were not there.
    index_ = marker_ + 1;
    Plain(held.front(), shown);
    ++index_;
    held.pop_front();
    for (const Resource &r : held)
        Feed(r, shown);
}

void MapGroupScanner::Feed(const Resource &r, std::deque<Resource> *shown)
{
    auto done = [this] { ++index_; };
    bool textmap = Is(r.name, "TEXTMAP");
    // A map's group never runs past the marker of the next TEXTMAP.
    if (phase_ == Phase::Udmf && textmap)
        AbandonUdmf(shown);
    // A TEXTMAP makes the entry before it a UDMF map's marker.
    if (phase_ != Phase::Udmf && havePrevious_ && previousIndex_ + 1 == index_ && textmap) {
        marker_ = previousIndex_;
        mapName_ = NameOf(previous_.name);
        phase_ = Phase::Udmf;
        if (listener_)
            listener_->Begins(marker_);
        pending_.push_back(r);
        return done();
    }
    switch (phase_) {
    case Phase::Udmf:
        pending_.push_back(r);
        if (Is(r.name, "ENDMAP")) {
            std::uint64_t at = marker_ + 1;
            for (const Resource &m : pending_)
                Report(m, at++, GroupMember::Udmf);
            pending_.clear();
            phase_ = Phase::GroupEnd;
        } else if (pending_.size() > kMaxUdmfGroup) {
            AbandonUdmf(shown); // feeds again up to and including r
            return;
        }
        return done();
    case Phase::Run:
        if (IsMapData(r.name)) {
            Plain(r, shown);
            phase_ = Phase::Run; // still the map's own entries
            return done();
        }
        if (Is(r.name, "BEHAVIOR")) {
            Report(r, index_, GroupMember::Hexen);
            phase_ = Phase::AfterBehavior;
            return done();
        }
        break;
    case Phase::AfterBehavior:
        if (Is(r.name, "SCRIPTS")) {
            Report(r, index_, GroupMember::Hexen);
            phase_ = Phase::GroupEnd;
            return done();
        }
        break;
    case Phase::GlEntries:
        if (IsGlEntry(r.name)) {
            Report(r, index_, GroupMember::GlEntry);
            return done();
        }
        phase_ = Phase::None;
        break;
    case Phase::GroupEnd:
    case Phase::None:
        break;
    }
    // The end of a map's group: a GL marker for it may follow.
    if ((phase_ == Phase::Run || phase_ == Phase::AfterBehavior || phase_ == Phase::GroupEnd) && IsGlMarker(r)) {
        Report(r, index_, GroupMember::GlMarker);
        phase_ = Phase::GlEntries;
        return done();
    }
    // A map-data entry after a plain one begins a map: that one is its marker.
    bool begins = havePrevious_ && previousIndex_ + 1 == index_ && phase_ == Phase::None && IsMapData(r.name);
    std::uint64_t marker = previousIndex_;
    if (begins)
        mapName_ = NameOf(previous_.name);
    Plain(r, shown);
    if (begins) {
        marker_ = marker;
        phase_ = Phase::Run;
        if (listener_)
            listener_->Begins(marker_);
    }
    done();
}

void MapGroupScanner::Finish(std::deque<Resource> *shown)
{
    if (phase_ == Phase::Udmf && !pending_.empty())
        AbandonUdmf(shown);
    phase_ = Phase::None;
}
