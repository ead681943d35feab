// Text entries, the ENDOOM screen's colours, and the hex dump.
#include "preview.h"

#include <cstdio>

namespace preview {

// Printable ASCII, tabs and line ends, and well-formed UTF-8; zero bytes
// only as padding at the end.
bool IsText(const std::uint8_t *data, std::size_t size)
{
    // Trailing zero bytes are cut off first; an entry that is empty or all zeros is not text.
    std::size_t end = size;
    while (end > 0 && data[end - 1] == 0)
        --end;
    if (end == 0)
        return false;
    for (std::size_t i = 0; i < end;) {
        std::uint8_t c = data[i];
        if (c < 0x80) {
            // Controls other than tab, line feed, carriage return and form feed fail, as does DEL,
            // so a zero byte before the trailing padding fails too.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
                return false;
            if (c == 0x7F)
                return false;
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes: 110xxxxx one, 1110xxxx two,
        // 11110xxx three; a lone continuation byte or 0xF8 and above gives 0 and fails, C0 and C1
        // could only start overlong forms, and leads above F4 pass U+10FFFF.
        std::size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (more == 0 || c == 0xC0 || c == 0xC1 || c > 0xF4)
            return false;
        // Each continuation must be 10xxxxxx and lie before end: C3 A9 passes, C3 41 fails.
        for (std::size_t k = 1; k <= more; ++k)
            if (i + k >= end || (data[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

std::uint32_t TextColour(int index)
{
    static const std::uint32_t kColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // The mask folds any int into the table: 17 gives 1, that is 0x0000AA.
    return kColours[index & 15];
}

std::string HexDump(const std::vector<std::uint8_t> &bytes)
{
    // Example: 20 bytes give two lines, at 00000000 and 00000010; the second shows 4 bytes, pads
    // the other 12 with spaces so its text column lines up, and lists only those 4 characters.
    std::size_t n = bytes.size() < kHexLimit ? bytes.size() : kHexLimit;
    std::string out;
    out.reserve((n / 16 + 1) * 78);
    char line[96];
    for (std::size_t at = 0; at < n; at += 16) {
        int len = std::snprintf(line, sizeof line, "%08zx ", at);
        out.append(line, static_cast<std::size_t>(len));
        for (std::size_t k = 0; k < 16; ++k) {
            // An extra space before the ninth byte splits each row into two groups of eight.
            if (k == 8)
                out += ' ';
            if (at + k < n) {
                len = std::snprintf(line, sizeof line, " %02x", bytes[at + k]);
                out.append(line, static_cast<std::size_t>(len));
            } else {
                out += "   ";
            }
        }
        out += "  |";
        for (std::size_t k = 0; k < 16 && at + k < n; ++k) {
            std::uint8_t c = bytes[at + k];
            // Bytes outside printable ASCII, every UTF-8 byte among them, show as a dot.
            out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        out += "|\n";
    }
    return out;
}

} // namespace preview
