// Marked namespaces (see namespaces.h): each entry's namespace in its
// source, and the arrangement a build writes.
#include "namespaces.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

int Index(Namespace ns) { return static_cast<int>(ns); }

} // namespace

// ---- each entry's namespace in its source ---------------------------------------------

namespace {

// A directory record as a key: offset, size and name bytes up to the first
// zero, in that order of comparison.
struct RecordKey {
    std::int32_t start, length;
    std::uint64_t name;
    bool operator<(const RecordKey &o) const
    {
        if (start != o.start)
            return start < o.start;
        if (length != o.length)
            return length < o.length;
        return name < o.name;
    }
    bool operator==(const RecordKey &o) const { return start == o.start && length == o.length && name == o.name; }
};

RecordKey KeyOf(std::int32_t start, std::int32_t length, const char *name)
{
    std::uint64_t packed = 0;
    for (int i = 0; i < 8 && name[i]; ++i)
        packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return RecordKey{start, length, packed};
}

struct Member {
    RecordKey key;
    Namespace ns;
};

} // namespace

// Every record of one source that stands inside a block, by key; of
// identical records, the first in the directory. Entries are mostly asked
// for in their directory's order, whose offsets rise: the one after the last
// found is tried first.
struct SourceNamespaces::Members {
    std::vector<Member> sorted;
    std::size_t last = 0; // the last key found, or the last below a key not found
    Namespace Find(const RecordKey &key)
    {
        if (sorted.empty())
            return Namespace::None;
        // Entries asked for in their directory's order find theirs a few
        // steps after the last, or learn there that they have none.
        if (sorted[last].key < key) {
            std::size_t at = last + 1, stop = std::min(sorted.size(), last + 8);
            while (at < stop && sorted[at].key < key)
                ++at;
            if (at < stop || at == sorted.size()) {
                bool found = at < sorted.size() && sorted[at].key == key;
                last = found ? at : at - 1;
                return found ? sorted[at].ns : Namespace::None;
            }
        } else if (sorted[last].key == key) {
            return sorted[last].ns;
        }
        auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [](const Member &m, const RecordKey &k) { return m.key < k; });
        bool found = it != sorted.end() && it->key == key;
        auto at = static_cast<std::size_t>(it - sorted.begin());
        last = found ? at : (at > 0 ? at - 1 : 0);
        return found ? it->ns : Namespace::None;
    }
};

namespace {

using Members = SourceNamespaces::Members;

Members MembersOf(const std::string &path)
{
    Members members;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return members; // a vanished source: its entries have no namespace
    if (SeekToDirectory(file)) {
        NamespaceScanner scanner;
        unsigned char block[RESOURCE_SIZE * 1024];
        std::size_t got;
        do {
            got = std::fread(block, RESOURCE_SIZE, sizeof block / RESOURCE_SIZE, file);
            for (std::size_t i = 0; i < got; ++i) {
                Resource r;
                DecodeResource(block + i * RESOURCE_SIZE, &r);
                Namespace ns = scanner.Feed(r.name);
                if (ns != Namespace::None)
                    members.sorted.push_back(Member{KeyOf(r.start, r.length, r.name), ns});
            }
        } while (got == sizeof block / RESOURCE_SIZE);
    }
    std::fclose(file);
    // Stable: the first of identical records stays first. Most WADs hold
    // their data in their directory's order, already sorted.
    auto byKey = [](const Member &a, const Member &b) { return a.key < b.key; };
    if (!std::is_sorted(members.sorted.begin(), members.sorted.end(), byKey))
        std::stable_sort(members.sorted.begin(), members.sorted.end(), byKey);
    members.sorted.erase(std::unique(members.sorted.begin(), members.sorted.end(),
                                     [](const Member &a, const Member &b) { return a.key == b.key; }),
                         members.sorted.end());
    return members;
}

} // namespace

SourceNamespaces::SourceNamespaces() = default;
SourceNamespaces::~SourceNamespaces() = default;

Namespace SourceNamespaces::Of(WadIndex source, const Resource &r, const char *origName)
{
    if (lastMembers_ && source == lastSource_)
        return lastMembers_->Find(KeyOf(r.start, r.length, origName));
    // Sources by path: a path registered twice is read once.
    Members *&members = byIndex_[source];
    if (!members) {
        char path[PATH_BUF];
        path[0] = 0; // stays empty if the registry has no such WAD
        GetWadNameByIndex(source, path, sizeof path);
        auto found = byPath_.find(path);
        if (found == byPath_.end())
            found = byPath_.emplace(path, std::make_unique<Members>(MembersOf(path))).first;
        members = found->second.get();
    }
    lastSource_ = source;
    lastMembers_ = members;
    return members->Find(KeyOf(r.start, r.length, origName));
}

// ---- the arrangement ---------------------------------------------------------------

