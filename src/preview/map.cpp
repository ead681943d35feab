// Maps: the lines of a Doom or Hexen map (VERTEXES and LINEDEFS) or of a
// UDMF map (TEXTMAP), counted and drawn to fit.
#include "bytes.h"
#include "preview.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace preview {

namespace {

// Sets the four bounds to the box around every endpoint of out->lines; with no lines they are left
// as they were. E.g. lines (0,0)-(10,-5) and (3,8)-(3,2) give x from 0 to 10 and y from -5 to 8.
void Bound(MapInfo *out)
{
    bool first = true;
    for (const MapLine &l : out->lines) {
        double xs[2] = {l.x1, l.x2}, ys[2] = {l.y1, l.y2};
        for (int i = 0; i < 2; ++i) {
            // The first endpoint seeds all four bounds, so no sentinel values are needed and
            // negative coordinates work.
            if (first) {
                out->minX = out->maxX = xs[i];
                out->minY = out->maxY = ys[i];
                first = false;
            }
            out->minX = std::min(out->minX, xs[i]);
            out->maxX = std::max(out->maxX, xs[i]);
            out->minY = std::min(out->minY, ys[i]);
            out->maxY = std::max(out->maxY, ys[i]);
        }
    }
}

} // namespace

bool DecodeBinaryMap(const MapLumps &lumps, MapInfo *out)
{
    const std::size_t lineSize = lumps.hexen ? 16 : 14, thingSize = lumps.hexen ? 20 : 10;
    // Without vertices or linedefs there is nothing to draw, so the map is refused; an empty
    // THINGS or SECTORS only gives a count of zero.
    if (lumps.vertexes.empty() || lumps.linedefs.empty())
        return false;
    // Record sizes in bytes: a linedef is 14 bytes in Doom and 16 in Hexen, and a thing is 10 or
    // 20. A vertex is 4 bytes (two signed 16-bit values) and a sector 26 in both formats.
    out->format = lumps.hexen ? "Hexen" : "Doom";
    // Integer division drops any trailing partial record, e.g. a 402-byte VERTEXES gives 100
    // vertices.
    out->vertices = lumps.vertexes.size() / 4;
    out->linedefs = lumps.linedefs.size() / lineSize;
    out->things = lumps.things.size() / thingSize;
    out->sectors = lumps.sectors.size() / 26;
    out->lines.clear();
    out->lines.reserve(out->linedefs);
    const std::uint8_t *v = lumps.vertexes.data();
    for (std::size_t i = 0; i < out->linedefs; ++i) {
        const std::uint8_t *l = lumps.linedefs.data() + i * lineSize;
        // The first two 16-bit fields of a linedef are its start and end vertex indexes.
        std::size_t v1 = U16(l), v2 = U16(l + 2);
        // Doom: front and back sides at 10 and 12; Hexen: at 12 and 14.
        unsigned back = U16(l + lineSize - 2);
        // A line naming a vertex past the end is counted in badLines and not drawn; with 100
        // vertices, index 100 is already out of range.
        if (v1 >= out->vertices || v2 >= out->vertices) {
            ++out->badLines;
            continue;
        }
        // Each vertex sits at 4 bytes per index, x then y; a back side of 0xFFFF means none, so
        // such a line is one-sided.
        out->lines.push_back({static_cast<double>(S16(v + v1 * 4)), static_cast<double>(S16(v + v1 * 4 + 2)),
                              static_cast<double>(S16(v + v2 * 4)), static_cast<double>(S16(v + v2 * 4 + 2)),
                              back != 0xFFFF});
    }
    // Bounds come from drawable lines only, so skipped lines do not widen the picture.
    Bound(out);
    return true;
}

namespace {

// UDMF's text: blocks `name { key = value; ... }` and top-level
// assignments, with C comments. One pass, no recursion.
class TextMapReader {
public:
    // The reader keeps only a cursor and the end; tokens are views into the caller's buffer, which
    // must outlive them.
    TextMapReader(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size) {}

    enum Token { End, Word, Number, String, Punct, Bad };

