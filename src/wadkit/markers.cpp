// Marked namespaces: the marker names and the scan of a directory (see
// namespaces.h). Apart from the rest, so that what only reads names (the
// preview's reader) links no list or window.
#include "namespaces.h"

#include <cstring>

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

bool Is(const char *name, const char *marker) { return marker && SameName(marker, name) != 0; }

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

MarkerKind NamespaceMarker(const char *name)
{
    // Every marker name holds an underscore: most names are decided here.
    if (!std::memchr(name, '_', 8))
        return {};
    for (int k = 1; k < NAMESPACE_COUNT; ++k) {
        const NamespaceNames &n = kNames[k];
        if (Is(name, n.start) || Is(name, n.startAlt))
            return {At(k), MarkerRole::Start};
        if (Is(name, n.end) || Is(name, n.endAlt))
            return {At(k), MarkerRole::End};
    }
    for (const SubBlock &s : kSubBlocks) {
        if (Is(name, s.start))
            return {s.ns, MarkerRole::SubStart};
        if (Is(name, s.end))
            return {s.ns, MarkerRole::SubEnd};
    }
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