namespace {

bool IsBlockMarker(const MarkerKind &m) { return m.role == MarkerRole::Start || m.role == MarkerRole::End; }

// The namespace whose block an entry goes into, if any: a member's, or a
// sub-block marker's.
Namespace BlockOf(const PlanEntry &e)
{
    if (e.mark.role == MarkerRole::SubStart || e.mark.role == MarkerRole::SubEnd)
        return e.mark.ns;
    if (e.mark.role != MarkerRole::None)
        return Namespace::None;
    return e.ns;
}

std::string Count(std::size_t n, const char *singular, const char *plural)
{
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// Adds `item` to a list of names (", " between) or of sentences (" ").
void Append(std::string *list, const char *separator, const std::string &item)
{
    if (!list->empty())
        *list += separator;
    *list += item;
}

struct Block {
    std::vector<int> items; // members and sub-block markers, in output order
    int members = 0;
    int start = -1, end = -1; // the transferred markers it uses
    std::size_t moved = 0;    // members that were not already in place
    std::string startName, endName;
    std::vector<std::string> added; // markers the build writes for it
};

// Where each entry of a list stands among those an arrangement writes: an
// entry moved when the entries written before it are not those listed
// before it, told by their count and the latest of them.
class WrittenOrder {
public:
    WrittenOrder(const std::vector<PlanSlot> &order, std::size_t listed)
        : placeOf_(listed, -1), writtenBefore_(listed + 1, 0)
    {
        std::vector<int> written; // list indexes, in output order
        for (const PlanSlot &slot : order)
            if (slot.entry >= 0) {
                placeOf_[static_cast<std::size_t>(slot.entry)] = static_cast<int>(written.size());
                written.push_back(slot.entry);
            }
        for (std::size_t i = 0; i < listed; ++i)
            writtenBefore_[i + 1] = writtenBefore_[i] + (placeOf_[i] >= 0 ? 1 : 0);
        latestBefore_.assign(written.size(), -1);
        for (std::size_t p = 1; p < written.size(); ++p)
            latestBefore_[p] = std::max(latestBefore_[p - 1], written[p - 1]);
    }
    // `entry` is written.
    bool Moved(int entry) const
    {
        int place = placeOf_[static_cast<std::size_t>(entry)];
        return place != writtenBefore_[static_cast<std::size_t>(entry)] ||
               latestBefore_[static_cast<std::size_t>(place)] > entry;
    }

private:
    std::vector<int> placeOf_;       // per list index: its place among the written, or -1
    std::vector<int> writtenBefore_; // per list index: written entries listed before it
    std::vector<int> latestBefore_;  // per place: the latest list index written before it
};

} // namespace

NamespaceLayout ArrangeNamespaces(const std::vector<PlanEntry> &entries)
{
    NamespaceLayout layout;
    const int n = static_cast<int>(entries.size());
    auto at = [&](int i) -> const PlanEntry & { return entries[static_cast<std::size_t>(i)]; };
    Block blocks[NAMESPACE_COUNT];
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const PlanEntry &e = at(i);
        if (Namespace ns = BlockOf(e); ns != Namespace::None) {
            Block &b = blocks[Index(ns)];
            b.items.push_back(i);
            b.members += e.mark.role == MarkerRole::None ? 1 : 0;
            any = true;
        } else if (IsBlockMarker(e.mark)) {
            Block &b = blocks[Index(e.mark.ns)];
            int &used = e.mark.role == MarkerRole::Start ? b.start : b.end;
            if (used < 0)
                used = i;
            any = true;
        }
    }
    if (!any)
        return layout;
    layout.arranged = true;
    layout.order.reserve(entries.size() + 2 * NAMESPACE_COUNT);

    // Inside which block a port reading the list as it stands finds each entry.
    std::vector<Namespace> asListed(entries.size(), Namespace::None);
    NamespaceScanner listed;
    for (int i = 0; i < n; ++i)
        asListed[static_cast<std::size_t>(i)] = listed.Feed(at(i).name);

