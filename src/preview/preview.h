// What an entry holds, decoded for a person to see: pictures, flats, raw
// screens, PNG, palettes, colormaps, maps, sounds, music, text, ENDOOM, and a
// hex dump for anything else. No Qt here: the window's pane and the command
// line call the same routines.
//
// Every decoder takes untrusted bytes: it checks each read against the
// entry's size, bounds its work by the entry's size and the picture it
// makes, and fails (to the next decoder, and finally to the hex dump)
// instead of guessing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace preview {

enum class Kind : std::uint8_t {
    Empty,     // no data: a marker
    Picture,   // the Doom picture format (patches, sprites, graphics)
    Flat,      // 64x64, 64x128 or 128x128 raw indexes in the flat namespace
    RawScreen, // 320x200 raw indexes
    Png,
    Palette,   // PLAYPAL
    Colormap,  // COLORMAP
    Map,       // a map marker with its lines
    Sound,     // the Doom sound format
    PcSound,   // the PC speaker format
    Music,     // MUS or MIDI
    Text,
    Endoom,    // 80x25 colour text screen
    Hex,
};
// "picture", "flat", ...: the word the command line and the pane show.
const char *KindName(Kind kind);

// The marker ranges an entry may lie in.
enum class Namespace : std::uint8_t { None, Flats, Sprites, Patches };

// 256 colours, red, green, blue.
struct Palette {
    std::array<std::uint8_t, 768> rgb{};
};

// An image, 8-bit RGBA, row by row. Pictures made from palette indexes keep
// the indexes too (0 where transparent), for exact comparison.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;    // width * height * 4
    std::vector<std::uint8_t> indexes; // width * height, or empty
    bool Opaque(int x, int y) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] != 0; }
};

struct SoundInfo {
    unsigned rate = 0;
    std::uint32_t declaredSamples = 0; // what the header says
    std::vector<std::uint8_t> samples; // unsigned 8-bit, as many as the entry holds
    double Seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0.0; }
};

struct PcSoundInfo {
    std::vector<std::uint8_t> tones; // one per 1/140 s; 0 is silence
};

struct MusicInfo {
    bool midi = false;   // else MUS
    double seconds = 0;  // playing time, as far as the events go
    int instruments = 0; // MUS: its instrument list; MIDI: programs used
    int tracks = 0;      // MIDI tracks (MUS: 1)
};

struct MapLine {
    double x1, y1, x2, y2;
    bool twoSided;
};
struct MapInfo {
    const char *format = "Doom"; // "Doom", "Hexen" or "UDMF"
    std::vector<MapLine> lines;
    double minX = 0, minY = 0, maxX = 0, maxY = 0; // bounds of the lines drawn
    std::size_t things = 0, linedefs = 0, sectors = 0, vertices = 0;
    std::size_t badLines = 0; // lines naming a vertex that does not exist
};

// What a map marker brings along, as read from its WAD.
struct MapLumps {
    bool present = false;
    bool hexen = false; // BEHAVIOR follows
    std::vector<std::uint8_t> things, linedefs, vertexes, sectors, textmap;
    bool udmf = false;
};

// One entry to decode.
struct EntryData {
    std::string name;          // as in the directory, at most 8 characters
    Namespace ns = Namespace::None;
    std::uint64_t size = 0;    // the entry's whole size
    std::vector<std::uint8_t> bytes; // its bytes; only the start when size > kReadLimit
    Palette palette;           // the palette to draw with
    std::string paletteFrom;   // where the palette came from, for the description
    MapLumps map;              // a marker's map, when it is one
};

// Entries up to this size are read whole and decoded; larger ones show the
// start of their bytes.
constexpr std::uint64_t kReadLimit = 32u << 20;
// How much of an entry the hex dump and the text view show.
constexpr std::size_t kHexLimit = 64u << 10;
constexpr std::size_t kTextLimit = 1u << 20;

