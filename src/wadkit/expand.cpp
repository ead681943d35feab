// The build's expansion (see expand.h), and what it comes to without
// writing: the entries and size of the file the Build button would write.
#include "expand.h"
#include "namespaces.h"

#include <cstring>

bool ExpandOutputList(int n, const TakeEntry &take, Expansion *x)
{
    // Every entry's map data first, each source's directory read once.
    MapDataIndex index = MapDataIndex::OfOutputList(n);

    // One entry to the build, refusing what no WAD can hold.
    auto add = [&](const Resource &r, WadIndex w, const char *from, bool added = false) {
        if (r.start < 0 || r.length < 0) {
            char name[9];
            CopyResourceName(name, r.name);
            x->fault = Expansion::Fault::NegativeEntry;
            x->faultName = name;
            return false;
        }
        if (!take(r, w, from, added)) {
            x->fault = Expansion::Fault::Refused;
            return false;
        }
        ++x->entries;
        if (r.start != 0 && r.length != 0)
            x->dataBytes += static_cast<std::uint64_t>(r.length);
        return true;
    };
    MapGroup group;
    // Each namespace's members inside one marker pair (namespaces.h).
    NamespaceLayout layout = ArrangeOutputList(n);
    x->namespaceNote = layout.note;
    for (std::size_t s = 0; s < layout.Size(n); ++s) {
        PlanSlot slot = layout.At(s);
        if (slot.entry < 0) {
            if (!add(slot.marker, slot.source, nullptr, true))
                return false;
            continue;
        }
        int i = slot.entry;
        OutputResource rec{};
        GetOutputResourceData(i, &rec);
        if (!add(rec.rsrc, rec.nameoffset, rec.OrigName))
            return false;
        if (index.Alone(static_cast<std::size_t>(i)))
            continue; // nothing follows it, whatever its name
        index.Group(static_cast<std::size_t>(i), &group);
        // A map by its current name, as the lookup has it, or a UDMF map by
        // what follows it in its source.
        char name[9];
        CopyResourceName(name, rec.rsrc.name);
        if (!group.udmf && !IsMapMarker(rec.rsrc.name)) {
            // Its map data are written only under a map name.
            if (group.map)
                x->leftBehind.emplace_back(name, rec.OrigName);
            continue;
        }
        if (group.unterminated) {
            x->fault = Expansion::Fault::UnterminatedMap;
            x->faultName = name;
            return false;
        }
        if (!group.udmf)
            for (int p = 0; p < 10; ++p)
                if (group.found[p] && !add(group.part[p], rec.nameoffset, nullptr))
                    return false;
        for (const Resource &r : group.extra)
            if (!add(r, rec.nameoffset, nullptr))
                return false;
        if (!group.gl)
            continue;
        // The GL nodes go under the map's current name: GL_ and at most 5 characters.
        if (std::strlen(name) > 5) {
            if (x->glLeftOut.empty())
                x->glLeftOut = name;
            continue;
        }
        Resource marker = group.glMarker;
        std::memset(marker.name, 0, sizeof marker.name);
        std::memcpy(marker.name, "GL_", 3);
        std::memcpy(marker.name + 3, name, std::strlen(name));
        if (!add(marker, rec.nameoffset, group.glMarker.name))
            return false;
        for (const Resource &r : group.glEntries)
            if (!add(r, rec.nameoffset, nullptr))
                return false;
    }
    return true;
}

std::uint64_t WadFileSize(std::uint32_t entries, std::uint64_t dataBytes)
{
    return (WAD_HEAD_SIZE + dataBytes + 3) / 4 * 4 + std::uint64_t{entries} * RESOURCE_SIZE;
}

bool MeasureBuild(std::uint32_t *entries, std::uint64_t *fileBytes)
{
    *entries = 0;
    *fileBytes = 0;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0));
    if (n <= 0)
        return false;
    Expansion x;
    if (!ExpandOutputList(n, [](const Resource &, WadIndex, const char *, bool) { return true; }, &x))
        return false; // the build would refuse it
    *entries = x.entries;
    *fileBytes = WadFileSize(x.entries, x.dataBytes);
    return true;
}
