// What an entry holds, from its bytes and its namespace: each decoder is
// tried in turn, the strictest first, and the hex dump takes whatever none
// accepts. A name is only a hint that its bytes must confirm.
#include "bytes.h"
#include "preview.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace preview {

// Falls back to "data" for any value the switch does not name, so every kind gets a printable
// name.
const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::Empty: return "empty";
    case Kind::Picture: return "picture";
    case Kind::Flat: return "flat";
    case Kind::RawScreen: return "raw screen";
    case Kind::Png: return "PNG";
    case Kind::Palette: return "palette";
    case Kind::Colormap: return "colormap";
    case Kind::Map: return "map";
    case Kind::Sound: return "sound";
    case Kind::PcSound: return "PC speaker sound";
    case Kind::Music: return "music";
    case Kind::Text: return "text";
    case Kind::Endoom: return "ENDOOM";
    case Kind::Hex: return "data";
    }
    return "data";
}

namespace {

// Compares the whole name without regard to case, so "playpal" matches PLAYPAL but "PLAYPAL2" does
// not.
bool NameIs(const std::string &name, const char *what) { return strcasecmp(name.c_str(), what) == 0; }

// Takes a flat's dimensions from its byte count at one byte per pixel: 4096 gives 64x64, 8192
// gives 64x128, 16384 gives 128x128. Any other size returns false, so the flat decoder is never
// tried on it.
bool FlatSize(std::uint64_t size, int *w, int *h)
{
    switch (size) {
    case 4096: *w = 64; *h = 64; return true;
    case 8192: *w = 64; *h = 128; return true;
    case 16384: *w = 128; *h = 128; return true;
    default: return false;
    }
}

void AsHex(const EntryData &e, Preview *p)
{
    p->kind = Kind::Hex;
    // Keeps at most kHexLimit bytes, and never more than the entry's bytes that are held.
    std::size_t n = e.bytes.size() < kHexLimit ? e.bytes.size() : kHexLimit;
    p->bytes.assign(e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace

// The order of the tests sets the result. The map test comes first because it reads e.map rather
// than the bytes. A note set by a failed name hint stays on whatever a later decoder accepts,
// unless the picture branch clears it or the sprite and patch branch replaces it.
Preview Decode(const EntryData &e)
{
    Preview p;
    p.size = e.size;
    const std::uint8_t *d = e.bytes.data();
    const std::size_t n = e.bytes.size();
    // The bytes may be only the start of the entry. Every decoder below the partial-entry test
    // needs the whole entry.
    const bool whole = n == e.size;
    int left = 0, top = 0, w = 0, h = 0;

    if (e.map.present) {
        bool ok = e.map.udmf ? DecodeTextMap(e.map.textmap.data(), e.map.textmap.size(), &p.map)
                             : DecodeBinaryMap(e.map, &p.map);
        if (ok) {
            p.kind = Kind::Map;
            return p;
        }
        // Drops whatever a failed map decode left, so no half-filled record remains.
        p.map = MapInfo();
        p.note = "Not a map";
    }
    if (e.size == 0) {
        p.kind = Kind::Empty;
        return p;
    }
    if (!whole) {
        // Too large to decode: its start, and what its first bytes say.
        if (n >= 4 && std::memcmp(d, "MThd", 4) == 0)
            p.note = "MIDI music, too large to measure";
        AsHex(e, &p);
        return p;
    }
    // Among whole entries PNG is tried before any name hint, so a PNG stored as PLAYPAL is still
    // shown as a PNG.
    if (DecodePng(d, n, &p.image, &left, &top, &p.hasOffsets)) {
        p.kind = Kind::Png;
        p.leftOffset = left;
        p.topOffset = top;
        return p;
    }
    if (NameIs(e.name, "PLAYPAL")) {
        // A palette is 768 bytes, and any whole multiple is accepted: 10752 bytes makes 14
        // palettes.
        if (n % 768 == 0 && DecodePalette(d, n, &p.image)) {
            p.kind = Kind::Palette;
            return p;
        }
        p.note = "Not a palette";
    }
    if (NameIs(e.name, "COLORMAP")) {
        // Each colormap is 256 bytes, so 8704 bytes holds 34 of them.
        if (n % 256 == 0 && DecodeColormap(d, n, e.palette, &p.image)) {
            p.kind = Kind::Colormap;
            return p;
        }
        p.note = "Not a colormap";
    }
    if ((NameIs(e.name, "ENDOOM") || NameIs(e.name, "ENDBOOM") || NameIs(e.name, "ENDTEXT") ||
         NameIs(e.name, "ENDSTRF")) && n == 4000) {
        p.kind = Kind::Endoom;
        p.bytes.assign(d, d + n);
        return p;
    }
    if (e.ns == Namespace::Flats) {
        if (FlatSize(n, &w, &h) && DecodeRaw(d, n, w, h, e.palette, &p.image)) {
            p.kind = Kind::Flat;
            return p;
        }
        p.note = "Not a flat";
    }
    if (DecodeMus(d, n, &p.music) || DecodeMidi(d, n, &p.music)) {
        p.kind = Kind::Music;
        return p;
    }
    // A sound whose count matches its size is taken before a picture, and a
    // picture before a sound whose count does not.
    if (n >= 8 && U16(d) == 3 && U32(d + 4) == n - 8 && DecodeSound(d, n, &p.sound)) {
        p.kind = Kind::Sound;
        return p;
    }
    if (DecodePcSound(d, n, &p.pcSound)) {
        p.kind = Kind::PcSound;
        return p;
    }
    if (DecodePicture(d, n, e.palette, &p.image, &left, &top)) {
        p.kind = Kind::Picture;
        p.leftOffset = left;
        p.topOffset = top;
        p.hasOffsets = true;
        // A decoded picture clears any note left by a failed name hint.
        p.note.clear();
        return p;
    }
    // Clears any image that a failed picture decode may have filled.
    p.image = Image();
    if (e.ns == Namespace::Sprites || e.ns == Namespace::Patches)
        p.note = "Not a picture";
    // Reached only by sounds that failed the strict count test, so the note reports both counts,
    // for example 1000 declared and 900 held.
    if (DecodeSound(d, n, &p.sound)) {
        p.kind = Kind::Sound;
        char note[96];
        std::snprintf(note, sizeof note, "the header says %u samples, the entry holds %zu",
                      static_cast<unsigned>(p.sound.declaredSamples), p.sound.samples.size());
        p.note = note;
        return p;
    }
    // 64000 bytes is a 320x200 screen at one byte per pixel.
    if (n == 64000 && DecodeRaw(d, n, 320, 200, e.palette, &p.image)) {
        p.kind = Kind::RawScreen;
        return p;
    }
    if (IsText(d, n)) {
        p.kind = Kind::Text;
        // Text longer than kTextLimit is cut. Describe then marks the line count as "shown".
        p.text.assign(reinterpret_cast<const char *>(d), n < kTextLimit ? n : kTextLimit);
        return p;
    }
    AsHex(e, &p);
    return p;
}

// A map has no stored image, so it is drawn again at a size fitted to mapBox on each call. Image
// kinds copy their decoded image, and kinds with no picture return false.
bool PictureOf(const Preview &p, int mapBox, Image *image)
{
    switch (p.kind) {
    case Kind::Picture:
    case Kind::Flat:
    case Kind::RawScreen:
    case Kind::Png:
    case Kind::Palette:
    case Kind::Colormap:
        *image = p.image;
        return true;
    case Kind::Map: {
        int w = 0, h = 0;
        MapImageSize(p.map, mapBox, &w, &h);
        *image = RenderMap(p.map, w, h);
        return true;
    }
    default:
        return false;
    }
}

// Builds a line such as "picture, 1234 bytes, 64x64, offsets 32,60", followed by any note in
// parentheses.
std::string Describe(const Preview &p)
{
    char buf[256];
    std::string s = KindName(p.kind);
    std::snprintf(buf, sizeof buf, ", %llu bytes", static_cast<unsigned long long>(p.size));
    s += buf;
    buf[0] = 0;
    switch (p.kind) {
    case Kind::Picture:
    case Kind::Png:
        std::snprintf(buf, sizeof buf, ", %dx%d", p.image.width, p.image.height);
        s += buf;
        if (p.hasOffsets) {
            std::snprintf(buf, sizeof buf, ", offsets %d,%d", p.leftOffset, p.topOffset);
            s += buf;
        }
        break;
    case Kind::Flat:
    case Kind::RawScreen:
        std::snprintf(buf, sizeof buf, ", %dx%d", p.image.width, p.image.height);
        s += buf;
        break;
    case Kind::Palette:
        std::snprintf(buf, sizeof buf, ", %llu palettes", static_cast<unsigned long long>(p.size / 768));
        s += buf;
        break;
    case Kind::Colormap:
        std::snprintf(buf, sizeof buf, ", %llu maps", static_cast<unsigned long long>(p.size / 256));
        s += buf;
        break;
    case Kind::Map:
        std::snprintf(buf, sizeof buf, ", %s format, %zu things, %zu lines, %zu sectors, %zu vertices",
                      p.map.format, p.map.things, p.map.linedefs, p.map.sectors, p.map.vertices);
        // Starts the string again from the kind's name, dropping the byte count.
        s = KindName(p.kind); // a marker's size says nothing
        s += buf;
        break;
    case Kind::Sound:
        std::snprintf(buf, sizeof buf, ", %u Hz, %zu samples, %.3f s", p.sound.rate, p.sound.samples.size(),
                      p.sound.Seconds());
        s += buf;
        break;
    case Kind::PcSound:
        std::snprintf(buf, sizeof buf, ", %zu tones, %.3f s", p.pcSound.tones.size(),
                      static_cast<double>(p.pcSound.tones.size()) / 140.0);
        s += buf;
        break;
    case Kind::Music:
        std::snprintf(buf, sizeof buf, ", %s, %.1f s, %d instruments", p.music.midi ? "MIDI" : "MUS", p.music.seconds,
                      p.music.instruments);
        s += buf;
        if (p.music.midi) {
            std::snprintf(buf, sizeof buf, ", %d tracks", p.music.tracks);
            s += buf;
        }
        break;
    case Kind::Text: {
        // Counts newlines, plus one for a last line without a newline. "a\nb" and "a\nb\n" both
        // count as 2 lines.
        std::size_t lines = 0;
        for (char c : p.text)
            lines += c == '\n';
        if (!p.text.empty() && p.text.back() != '\n')
            ++lines;
        std::snprintf(buf, sizeof buf, ", %zu lines%s", lines, p.text.size() < p.size ? " shown" : "");
        s += buf;
        break;
    }
    case Kind::Endoom:
        s += ", 80x25";
        break;
    default:
        break;
    }
    if (!p.note.empty())
        s += " (" + p.note + ")";
    return s;
}

} // namespace preview