    // For a string the view stays empty and only its extent is stepped over, skipping the byte
    // after each backslash; an unclosed string gives Bad.
    Token Next(std::string_view *text)
    {
        SkipSpace();
        *text = std::string_view();
        if (p_ >= end_)
            return End;
        const std::uint8_t *s = p_;
        char c = static_cast<char>(*p_);
        if (c == '"') {
            ++p_;
            while (p_ < end_ && *p_ != '"') {
                if (*p_ == '\\' && p_ + 1 < end_)
                    ++p_;
                ++p_;
            }
            if (p_ >= end_)
                return Bad;
            ++p_;
            return String;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (p_ < end_ && (std::isalnum(*p_) || *p_ == '_'))
                ++p_;
            *text = View(s);
            return Word;
        }
        // Numbers are scanned loosely as any run of letters, digits, dots and signs, so 0x1F and
        // 1e-5 come back whole and ParseNumber decides whether they are valid.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
            while (p_ < end_ && (std::isalnum(*p_) || *p_ == '.' || *p_ == '-' || *p_ == '+'))
                ++p_;
            *text = View(s);
            return Number;
        }
        // Any other byte, such as { } = or ;, is a one-byte punctuation token.
        ++p_;
        *text = View(s);
        return Punct;
    }

private:
    std::string_view View(const std::uint8_t *from) const
    {
        return {reinterpret_cast<const char *>(from), static_cast<std::size_t>(p_ - from)};
    }
    void SkipSpace()
    {
        while (p_ < end_) {
            // NUL bytes count as white space too.
            if (std::isspace(*p_) || *p_ == 0) {
                ++p_;
            } else if (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/') {
                // A line comment ends at the newline, which the next turn of the loop skips as
                // space.
                while (p_ < end_ && *p_ != '\n')
                    ++p_;
            } else if (*p_ == '/' && p_ + 1 < end_ && p_[1] == '*') {
                p_ += 2;
                // Stops with p_ on the star of the closing pair, or on the last byte when there is
                // none.
                while (p_ + 1 < end_ && !(p_[0] == '*' && p_[1] == '/'))
                    ++p_;
                // Steps past the closing pair, or to the end for an unclosed comment.
                p_ = p_ + 1 < end_ ? p_ + 2 : end_;
            } else {
                return;
            }
        }
    }
    const std::uint8_t *p_, *end_;
};

// Text over 63 bytes is refused so that it fits the local buffer with its terminator.
bool ParseNumber(std::string_view view, double *value)
{
    if (view.empty() || view.size() > 63)
        return false;
    // Plain decimal integers, the most common, without the library's parse.
    if (view.size() < 10) {
        // Up to 9 characters hold at most 9 digits, which cannot overflow a long; a lone sign
        // leaves digits false and falls through to the library parse.
        bool negative = view[0] == '-';
        std::size_t i = negative || view[0] == '+' ? 1 : 0;
        long n = 0;
        bool digits = i < view.size();
        // The loop stops after the first non-digit; n is used only when every character was a
        // digit, e.g. "-42" gives -42.
        for (; i < view.size() && digits; ++i) {
            digits = view[i] >= '0' && view[i] <= '9';
            n = n * 10 + (view[i] - '0');
        }
        if (digits) {
            *value = static_cast<double>(negative ? -n : n);
            return true;
        }
    }
    char text[64];
    std::memcpy(text, view.data(), view.size());
    text[view.size()] = 0;
    char *stop = nullptr;
    // strtod must consume the whole text and give a finite value; otherwise strtoll with base 0 is
    // tried, which reads a 0x prefix as hexadecimal and a leading 0 as octal.
    double v = std::strtod(text, &stop);
    if (stop != text + view.size() || !std::isfinite(v)) {
        // Hexadecimal integers are allowed too.
        long long i = std::strtoll(text, &stop, 0);
        if (stop != text + view.size())
            return false;
        v = static_cast<double>(i);
    }
    *value = v;
    return true;
}

