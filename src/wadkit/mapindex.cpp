// The map data of every marker of a build, each source's directory read
// once. It finds what FindMapPart finds, marker by marker and part by part:
// the marker is the first record whose name begins with its first name
// (any case), and each part the first record after it, before the next
// map marker, whose name begins with the part's name. The same pass finds
// each marker's group beyond its parts (mapgroups.h).
#include "../drelko.h"
#include "mapgroups.h"
#include "namemap.h"
#include "namespaces.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

namespace {

using Query = MapDataIndex::Query;

// A name's key (NameKey: letters in upper case, as the prefix match
// compares); its first l bytes are the key of its prefix.
std::uint64_t Prefix(std::uint64_t key, std::size_t l) { return l >= 8 ? key : key & ((std::uint64_t{1} << (8 * l)) - 1); }

using QueryIds = NameMap<std::uint32_t>;

int PartOf(const char *name)
{
    // Asked of every record: the first letter rules out most.
    char first = (name[0] >= 'a' && name[0] <= 'z') ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
    for (int k = 0; k < 10; ++k)
        if (PartNames[k][0] == first && NamePrefixMatch(PartNames[k], name))
            return k;
    return -1;
}

// Appends a found record to a query's chain.
void Chain(Query *q, std::vector<MapDataIndex::Found> *found, const Resource &r, int part, GroupMember kind)
{
    auto at = static_cast<std::int32_t>(found->size());
    found->push_back(MapDataIndex::Found{r, -1, static_cast<std::int8_t>(part), kind});
    if (q->last >= 0)
        (*found)[static_cast<std::size_t>(q->last)].next = at;
    else
        q->first = at;
    q->last = at;
}

// The groups the scanner finds go to the queries whose marker they belong to.
// Queries start in record order, so those of one marker are found by a
// binary search.
struct GroupsToQueries : MapGroupScanner::Listener {
    std::vector<std::pair<std::uint64_t, Query *>> started; // by marker record, ascending
    std::vector<MapDataIndex::Found> *found = nullptr;
    template <class F> void ForMarker(std::uint64_t marker, F f)
    {
        auto it = std::lower_bound(started.begin(), started.end(), marker,
                                   [](const std::pair<std::uint64_t, Query *> &s, std::uint64_t m) { return s.first < m; });
        for (; it != started.end() && it->first == marker; ++it)
            f(it->second);
    }
    void Member(std::uint64_t marker, std::uint64_t, const Resource &r, GroupMember kind) override
    {
        ForMarker(marker, [&](Query *q) {
            q->udmf = q->udmf || kind == GroupMember::Udmf;
            Chain(q, found, r, -1, kind);
        });
    }
    bool memberFed = false; // the record being fed is a namespace's member: it begins no map
    void Begins(std::uint64_t marker) override
    {
        if (!memberFed)
            ForMarker(marker, [](Query *q) { q->map = true; });
    }
    void Unterminated(std::uint64_t marker) override
    {
        ForMarker(marker, [](Query *q) { q->udmf = q->unterminated = true; });
    }
};

// One pass over one source's directory answers all its queries.
void ResolveSource(const std::string &path, const QueryIds &ids, std::vector<Query> &queries,
                   std::vector<MapDataIndex::Found> *found)
{
    std::string why;
    std::FILE *file = OpenSourceWad(path.c_str(), &why);
    if (!file)
        return; // a vanished source has no map data, as the lookup says
    std::size_t unstarted = ids.Size();
    // Only prefixes as long as some query's text can start one, and only
    // those whose bit is set: most of a record's prefixes are no query's
    // text, and are ruled out without a look in the table.
    unsigned lengths = 0;
    int bitsLog = 12;
    while (bitsLog < 20 && (std::size_t{1} << bitsLog) < 16 * ids.Size())
        ++bitsLog;
    std::vector<std::uint64_t> maybe(std::size_t{1} << (bitsLog - 6));
    auto bitOf = [bitsLog](std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> (64 - bitsLog); };
    ids.ForEach([&](std::uint64_t key, std::uint32_t) {
        lengths |= 1u << NameKeyLength(key);
        std::uint64_t bit = bitOf(key);
        maybe[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    });
    GroupsToQueries groups;
    groups.found = found;
    MapGroupScanner scanner(fileno(file), &groups);
    NamespaceScanner spaces; // a namespace's member is never map data
    std::deque<Resource> scratch;
    // The queries started since the last map marker, in order; those from
    // partFrom[k] on still look for part k. One list for the ten parts:
    // after a WAD's last map every lump starts a query that waits to its end.
    std::vector<Query *> waiting;
    std::size_t partFrom[10] = {};
    std::size_t waitingCount = 0; // of (query, part) pairs still looked for
    std::uint64_t index = 0;
    auto busy = [&] { return unstarted > 0 || waitingCount > 0 || !scanner.Idle(); };
    if (SeekToDirectory(file)) {
        unsigned char block[RESOURCE_SIZE * 1024];
        bool more = true;
        while (more && busy()) {
            std::size_t got = std::fread(block, RESOURCE_SIZE, sizeof block / RESOURCE_SIZE, file);
            more = got == sizeof block / RESOURCE_SIZE;
            for (std::size_t i = 0; i < got && busy(); ++i, ++index) {
                Resource r;
                DecodeResource(block + i * RESOURCE_SIZE, &r);
                bool member = spaces.Feed(r.name) != Namespace::None;
                groups.memberFed = member;
                scanner.Feed(r, &scratch);
                scratch.clear();
                // The scans under way see this record first.
                if (waitingCount > 0 && !member) {
                    if (IsMapMarker(r.name)) {
                        waitingCount = 0;
                    } else if (int k = PartOf(r.name); k >= 0 && partFrom[k] < waiting.size()) {
                        for (std::size_t w = partFrom[k]; w < waiting.size(); ++w)
                            Chain(waiting[w], found, r, k, GroupMember::MapData);
                        waitingCount -= waiting.size() - partFrom[k];
                        partFrom[k] = waiting.size();
                    }
                    if (waitingCount == 0) {
                        waiting.clear();
                        std::fill(std::begin(partFrom), std::end(partFrom), 0);
                    }
                }
                if (unstarted == 0)
                    continue;
                // Then it may be the marker of queries whose text begins its name.
                std::uint64_t key = NameKey(r.name);
                auto len = static_cast<std::size_t>(NameKeyLength(key));
                for (std::size_t l = 0; l <= len; ++l) {
                    if (!(lengths & (1u << l)))
                        continue;
                    std::uint64_t prefix = Prefix(key, l);
                    std::uint64_t bit = bitOf(prefix);
                    if (!((maybe[bit >> 6] >> (bit & 63)) & 1))
                        continue;
                    const std::uint32_t *id = ids.Find(prefix);
                    if (!id || queries[*id].started)
                        continue;
                    Query *q = &queries[*id];
                    q->started = true;
                    q->at = index;
                    groups.started.emplace_back(index, q);
                    --unstarted;
                    waiting.push_back(q);
                    waitingCount += 10;
                }
            }
        }
        if (!more)
            scanner.Finish(&scratch);
    }
    std::fclose(file);
}

} // namespace

MapDataIndex::MapDataIndex(const std::vector<MapQuery> &markers)
{
    // Queries by source path (a path registered twice is read once) and by
    // first name, upper case, as the prefix match compares; one per pair.
    std::map<std::string, QueryIds> bySource;
    std::unordered_map<WadIndex, QueryIds *> byIndex;
    queryOf_.reserve(markers.size());
    queries_.reserve(markers.size());
    // Most plans take every entry from one WAD: its table is made whole at once.
    bool oneSource = std::all_of(markers.begin(), markers.end(),
                                 [&](const MapQuery &m) { return m.source == markers.front().source; });
    for (const MapQuery &m : markers) {
        QueryIds *&idsOfIndex = byIndex[m.source];
        if (!idsOfIndex) {
            char path[PATH_BUF];
            path[0] = 0; // stays empty if the registry has no such WAD
            GetWadNameByIndex(m.source, path, sizeof path);
            idsOfIndex = &bySource[path];
            if (oneSource)
                idsOfIndex->Reserve(markers.size());
        }
        auto [id, added] = idsOfIndex->Insert(NameKey(m.text),
                                              static_cast<std::uint32_t>(queries_.size()));
        if (added)
            queries_.emplace_back();
        queryOf_.push_back(*id);
    }
    for (auto &[path, ids] : bySource)
        ResolveSource(path, ids, queries_, &found_);
}

void MapDataIndex::Parts(std::size_t marker, Resource out[10], int found[10]) const
{
    const Query &q = queries_[queryOf_[marker]];
    for (int k = 0; k < 10; ++k)
        found[k] = 0;
    for (std::int32_t at = q.first; at >= 0; at = found_[static_cast<std::size_t>(at)].next) {
        const Found &f = found_[static_cast<std::size_t>(at)];
        if (f.part >= 0) {
            out[f.part] = f.r;
            found[f.part] = 1;
        }
    }
}

void MapDataIndex::Group(std::size_t marker, MapGroup *group) const
{
    *group = MapGroup{};
    Parts(marker, group->part, group->found);
    const Query &q = queries_[queryOf_[marker]];
    group->map = q.map;
    group->udmf = q.udmf;
    group->unterminated = q.unterminated;
    for (std::int32_t at = q.first; at >= 0; at = found_[static_cast<std::size_t>(at)].next) {
        const Found &f = found_[static_cast<std::size_t>(at)];
        if (f.part >= 0)
            continue;
        switch (f.kind) {
        case GroupMember::MapData:
            break; // counted among the parts
        case GroupMember::Hexen:
        case GroupMember::Udmf:
            group->extra.push_back(f.r);
            break;
        case GroupMember::GlMarker:
            group->gl = true;
            group->glMarker = f.r;
            break;
        case GroupMember::GlEntry:
            group->glEntries.push_back(f.r);
            break;
        }
    }
}

MapDataIndex MapDataIndex::OfOutputList(int n)
{
    std::vector<MapQuery> queries;
    queries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        OutputResource rec{};
        GetOutputResourceData(i, &rec);
        queries.push_back(MapQuery{rec.nameoffset, {}});
        CopyResourceName(queries.back().text, rec.OrigName);
    }
    return MapDataIndex(queries);
}
