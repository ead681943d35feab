// Paletted pictures: the Doom picture format, raw index blocks (flats and
// full screens), and the palette and colormap entries shown as colour grids.
#include "bytes.h"
#include "preview.h"

#include <cstddef>
#include <cstring>

namespace preview {

namespace {

// Larger pictures are refused: no real game graphic comes near, and the
// decoder's work and memory stay bounded by them.
constexpr int kMaxSide = 4096;
constexpr std::size_t kMaxPixels = 4u << 20;

void Allocate(Image *out, int width, int height, bool indexed)
{
    out->width = width;
    out->height = height;
    std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    out->rgba.assign(n * 4, 0);
    if (indexed)
        out->indexes.assign(n, 0);
    else
        out->indexes.clear();
}

void SetIndex(Image *out, std::size_t at, std::uint8_t index, const Palette &pal)
{
    out->indexes[at] = index;
    std::uint8_t *px = &out->rgba[at * 4];
    px[0] = pal.rgb[index * 3u];
    px[1] = pal.rgb[index * 3u + 1];
    px[2] = pal.rgb[index * 3u + 2];
    px[3] = 255;
}

} // namespace

bool DecodePicture(const std::uint8_t *data, std::size_t size, const Palette &pal, Image *out, int *left, int *top)
{
    if (size < 8)
        return false;
    int width = S16(data), height = S16(data + 2);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels)
        return false;
    const std::size_t table = 8 + 4 * static_cast<std::size_t>(width);
    if (table > size)
        return false;
    *left = S16(data + 4);
    *top = S16(data + 6);
    Allocate(out, width, height, true);
    // Columns may share their data, so the work is bounded by the picture,
    // not by the entry: a column has at most one post per row, and writes at
    // most about twice its height (real posts do not overlap).
    const int maxWrites = 2 * height + 255;
    for (int x = 0; x < width; ++x) {
        std::size_t at = U32(data + 8 + 4 * static_cast<std::size_t>(x));
        if (at < table || at >= size)
            return false;
        int lastTop = -1, writes = 0;
        for (int posts = 0;; ++posts) {
            if (at >= size || posts > height + 1)
                return false;
            int delta = data[at];
            if (delta == 0xFF)
                break;
            if (at + 3 > size)
                return false;
            int length = data[at + 1];
            if (at + 3 + static_cast<std::size_t>(length) + 1 > size)
                return false;
            // Pictures taller than 254 rows: a delta no greater than the last
            // post's top is counted from that top.
            int postTop = delta <= lastTop ? lastTop + delta : delta;
            lastTop = postTop;
            const std::uint8_t *src = data + at + 3;
            for (int i = 0; i < length && postTop + i < height; ++i)
                SetIndex(out, static_cast<std::size_t>(postTop + i) * width + x, src[i], pal);
            writes += length;
            if (writes > maxWrites)
                return false;
            at += 4 + static_cast<std::size_t>(length);
        }
    }
    return true;
}

bool DecodeRaw(const std::uint8_t *data, std::size_t size, int width, int height, const Palette &pal, Image *out)
{
    std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || size < n)
        return false;
    Allocate(out, width, height, true);
    for (std::size_t i = 0; i < n; ++i)
        SetIndex(out, i, data[i], pal);
    return true;
}

// Each palette a 16x16 grid of 8-pixel squares, seven palettes to a row,
// 8 transparent pixels between them.
bool DecodePalette(const std::uint8_t *data, std::size_t size, Image *out)
{
    constexpr int kCell = 8, kGrid = 16 * kCell, kGap = 8, kPerRow = 7;
    if (size < 768)
        return false;
    int count = static_cast<int>(size / 768 > 64 ? 64 : size / 768);
    int across = count < kPerRow ? count : kPerRow;
    int down = (count + kPerRow - 1) / kPerRow;
    Allocate(out, across * kGrid + (across - 1) * kGap, down * kGrid + (down - 1) * kGap, false);
    for (int p = 0; p < count; ++p) {
        int ox = (p % kPerRow) * (kGrid + kGap), oy = (p / kPerRow) * (kGrid + kGap);
        const std::uint8_t *rgb = data + static_cast<std::size_t>(p) * 768;
        for (int cellRow = 0; cellRow < 16; ++cellRow) {
            // One pixel row of 16 cells, then copied down the cells' height.
            std::uint8_t *first = &out->rgba[(static_cast<std::size_t>(oy + cellRow * kCell) * out->width + ox) * 4];
            for (int x = 0; x < kGrid; ++x) {
                const std::uint8_t *c = rgb + (cellRow * 16 + x / kCell) * 3;
                first[x * 4] = c[0];
                first[x * 4 + 1] = c[1];
                first[x * 4 + 2] = c[2];
                first[x * 4 + 3] = 255;
            }
            for (int y = 1; y < kCell; ++y)
                std::memcpy(first + static_cast<std::size_t>(y) * out->width * 4, first, kGrid * 4);
        }
    }
    return true;
}

// One row per map of 256 colours, each colour 2 pixels wide and 4 high.
bool DecodeColormap(const std::uint8_t *data, std::size_t size, const Palette &pal, Image *out)
{
    constexpr int kWide = 2, kHigh = 4;
    if (size < 256)
        return false;
    int rows = static_cast<int>(size / 256 > 256 ? 256 : size / 256);
    Allocate(out, 256 * kWide, rows * kHigh, true);
    const std::size_t rowPixels = 256 * kWide;
    for (int r = 0; r < rows; ++r) {
        std::size_t first = static_cast<std::size_t>(r) * kHigh * rowPixels;
        for (std::size_t x = 0; x < rowPixels; ++x)
            SetIndex(out, first + x, data[static_cast<std::size_t>(r) * 256 + x / kWide], pal);
        for (int y = 1; y < kHigh; ++y) {
            std::memcpy(&out->rgba[(first + y * rowPixels) * 4], &out->rgba[first * 4], rowPixels * 4);
            std::memcpy(&out->indexes[first + y * rowPixels], &out->indexes[first], rowPixels);
        }
    }
    return true;
}

} // namespace preview