// UDMF's keywords ignore letter case.
bool SameWord(std::string_view a, const char *b)
{
    // Only a is folded, so b must already be lower case.
    std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// On any token sequence it does not expect, an unclosed block or a missing namespace, this returns
// false with out's thing and sector counts possibly already raised.
bool DecodeTextMap(const std::uint8_t *data, std::size_t size, MapInfo *out)
{
    struct Vertex {
        double x = 0, y = 0;
    };
    struct Line {
        // Vertex indexes start at -1, so a linedef without v1 or v2 counts as bad below.
        double v1 = -1, v2 = -1;
        bool back = false, twoSidedFlag = false;
    };
    std::vector<Vertex> vertices;
    std::vector<Line> lines;
    TextMapReader reader(data, size);
    std::string_view text, key, value;
    std::string block;
    enum { Top, InBlock } where = Top;
    bool sawNamespace = false;
    for (;;) {
        TextMapReader::Token t = reader.Next(&text);
        if (t == TextMapReader::End)
            break;
        if (t == TextMapReader::Bad)
            return false;
        if (where == Top) {
            if (t != TextMapReader::Word)
                return false;
            key = text;
            t = reader.Next(&text);
            // Entering a vertex or linedef block appends a record at once, so vertices.back() and
            // lines.back() always exist inside that block.
            if (t == TextMapReader::Punct && text == "{") {
                block = Lower(key);
                where = InBlock;
                if (block == "vertex")
                    vertices.emplace_back();
                else if (block == "linedef")
                    lines.emplace_back();
                else if (block == "thing")
                    ++out->things;
                else if (block == "sector")
                    ++out->sectors;
                continue;
            }
            if (!(t == TextMapReader::Punct && text == "="))
                return false;
            t = reader.Next(&text);
            if (t != TextMapReader::String && t != TextMapReader::Number && t != TextMapReader::Word)
                return false;
            // Of the top-level assignments, only namespace with a string value is remembered.
            if (SameWord(key, "namespace") && t == TextMapReader::String)
                sawNamespace = true;
            if (reader.Next(&text) != TextMapReader::Punct || text != ";")
                return false;
            continue;
        }
        // In a block: `key = value;` until `}`.
        if (t == TextMapReader::Punct && text == "}") {
            where = Top;
            continue;
        }
        // Anything but a key, a nested { included, fails the parse.
        if (t != TextMapReader::Word)
            return false;
        key = text;
        if (reader.Next(&text) != TextMapReader::Punct || text != "=")
            return false;
        t = reader.Next(&text);
        if (t != TextMapReader::String && t != TextMapReader::Number && t != TextMapReader::Word)
            return false;
        value = text;
        if (reader.Next(&text) != TextMapReader::Punct || text != ";")
            return false;
        double number = 0;
        // Only number tokens that fully parse are used as numbers; keys in other blocks, and
        // unknown keys, are read and dropped.
        bool isNumber = t == TextMapReader::Number && ParseNumber(value, &number);
        if (block == "vertex" && isNumber) {
            if (SameWord(key, "x"))
                vertices.back().x = number;
            else if (SameWord(key, "y"))
                vertices.back().y = number;
        } else if (block == "linedef") {
            Line &l = lines.back();
            if (SameWord(key, "v1") && isNumber)
                l.v1 = number;
            else if (SameWord(key, "v2") && isNumber)
                l.v2 = number;
            else if (SameWord(key, "sideback") && isNumber)
                l.back = number >= 0;
            else if (SameWord(key, "twosided"))
                l.twoSidedFlag = SameWord(value, "true");
        }
    }
    if (where != Top || !sawNamespace)
        return false;
    out->format = "UDMF";
    out->vertices = vertices.size();
    out->linedefs = lines.size();
    out->lines.clear();
    out->lines.reserve(lines.size());
    for (const Line &l : lines) {
        // Indexes are checked as doubles before conversion: with 3 vertices, 2.9 passes and is
        // truncated to 2.
        if (l.v1 < 0 || l.v2 < 0 || l.v1 >= static_cast<double>(vertices.size()) ||
            l.v2 >= static_cast<double>(vertices.size())) {
            ++out->badLines;
            continue;
        }
        const Vertex &a = vertices[static_cast<std::size_t>(l.v1)], &b = vertices[static_cast<std::size_t>(l.v2)];
        // A line counts as two-sided if it has a back side or its twosided flag is true.
        out->lines.push_back({a.x, a.y, b.x, b.y, l.back || l.twoSidedFlag});
    }
    Bound(out);
    return true;
}

// The longer side gets box pixels and the other keeps the aspect, at least 1: box 256 with a 2000
// by 500 map gives 256 by 64. A map with no extent gets a box-sized square.
void MapImageSize(const MapInfo &map, int box, int *width, int *height)
{
    double w = map.maxX - map.minX, h = map.maxY - map.minY;
    if (w <= 0 && h <= 0) {
        *width = *height = box;
        return;
    }
    if (w >= h) {
        *width = box;
        *height = std::max(1, static_cast<int>(std::lround(box * (h / w))));
    } else {
        *height = box;
        *width = std::max(1, static_cast<int>(std::lround(box * (w / h))));
    }
}

Image RenderMap(const MapInfo &map, int width, int height)
{
    static const std::uint8_t kGround[3] = {0xF2, 0xEF, 0xE6}, kOneSided[3] = {0x20, 0x22, 0x28},
                              kTwoSided[3] = {0xA8, 0xA4, 0x9C};
    Image img;
    // Clamping bounds the buffer and keeps at least one pixel for the layout below.
    width = std::clamp(width, 1, 8192);
    height = std::clamp(height, 1, 8192);
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        std::memcpy(&img.rgba[i], kGround, 3);
        img.rgba[i + 3] = 255;
    }
    // A margin of 4 pixels where there is room; north up.
    const int margin = std::min({4, (width - 1) / 2, (height - 1) / 2});
    // Spans are floored so a single point or a straight line does not divide by zero.
    double spanX = std::max(map.maxX - map.minX, 1e-9), spanY = std::max(map.maxY - map.minY, 1e-9);
    // One scale for both axes keeps the shape, and the offsets centre the other axis. For 256 by
    // 64 and spans 2000 by 500: scale is min(247/2000, 55/500) = 0.11, x uses 220 pixels, offX = 4
    // + 27/2 = 17.5.
    double scale = std::min((width - 1 - 2 * margin) / spanX, (height - 1 - 2 * margin) / spanY);
    double offX = margin + ((width - 1 - 2 * margin) - spanX * scale) / 2;
    double offY = margin + ((height - 1 - 2 * margin) - spanY * scale) / 2;
    // Held to the image, whatever the coordinates: a line never spans more
    // pixels than the image has.
    auto pixel = [](double v, int limit) {
        // Negative values and NaN map to 0; values at or past the limit map to the last pixel.
        if (!(v >= 0))
            return 0;
        return v >= limit ? limit - 1 : static_cast<int>(std::lround(v));
    };
    auto toX = [&](double x) { return pixel(offX + (x - map.minX) * scale, width); };
    // Image rows grow downward, so y is flipped to put larger map y at the top.
    auto toY = [&](double y) { return height - 1 - pixel(offY + (y - map.minY) * scale, height); };
    auto plot = [&](int x, int y, const std::uint8_t *c) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        std::memcpy(&img.rgba[(static_cast<std::size_t>(y) * width + x) * 4], c, 3);
    };
    // Two-sided lines first, so that walls stay on top.
    for (int pass = 0; pass < 2; ++pass)
        for (const MapLine &l : map.lines) {
            // Pass 0 draws two-sided lines and pass 1 one-sided ones, so the one-sided colour wins
            // where they overlap.
            if (l.twoSided != (pass == 0))
                continue;
            const std::uint8_t *c = l.twoSided ? kTwoSided : kOneSided;
            int x0 = toX(l.x1), y0 = toY(l.y1), x1 = toX(l.x2), y1 = toY(l.y2);
            // Integer Bresenham: dy is kept negative and err holds the error for both axes, so
            // each step moves x, y or both by one pixel.
            int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
            int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
            for (;;) {
                plot(x0, y0, c);
                if (x0 == x1 && y0 == y1)
                    break;
                int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x0 += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y0 += sy;
                }
            }
        }
    return img;
}

} // namespace preview