struct Preview {
    Kind kind = Kind::Hex;
    std::string note;     // why an expected kind failed, e.g. "Not a picture"
    std::uint64_t size = 0;
    Image image;          // Picture, Flat, RawScreen, Png, Palette, Colormap
    int leftOffset = 0, topOffset = 0; // Picture (and PNG with a grAb chunk)
    bool hasOffsets = false;
    SoundInfo sound;
    PcSoundInfo pcSound;
    MusicInfo music;
    MapInfo map;
    std::string text;     // Text: up to kTextLimit bytes
    std::vector<std::uint8_t> bytes; // Endoom: its 4,000 bytes; Hex: up to kHexLimit
};

// Decides what the entry holds from its bytes and namespace and decodes it.
Preview Decode(const EntryData &entry);
// One line: kind, size, and dimensions, duration or counts.
std::string Describe(const Preview &p);

// ---- the decoders, each alone (for tests and the fuzz target) ----------------
// Each returns false, leaving `out` unspecified, when the bytes are not of its kind.
bool DecodePicture(const std::uint8_t *data, std::size_t size, const Palette &pal, Image *out, int *left, int *top);
bool DecodeRaw(const std::uint8_t *data, std::size_t size, int width, int height, const Palette &pal, Image *out);
bool DecodePng(const std::uint8_t *data, std::size_t size, Image *out, int *left, int *top, bool *hasOffsets);
bool DecodePalette(const std::uint8_t *data, std::size_t size, Image *out);
bool DecodeColormap(const std::uint8_t *data, std::size_t size, const Palette &pal, Image *out);
bool DecodeSound(const std::uint8_t *data, std::size_t size, SoundInfo *out);
bool DecodePcSound(const std::uint8_t *data, std::size_t size, PcSoundInfo *out);
bool DecodeMus(const std::uint8_t *data, std::size_t size, MusicInfo *out);
bool DecodeMidi(const std::uint8_t *data, std::size_t size, MusicInfo *out);
bool DecodeBinaryMap(const MapLumps &lumps, MapInfo *out);
bool DecodeTextMap(const std::uint8_t *data, std::size_t size, MapInfo *out);
bool IsText(const std::uint8_t *data, std::size_t size);

// The map's lines drawn to fit width x height: one-sided lines dark,
// two-sided lines lighter, on a light ground.
Image RenderMap(const MapInfo &map, int width, int height);
// The size RenderMap is given for a map that fits in `box` by its longest side.
void MapImageSize(const MapInfo &map, int box, int *width, int *height);
// The command line's map picture: its longest side this many pixels.
constexpr int kMapImageSide = 1024;

// The picture shown for a preview, at 1x: the image of a picture, flat, raw
// screen, PNG, palette or colormap, or a map drawn to fit `mapBox` pixels
// by its longest side. False for a kind shown otherwise.
bool PictureOf(const Preview &p, int mapBox, Image *image);

// Hex dump lines of up to kHexLimit bytes: offset, 16 bytes, their text.
std::string HexDump(const std::vector<std::uint8_t> &bytes);

// The text-mode colour (0-15) ENDOOM's attributes name, as 0xRRGGBB.
std::uint32_t TextColour(int index);

// ---- reading entries from WAD files --------------------------------------------

// Finds an entry and reads what Decode needs: its bytes (up to kReadLimit),
// namespace, the palette to draw with and, for a map marker, its map.
// `start` and `length` pick the entry among several of the same name (as a
// list line knows them); with start < 0 the first entry of the name (any
// letter case) is taken. False, with the reason, when the file cannot be
// read or has no such entry.
bool LoadEntry(const std::string &wadPath, const std::string &name, std::int64_t start, std::int64_t length,
               EntryData *out, std::string *why);

// The palette used when an entry's WAD has none: that of the last WAD noted
// here that has one (the window notes each WAD it opens), else freedoom2's,
// else grey levels. A WAD without a palette changes nothing.
void NotePaletteOf(const std::string &wadPath);

// ---- PNG files ---------------------------------------------------------------------

// Writes the image as an 8-bit RGBA PNG (with a grAb chunk when it has
// offsets) under a temporary name, renamed into place when whole. False,
// with the reason, leaving no file behind, when it cannot.
bool WritePng(const std::string &path, const Image &image, bool hasOffsets, int left, int top, std::string *why);

} // namespace preview
