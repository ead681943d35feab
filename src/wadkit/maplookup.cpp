// The map-data lookup: a map marker's data entries in its source WAD.
#include "../drelko.h"

int FindWADEntry(const char *text, std::FILE *file)
{
    if (!SeekToDirectory(file))
        return 0;
    Resource r;
    while (ReadResource(file, &r))
        if (NamePrefixMatch(text, r.name))
            return 1;
    return 0;
}

// Opens the marker's source WAD positioned just after its marker record, or
// returns none.
static std::FILE *OpenAtMarker(const OutputResource &marker)
{
    char path[PATH_BUF];
    path[0] = 0; // stays empty if the registry has no such WAD
    GetWadNameByIndex(marker.nameoffset, path, sizeof path);
    // Looked up under the name it was transferred with, not its current one.
    char text[9];
    CopyResourceName(text, marker.OrigName);
    std::FILE *file = std::fopen(path, "rb");
    if (file && !FindWADEntry(text, file)) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

int FindMapParts(const OutputResource &marker, Resource out[10], int found[10])
{
    int count = 0;
    for (int i = 0; i < 10; ++i)
        found[i] = 0;
    std::FILE *file = OpenAtMarker(marker);
    if (!file)
        return 0;
    // One pass finds what ten single lookups would: each part's first record
    // before the next map begins.
    Resource r;
    while (count < 10 && ReadResource(file, &r)) {
        for (int i = 0; i < 10; ++i)
            if (!found[i] && NamePrefixMatch(PartNames[i], r.name)) {
                out[i] = r;
                found[i] = 1;
                ++count;
            }
        if (IsMapMarker(r.name))
            break;
    }
    std::fclose(file);
    return count;
}

int FindMapPart(const OutputResource &marker, const char *pname, Resource *out)
{
    std::FILE *file = OpenAtMarker(marker);
    if (!file)
        return 0;
    int found = 0;
    while (ReadResource(file, out)) {
        if (NamePrefixMatch(pname, out->name)) {
            found = 1;
            break;
        }
        if (IsMapMarker(out->name))
            break; // the next map has begun
    }
    std::fclose(file);
    return found;
}
