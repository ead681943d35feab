// Rename and Remap: new names for selected output entries, in place.
#include "../drelko.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The line shows the name the build will write (at most 8 characters).
static void ShowRenamed(int line, const OutputResource &rec)
{
    char stored[9];
    CopyResourceName(stored, rec.rsrc.name);
    ReplaceOutputLine(line, stored, rec.nameoffset);
}

void RenameOutput()
{
    std::vector<int> lines;
    if (!GetSelectedLines(IDC_OUTPUT_LIST, &lines))
        return;
    for (int s : lines) {
        OutputResource rec{};
        GetOutputResourceData(s, &rec);
        char text[256] = {};
        CopyResourceName(text, rec.rsrc.name);
        if (!GetString(text, "Drelko", "Enter new name for Resource"))
            return;
        std::memset(rec.rsrc.name, 0, sizeof rec.rsrc.name);
        std::memcpy(rec.rsrc.name, text, std::min(std::strlen(text), sizeof rec.rsrc.name));
        RenameOutputResource(rec, s);
        // Not the longer text typed: a line never shows a name the build will not write.
        ShowRenamed(s, rec);
    }
}

// The start number: leading blanks, a sign and decimal digits, kept in 16 bits.
static std::int16_t ParseStartNumber(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
    if (negative)
        value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

void RemapOutput()
{
    if (MessageBox(nullptr,
                   "This function will rename ALL selected entries to MAPXX DOOM ][ notation.  Are you sure?",
                   "Drelko", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL)
        return;
    char text[256] = "1";
    if (!GetString(text, "Drelko", "Enter MAP number to start at."))
        return;
    std::int16_t number = ParseStartNumber(text);
    if (number == 0)
        number = 1;

    std::vector<int> lines;
    if (!GetSelectedLines(IDC_OUTPUT_LIST, &lines))
        return;
    for (int s : lines) {
        OutputResource rec{};
        GetOutputResourceData(s, &rec);
        char mapName[16];
        std::snprintf(mapName, sizeof mapName, "MAP%02d", static_cast<int>(number));
        number = static_cast<std::int16_t>(static_cast<std::uint16_t>(number) + 1u);
        std::size_t len = std::strlen(mapName);
        if (len < sizeof rec.rsrc.name)
            std::memcpy(rec.rsrc.name, mapName, len + 1); // later bytes keep their values
        else
            std::memcpy(rec.rsrc.name, mapName, sizeof rec.rsrc.name);
        RenameOutputResource(rec, s);
        ShowRenamed(s, rec);
    }
}
