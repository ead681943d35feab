// The map-data lookup: a map marker's data entries in its source WAD.
#include "../drelko.h"

int FindWADEntry(const char *text, std::FILE *file)
{
    std::int32_t dir;
    if (!SeekTo(file, 8) || !ReadLong(file, &dir) || !SeekTo(file, dir))
        return 0;
    Resource r;
    while (ReadResource(file, &r))
        if (NamePrefixMatch(text, r.name))
            return 1;
    return 0;
}

int FindMapPart(const OutputResource &marker, const char *pname, Resource *out)
{
    char path[PATH_BUF] = {};
    GetWadNameByIndex(marker.nameoffset, path, sizeof path);
    // Looked up under the name it was transferred with, not its current one.
    char text[9];
    CopyResourceName(text, marker.OrigName);

    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return 0;
    int found = 0;
    if (FindWADEntry(text, file)) {
        while (ReadResource(file, out)) {
            if (NamePrefixMatch(pname, out->name)) {
                found = 1;
                break;
            }
            if (IsMapMarker(out->name))
                break; // the next map has begun
        }
    }
    std::fclose(file);
    return found;
}
