// Reading an entry from its WAD for the preview: the directory, the entry's
// bytes, its namespace, the palette to draw it with, and a marker's map.
// Every offset and length comes from the file and is checked against it.
#include "bytes.h"
#include "preview.h"
#include "wadkit/namespaces.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

namespace preview {

namespace {

// One directory record: start and length as the file stores them, read as signed 32-bit, so either
// may be negative; name holds the eight stored bytes plus a terminating zero.
struct Record {
    std::int64_t start, length;
    char name[9];
};

// An open WAD and its size in bytes as fstat gave it; the destructor closes the stream, so a File
// on the stack releases it on every return path.
struct File {
    std::FILE *f = nullptr;
    std::int64_t size = 0;
    ~File()
    {
        if (f)
            std::fclose(f);
    }
    // Reads `length` bytes at `start`, as many as the file holds.
    bool Read(std::int64_t start, std::size_t length, std::vector<std::uint8_t> *out) const
    {
        // Cleared first, so a refused start leaves the vector empty and a later read into the same
        // vector replaces its bytes instead of appending.
        out->clear();
        if (start < 0 || start > size)
            return false;
        // The request is cut to what lies between start and the end of the file: in a 1,000-byte
        // file, Read(990, 768) gives 10 bytes and succeeds, and a start exactly at the end gives
        // an empty vector and true.
        std::size_t have = static_cast<std::size_t>(size - start);
        out->resize(length < have ? length : have);
        if (out->empty())
            return true;
        // A short fread counts as failure, since the length was already cut to the size fstat
        // reported.
        if (fseeko(f, start, SEEK_SET) != 0 || std::fread(out->data(), 1, out->size(), f) != out->size())
            return false;
        return true;
    }
};

bool OpenWad(const std::string &path, File *file, std::vector<Record> *dir, std::string *why)
{
    file->f = std::fopen(path.c_str(), "rb");
    struct stat st;
    // The size comes from fstat on the stream just opened, so it describes the same file the reads
    // go to; errno names whichever of fopen or fstat failed.
    if (!file->f || fstat(fileno(file->f), &st) != 0) {
        *why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    file->size = st.st_size;
    std::vector<std::uint8_t> head;
    // The 12-byte header: four bytes this code does not check, then the record count and the
    // directory offset; a file under 12 bytes is refused here.
    if (!file->Read(0, 12, &head) || head.size() < 12) {
        *why = path + " is not a WAD file";
        return false;
    }
    // Both header values are taken as signed 32-bit, so a value with its top bit set comes out
    // negative and is refused below.
    std::int64_t count = static_cast<std::int32_t>(U32(head.data() + 4));
    std::int64_t at = static_cast<std::int32_t>(U32(head.data() + 8));
    if (count < 0 || at < 0 || at > file->size) {
        *why = path + ": cannot find the WAD directory";
        return false;
    }
    // As many records as the file holds.
    std::int64_t fits = (file->size - at) / 16;
    // A count the file cannot hold is cut down, not refused: a 1,000-byte file with its directory
    // at 840 keeps at most 10 records.
    if (count > fits)
        count = fits;
    std::vector<std::uint8_t> bytes;
    if (!file->Read(at, static_cast<std::size_t>(count) * 16, &bytes)) {
        *why = "cannot read " + path;
        return false;
    }
    dir->resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < dir->size(); ++i) {
        const std::uint8_t *r = bytes.data() + i * 16;
        Record &rec = (*dir)[i];
        rec.start = static_cast<std::int32_t>(U32(r));
        rec.length = static_cast<std::int32_t>(U32(r + 4));
        // Each 16-byte record is start, length, then eight name bytes; the zero written after them
        // makes a full eight-character name a proper C string.
        std::memcpy(rec.name, r + 8, 8);
        rec.name[8] = 0;
    }
    return true;
}

// Names are compared without regard to letter case throughout this file, so "playpal" matches
// PLAYPAL.
bool Is(const Record &r, const char *name) { return strcasecmp(r.name, name) == 0; }

// The namespace the entry stands in, as the build and the input list see it.
Namespace NamespaceAt(const std::vector<Record> &dir, std::size_t index)
{
    // The scanner carries state from one name to the next, so every record from the first through
    // index is fed in order, and the last Feed gives the entry's own namespace; the cost grows
    // with the entry's position.
    NamespaceScanner scanner;
    ::Namespace ns = ::Namespace::None;
    for (std::size_t i = 0; i <= index; ++i)
        ns = scanner.Feed(dir[i].name);
    // The scanner's global Namespace is mapped onto preview's own enum; any value without a
    // counterpart here becomes None.
    switch (ns) {
    case ::Namespace::Flats: return Namespace::Flats;
    case ::Namespace::Sprites: return Namespace::Sprites;
    case ::Namespace::Patches: return Namespace::Patches;
    default: return Namespace::None;
    }
}

// The remembered palette shared across calls: paletteLock guards havePalette, lastPalette and
// lastPaletteFrom, which Remember writes and FallbackPalette reads.
std::mutex paletteLock;
bool havePalette = false;
Palette lastPalette;
std::string lastPaletteFrom;

bool PaletteOf(const File &file, const std::vector<Record> &dir, Palette *out)
{
    // Only the first PLAYPAL of at least 768 bytes counts, and only its first 768 bytes, one
    // palette; if reading it fails, later PLAYPAL entries are not tried.
    for (const Record &r : dir)
        if (Is(r, "PLAYPAL") && r.length >= 768) {
            std::vector<std::uint8_t> bytes;
            if (!file.Read(r.start, 768, &bytes) || bytes.size() != 768)
                return false;
            std::memcpy(out->rgb.data(), bytes.data(), 768);
            return true;
        }
    return false;
}

// Opens a File of its own, closed on return, so the caller needs no open WAD; the reason for a
// failure is discarded.
bool PaletteOfPath(const std::string &path, Palette *out)
{
    File file;
    std::vector<Record> dir;
    std::string why;
    return OpenWad(path, &file, &dir, &why) && PaletteOf(file, dir, out);
}

void FallbackPalette(EntryData *out)
{
    {
        // The lock covers only the copy of the remembered palette; its scope ends before the file
        // at the fixed path is read below.
        std::lock_guard<std::mutex> hold(paletteLock);
        if (havePalette) {
            out->palette = lastPalette;
            out->paletteFrom = lastPaletteFrom;
            return;
        }
    }
    const char *kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";
    // A palette found at this fixed path is used but not remembered, so each call while none is
    // noted opens that file again.
    if (PaletteOfPath(kFreedoom2, &out->palette)) {
        out->paletteFrom = kFreedoom2;
        return;
    }
    // Last resort: index i becomes grey (i, i, i), so 0 is black and 255 white.
    for (int i = 0; i < 256; ++i)
        out->palette.rgb[i * 3] = out->palette.rgb[i * 3 + 1] = out->palette.rgb[i * 3 + 2] = static_cast<std::uint8_t>(i);
    out->paletteFrom = "grey levels";
}

void Remember(const Palette &p, const std::string &from)
{
    std::lock_guard<std::mutex> hold(paletteLock);
    lastPalette = p;
    lastPaletteFrom = from;
    havePalette = true;
}

// The names that may follow a binary map's marker; LoadMap also uses them to tell that an entry is
// itself part of a map and so not a marker.
bool IsMapPart(const Record &r)
{
    static const char *const kParts[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
                                         "NODES", "SECTORS", "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS"};
    for (const char *p : kParts)
        if (Is(r, p))
            return true;
    return false;
}

// Bounds a directory length for reading: a negative length gives 0 and anything above kReadLimit
// (32 MiB) gives kReadLimit, so no map part is read past that size.
std::size_t Clamp(std::int64_t length)
{
    if (length < 0)
        return 0;
    return static_cast<std::uint64_t>(length) > kReadLimit ? static_cast<std::size_t>(kReadLimit)
                                                           : static_cast<std::size_t>(length);
}

// The map after a marker: TEXTMAP for UDMF, else the binary map's entries.
bool LoadMap(const File &file, const std::vector<Record> &dir, std::size_t marker, MapLumps *map)
{
    // Nothing to load, yet success with present left false, when the entry is the directory's last
    // or is itself a map part or TEXTMAP, so choosing THINGS does not treat it as a marker.
    if (marker + 1 >= dir.size() || IsMapPart(dir[marker]) || Is(dir[marker], "TEXTMAP"))
        return true;
    const Record &next = dir[marker + 1];
    if (Is(next, "TEXTMAP")) {
        map->present = map->udmf = true;
        return file.Read(next.start, Clamp(next.length), &map->textmap);
    }
    // An entry followed by anything but TEXTMAP or a map part is not a marker; the map stays
    // empty.
    if (!IsMapPart(next))
        return true;
    map->present = true;
    // The map is the unbroken run of parts after the marker, ended by the first other name; only
    // THINGS, LINEDEFS, VERTEXES and SECTORS are read, and a repeated name replaces the earlier
    // bytes since Read clears its vector.
    for (std::size_t i = marker + 1; i < dir.size() && IsMapPart(dir[i]); ++i) {
        const Record &r = dir[i];
        std::vector<std::uint8_t> *into = Is(r, "THINGS") ? &map->things : Is(r, "LINEDEFS") ? &map->linedefs
                                          : Is(r, "VERTEXES") ? &map->vertexes : Is(r, "SECTORS") ? &map->sectors
                                                                                                 : nullptr;
        if (Is(r, "BEHAVIOR"))
            map->hexen = true;
        if (into && !file.Read(r.start, Clamp(r.length), into))
            return false;
    }
    return true;
}

} // namespace

// A WAD without a readable PLAYPAL leaves the remembered palette as it was.
void NotePaletteOf(const std::string &wadPath)
{
    Palette p;
    if (PaletteOfPath(wadPath, &p))
        Remember(p, wadPath);
}

bool LoadEntry(const std::string &wadPath, const std::string &name, std::int64_t start, std::int64_t length,
               EntryData *out, std::string *why)
{
    File file;
    std::vector<Record> dir;
    if (!OpenWad(wadPath, &file, &dir, why))
        return false;
    // Names are stored in eight bytes, so a longer name is cut to its first eight characters
    // before matching.
    const std::string key = name.substr(0, 8);
    std::size_t index = dir.size();
    // First pass: the first entry of the name whose start and length both match the ones given, or
    // simply the first of the name when start is negative.
    for (std::size_t i = 0; i < dir.size() && index == dir.size(); ++i)
        if (strcasecmp(dir[i].name, key.c_str()) == 0 && (start < 0 || (dir[i].start == start && dir[i].length == length)))
            index = i;
    // Second pass, reached only when the first found nothing: the first entry of the name wherever
    // it lies, so a start and length that no longer match still find an entry.
    for (std::size_t i = 0; i < dir.size() && index == dir.size(); ++i)
        if (strcasecmp(dir[i].name, key.c_str()) == 0)
            index = i;
    if (index == dir.size()) {
        *why = "no entry " + key + " in " + wadPath;
        return false;
    }
    const Record &r = dir[index];
    out->name = r.name;
    out->ns = NamespaceAt(dir, index);
    out->size = r.length < 0 ? 0 : static_cast<std::uint64_t>(r.length);
    // Example: a 40 MiB entry exceeds kReadLimit, so only its first 64 KiB (kHexLimit) are read,
    // enough for the hex dump; a negative length became size 0 just above.
    std::size_t want = out->size <= kReadLimit ? static_cast<std::size_t>(out->size) : kHexLimit;
    // A failed read of a zero-length entry is not an error: an empty marker whose start lies
    // outside the file still loads, with no bytes.
    if (!file.Read(r.start, want, &out->bytes) && want > 0) {
        *why = "cannot read " + key + " in " + wadPath;
        return false;
    }
    // The palette of the entry's own WAD comes first; only a WAD without one falls back.
    if (PaletteOf(file, dir, &out->palette)) {
        out->paletteFrom = wadPath;
    } else {
        FallbackPalette(out);
    }
    // Reset so a reused EntryData carries no map from an earlier entry.
    out->map = MapLumps();
    if (!LoadMap(file, dir, index, &out->map)) {
        *why = "cannot read the map of " + key + " in " + wadPath;
        return false;
    }
    return true;
}

} // namespace preview
