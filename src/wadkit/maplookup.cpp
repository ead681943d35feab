// The map-data lookup: a map marker's data entries in its source WAD.
#include "../drelko.h"
#include "namespaces.h"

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
    std::string why;
    std::FILE *file = OpenSourceWad(path, &why);
    if (file && !FindWADEntry(text, file)) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

// The namespace scanner as it stands after the record the file is at.
static NamespaceScanner NamespacesUpTo(std::FILE *file)
{
    NamespaceScanner spaces;
    long at = std::ftell(file);
    Resource r;
    if (at < 0 || !SeekToDirectory(file))
        return spaces;
    while (std::ftell(file) < at && ReadResource(file, &r))
        spaces.Feed(r.name);
    SeekTo(file, at);
    return spaces;
}

int FindMapPart(const OutputResource &marker, const char *pname, Resource *out)
{
    std::FILE *file = OpenAtMarker(marker);
    if (!file)
        return 0;
    // A namespace's member is never map data, whatever its name.
    NamespaceScanner spaces = NamespacesUpTo(file);
    int found = 0;
    while (ReadResource(file, out)) {
        if (spaces.Feed(out->name) != Namespace::None)
            continue;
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
