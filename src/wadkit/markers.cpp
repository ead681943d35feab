// Marked namespaces: the marker names and the scan of a directory (see
// namespaces.h). Apart from the rest, so that what only reads names (the
// preview's reader) links no list or window.
#include "namespaces.h"
#include "namemap.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

const NamespaceNames kNames[NAMESPACE_COUNT] = {
    {"", "", nullptr, nullptr, "entry", "entries", ""},
    {"S_START", "S_END", "SS_START", "SS_END", "sprite", "sprites", "sprite"},
    {"F_START", "F_END", "FF_START", "FF_END", "flat", "flats", "flat"},
    {"P_START", "P_END", "PP_START", "PP_END", "patch", "patches", "patch"},
    {"C_START", "C_END", nullptr, nullptr, "colormap", "colormaps", "colormap"},
    {"TX_START", "TX_END", nullptr, nullptr, "texture", "textures", "texture"},
    {"HI_START", "HI_END", nullptr, nullptr, "high-resolution replacement", "high-resolution replacements", "hi-res"},
    {"A_START", "A_END", nullptr, nullptr, "ACS library", "ACS libraries", "acs"},
    {"VX_START", "VX_END", nullptr, nullptr, "voxel", "voxels", "voxel"},
};

// The sub-blocks the IWADs nest inside their flats and patches.
struct SubBlock {
    const char *start, *end;
    Namespace ns;
};
const SubBlock kSubBlocks[] = {
    {"F1_START", "F1_END", Namespace::Flats},   {"F2_START", "F2_END", Namespace::Flats},
    {"F3_START", "F3_END", Namespace::Flats},   {"P1_START", "P1_END", Namespace::Patches},
    {"P2_START", "P2_END", Namespace::Patches}, {"P3_START", "P3_END", Namespace::Patches},
};

Namespace At(int k) { return static_cast<Namespace>(k); }
int Index(Namespace ns) { return static_cast<int>(ns); }

} // namespace

const NamespaceNames &NamesOf(Namespace ns) { return kNames[Index(ns)]; }

namespace {

struct MarkerEntry {
    std::uint64_t key;
    MarkerKind kind;
};

// Every marker name with what it marks, in the order the names above are
// tried, so that the first match is the one the lists always found.
struct MarkerTable {
    MarkerEntry entries[4 * NAMESPACE_COUNT + 2 * std::size(kSubBlocks)]{};
    std::size_t size = 0;
    void Add(const char *name, MarkerKind kind)
    {
        if (name)
            entries[size++] = MarkerEntry{NameKey(name), kind};
    }
    MarkerTable()
    {
        for (int k = 1; k < NAMESPACE_COUNT; ++k) {
            const NamespaceNames &n = kNames[k];
            Add(n.start, {At(k), MarkerRole::Start});
            Add(n.startAlt, {At(k), MarkerRole::Start});
            Add(n.end, {At(k), MarkerRole::End});
            Add(n.endAlt, {At(k), MarkerRole::End});
        }
        for (const SubBlock &s : kSubBlocks) {
            Add(s.start, {s.ns, MarkerRole::SubStart});
            Add(s.end, {s.ns, MarkerRole::SubEnd});
        }
    }
};

const MarkerTable kMarkers;
constexpr std::uint64_t kStartKey = NameKey("_START");
constexpr std::uint64_t kEndKey = NameKey("_END");

} // namespace

MarkerKind NamespaceMarker(const char *name)
{
    // Every marker name holds an underscore: most names are decided here,
    // all 8 bytes of the field looked at at once (a byte after the name's
    // end only costs the key's comparison below).
    std::uint64_t field = 0;
    std::memcpy(&field, name, 8);
    std::uint64_t x = field ^ 0x5F5F5F5F5F5F5F5Full; // a zero byte where '_' was
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0)
        return {};
    // And ends in _START or _END.
    std::uint64_t key = NameKey(name);
    int length = NameKeyLength(key);
    if (!(length > 4 && key >> (8 * (length - 4)) == kEndKey) && !(length > 6 && key >> (8 * (length - 6)) == kStartKey))
        return {};
    for (std::size_t i = 0; i < kMarkers.size; ++i)
        if (kMarkers.entries[i].key == key)
            return kMarkers.entries[i].kind;
    return {};
}

// A start marker opens its namespace's block, whatever was open; an end
// marker closes the block of its own namespace only. A block never closed
// runs to the end of the directory, as ports read it.
Namespace NamespaceScanner::Feed(const char *name)
{
    MarkerKind m = NamespaceMarker(name);
    switch (m.role) {
    case MarkerRole::Start:
        open_ = m.ns;
        return Namespace::None;
    case MarkerRole::End:
        if (open_ == m.ns)
            open_ = Namespace::None;
        return Namespace::None;
    case MarkerRole::SubStart:
    case MarkerRole::SubEnd:
        return Namespace::None;
    case MarkerRole::None:
        break;
    }
    return open_;
}
