// What the Build button would write now, for the status bar: the number of
// entries and the size of the file, each map's data included as the build
// brings it along. Nothing is shown and nothing is written.
#include "../drelko.h"

#include <cstring>

namespace {

struct Tally {
    std::uint32_t entries = 0;
    std::uint64_t data = 0;
    bool ok = true;
    void Add(const Resource &r)
    {
        if (r.start < 0 || r.length < 0)
            ok = false; // the build refuses it
        ++entries;
        if (r.start != 0 && r.length > 0)
            data += static_cast<std::uint64_t>(r.length);
    }
};

} // namespace

bool MeasureBuild(std::uint32_t *entries, std::uint64_t *fileBytes)
{
    *entries = 0;
    *fileBytes = 0;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0));
    if (n <= 0 || !oroot)
        return false;
    std::vector<MapQuery> queries;
    std::vector<OutputResource> recs(static_cast<std::size_t>(n));
    queries.reserve(recs.size());
    for (int i = 0; i < n; ++i) {
        GetOutputResourceData(i, &recs[static_cast<std::size_t>(i)]);
        queries.push_back(MapQuery{recs[static_cast<std::size_t>(i)].nameoffset, {}});
        CopyResourceName(queries.back().text, recs[static_cast<std::size_t>(i)].OrigName);
    }
    MapDataIndex index(queries);
    Tally t;
    MapGroup group;
    for (int i = 0; i < n && t.ok; ++i) {
        const OutputResource &rec = recs[static_cast<std::size_t>(i)];
        t.Add(rec.rsrc);
        index.Group(static_cast<std::size_t>(i), &group);
        if (!group.udmf && !IsMapMarker(rec.rsrc.name))
            continue;
        if (group.unterminated)
            return false;
        if (!group.udmf)
            for (int p = 0; p < 10; ++p)
                if (group.found[p])
                    t.Add(group.part[p]);
        for (const Resource &r : group.extra)
            t.Add(r);
        char name[9];
        CopyResourceName(name, rec.rsrc.name);
        if (group.gl && std::strlen(name) <= 5) { // GL_ and the map's name
            t.Add(group.glMarker);
            for (const Resource &r : group.glEntries)
                t.Add(r);
        }
    }
    if (!t.ok)
        return false;
    std::uint64_t dirStart = (WAD_HEAD_SIZE + t.data + 3) / 4 * 4;
    *entries = t.entries;
    *fileBytes = dirStart + static_cast<std::uint64_t>(t.entries) * RESOURCE_SIZE;
    return true;
}