    std::vector<std::string> leftOut;
    std::size_t movedOut = 0;
    bool placed[NAMESPACE_COUNT] = {};
    int previous = -1; // the output line written last; -1 for none or a new marker
    auto put = [&](int entry) {
        layout.order.push_back(PlanSlot{entry, {}, 0});
        previous = entry;
    };
    auto putNew = [&](const char *name, WadIndex source) {
        Resource marker{};
        std::memcpy(marker.name, name, std::strlen(name));
        layout.order.push_back(PlanSlot{-1, marker, source});
        previous = -1;
    };
    for (int i = 0; i < n; ++i) {
        const PlanEntry &e = at(i);
        Namespace ns = BlockOf(e);
        if (ns == Namespace::None && !IsBlockMarker(e.mark)) {
            movedOut += asListed[static_cast<std::size_t>(i)] != Namespace::None ? 1 : 0;
            put(i);
            continue;
        }
        if (ns == Namespace::None)
            ns = e.mark.ns;
        Block &b = blocks[Index(ns)];
        if (placed[Index(ns)] || b.members == 0)
            continue;
        placed[Index(ns)] = true;
        // The whole block stands here, at its first member or marker.
        const NamespaceNames &names = NamesOf(ns);
        WadIndex source = at(b.items.front()).source;
        if (b.start >= 0) {
            put(b.start);
            b.startName = at(b.start).name;
        } else {
            putNew(names.start, source);
            b.startName = names.start;
            b.added.emplace_back(names.start);
        }
        for (int item : b.items) {
            // A member counts as moved unless it was inside its block, after
            // the entry it follows in the list.
            bool inPlace = previous >= 0 && previous == item - 1 && asListed[static_cast<std::size_t>(item)] == ns;
            if (at(item).mark.role == MarkerRole::None && !inPlace)
                ++b.moved;
            put(item);
        }
        if (b.end >= 0) {
            put(b.end);
            b.endName = at(b.end).name;
        } else {
            putNew(names.end, source);
            b.endName = names.end;
            b.added.emplace_back(names.end);
        }
    }
    for (int i = 0; i < n; ++i) {
        const PlanEntry &e = at(i);
        if (e.mark.role == MarkerRole::None)
            continue;
        const Block &b = blocks[Index(e.mark.ns)];
        if (b.members == 0 || (IsBlockMarker(e.mark) && i != b.start && i != b.end))
            leftOut.push_back(e.name);
    }

    // What a person should hear about, in one message.
    std::string moved;
    for (int k = 1; k < NAMESPACE_COUNT; ++k) {
        const Block &b = blocks[k];
        if (b.moved == 0)
            continue;
        const NamespaceNames &names = NamesOf(static_cast<Namespace>(k));
        Append(&moved, ", ",
               Count(b.moved, names.singular, names.plural) + " (" + b.startName + " to " + b.endName + ")");
    }
    if (!moved.empty())
        Append(&layout.note, " ", "Moved inside their namespace's markers, where ports look for them: " + moved + ".");
    // A block whose members all stood in place may still lack a marker.
    std::string added;
    for (const Block &b : blocks)
        for (const std::string &name : b.moved == 0 ? b.added : std::vector<std::string>())
            Append(&added, ", ", name);
    if (!added.empty())
        Append(&layout.note, " ", "Added the markers their namespace's block lacked: " + added + ".");
    // A block whose members all stood in place may still stand elsewhere
    // than its markers did (an end marker listed before its members, or
    // after another block). Said for such blocks only: the others are said
    // above. A list already in order, the most common, needs no look.
    bool inListOrder = layout.order.size() == entries.size();
    for (std::size_t s = 0; inListOrder && s < layout.order.size(); ++s)
        inListOrder = layout.order[s].entry == static_cast<int>(s);
    std::string markersMoved;
    if (!inListOrder) {
        WrittenOrder written(layout.order, entries.size());
        for (const Block &b : blocks) {
            if (b.members == 0 || b.moved > 0)
                continue;
            for (int marker : {b.start, b.end})
                if (marker >= 0 && written.Moved(marker))
                    Append(&markersMoved, ", ", at(marker).name);
        }
    }
    if (!markersMoved.empty())
        Append(&layout.note, " ", "Moved markers along with their namespace's block: " + markersMoved + ".");
    if (movedOut > 0)
        Append(&layout.note, " ",
               "Moved out of namespace markers: " + Count(movedOut, "entry that belongs", "entries that belong") +
                   " to none.");
    if (!leftOut.empty()) {
        std::string names;
        for (std::size_t k = 0; k < leftOut.size() && k < 8; ++k)
            Append(&names, ", ", leftOut[k]);
        if (leftOut.size() > 8)
            names += " and " + std::to_string(leftOut.size() - 8) + " more";
        Append(&layout.note, " ",
               "Left out " + Count(leftOut.size(), "marker", "markers") +
                   " of a namespace already marked or without members: " + names + ".");
    }
    return layout;
}

NamespaceLayout ArrangeOutputList(int n)
{
    // Most plans hold no namespace at all: they are seen in one pass and
    // cost no memory beyond the sources' members.
    SourceNamespaces sources;
    auto entryAt = [&](int i) {
        OutputResource rec{};
        GetOutputResourceData(i, &rec);
        PlanEntry e{};
        e.mark = NamespaceMarker(rec.rsrc.name);
        e.source = rec.nameoffset;
        e.ns = sources.Of(rec.nameoffset, rec.rsrc, rec.OrigName);
        CopyResourceName(e.name, rec.rsrc.name);
        return e;
    };
    int first = 0;
    for (; first < n; ++first) {
        PlanEntry e = entryAt(first);
        if (e.ns != Namespace::None || e.mark.role != MarkerRole::None)
            break;
    }
    if (first == n)
        return NamespaceLayout{};
    std::vector<PlanEntry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        entries.push_back(entryAt(i));
    return ArrangeNamespaces(entries);
}
