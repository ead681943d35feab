// Fuzz target: every preview decoder on every input. The first byte picks
// the name and namespace Decode sees; the rest is the entry, which is also
// cut into a binary map's lumps (by the next four bytes) and read as a
// TEXTMAP. Decoded maps are drawn small. Checks that what comes out is
// consistent with what went in.
#include "harness.h"
#include "preview/preview.h"

#include <algorithm>
#include <cstring>

namespace {

struct Shape {
    const char *name;
    preview::Namespace ns;
};
const Shape kShapes[] = {
    {"TROOA1", preview::Namespace::Sprites}, {"WALL00", preview::Namespace::Patches},
    {"FLOOR0_1", preview::Namespace::Flats}, {"STBAR", preview::Namespace::None},
    {"PLAYPAL", preview::Namespace::None},   {"COLORMAP", preview::Namespace::None},
    {"ENDOOM", preview::Namespace::None},    {"DSPISTOL", preview::Namespace::None},
    {"D_RUNNIN", preview::Namespace::None},  {"TEXTMAP", preview::Namespace::None},
};

void CheckImage(const preview::Image &img, const char *what)
{
    if (img.rgba.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
        FuzzFail("image size out of step", what);
    if (!img.indexes.empty() && img.indexes.size() * 4 != img.rgba.size())
        FuzzFail("index plane out of step", what);
}

void CheckMap(const preview::MapInfo &m)
{
    if (m.lines.size() + m.badLines != m.linedefs)
        FuzzFail("lines drawn and refused do not add up");
    if (m.lines.empty())
        return;
    preview::Image img = preview::RenderMap(m, 48, 32);
    CheckImage(img, "map");
    int w = 0, h = 0;
    preview::MapImageSize(m, 40, &w, &h);
    if (w < 1 || h < 1 || w > 40 || h > 40)
        FuzzFail("map image size outside its box");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const Shape &shape = kShapes[data[0] % (sizeof kShapes / sizeof kShapes[0])];
    const std::uint8_t *d = data + 1;
    const std::size_t n = size - 1;
    preview::Palette pal;
    for (int i = 0; i < 768; ++i)
        pal.rgb[i] = static_cast<std::uint8_t>(i * 7);

    // Decode, as the pane and the command line call it.
    preview::EntryData e;
    e.name = shape.name;
    e.ns = shape.ns;
    e.bytes.assign(d, d + n);
    e.size = n;
    e.palette = pal;
    preview::Preview p = preview::Decode(e);
    CheckImage(p.image, preview::KindName(p.kind));
    if (p.kind == preview::Kind::Hex && p.bytes.size() != (n < preview::kHexLimit ? n : preview::kHexLimit))
        FuzzFail("hex view out of step");
    std::string dump = preview::HexDump(p.bytes);
    if (preview::Describe(p).empty() ||
        static_cast<std::size_t>(std::count(dump.begin(), dump.end(), '\n')) != (p.bytes.size() + 15) / 16)
        FuzzFail("description or hex dump malformed");

    // Each decoder alone.
    preview::Image img;
    int left = 0, top = 0;
    bool offsets = false;
    if (preview::DecodePicture(d, n, pal, &img, &left, &top))
        CheckImage(img, "picture");
    if (preview::DecodePng(d, n, &img, &left, &top, &offsets))
        CheckImage(img, "png");
    if (preview::DecodeRaw(d, n, 64, 64, pal, &img))
        CheckImage(img, "flat");
    if (preview::DecodePalette(d, n, &img))
        CheckImage(img, "palette");
    if (preview::DecodeColormap(d, n, pal, &img))
        CheckImage(img, "colormap");
    preview::SoundInfo sound;
    if (preview::DecodeSound(d, n, &sound) && (sound.samples.size() > n - 8 || sound.samples.size() > sound.declaredSamples))
        FuzzFail("more samples than the entry holds");
    preview::PcSoundInfo pc;
    preview::DecodePcSound(d, n, &pc);
    preview::MusicInfo music;
    if (preview::DecodeMus(d, n, &music) && !(music.seconds >= 0))
        FuzzFail("MUS of negative length");
    if (preview::DecodeMidi(d, n, &music) && !(music.seconds >= 0))
        FuzzFail("MIDI of negative length");
    preview::IsText(d, n);

    preview::MapInfo textMap;
    if (preview::DecodeTextMap(d, n, &textMap))
        CheckMap(textMap);
    if (n >= 4) {
        // Four lumps: the first bytes say where the entry is cut, each as
        // a share (of 255) of what is left.
        preview::MapLumps lumps;
        lumps.hexen = d[0] & 1;
        std::size_t cuts[5] = {4, 0, 0, 0, n};
        for (int i = 1; i < 4; ++i)
            cuts[i] = cuts[i - 1] + (n - cuts[i - 1]) * d[i] / 255;
        std::vector<std::uint8_t> *parts[4] = {&lumps.things, &lumps.linedefs, &lumps.vertexes, &lumps.sectors};
        for (int i = 0; i < 4; ++i)
            parts[i]->assign(d + cuts[i], d + cuts[i + 1]);
        preview::MapInfo map;
        if (preview::DecodeBinaryMap(lumps, &map))
            CheckMap(map);
    }
    return 0;
}
