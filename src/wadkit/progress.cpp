// The progress window during a build: its caption for each phase, the bar,
// the source and entry being copied, painted often enough to look alive and
// answer Cancel at once. See copy.h.
#include "../drelko.h"
#include "copy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

static std::chrono::steady_clock::time_point lastPaint;

// The build never gives the message loop a turn, so the progress window is
// painted here, and takes the user's Cancel, often enough to look alive and
// answer at once, and seldom enough to cost nothing.
void ShowProgress(bool now)
{
    if (!BWHandle)
        return;
    auto t = std::chrono::steady_clock::now();
    if (now || t - lastPaint >= std::chrono::milliseconds(33)) {
        lastPaint = t;
        std::uint64_t total = Progress().totalBytes;
        auto done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, BytesWritten()));
        WPARAM permille = total ? static_cast<WPARAM>(std::min<std::uint64_t>(done, total) * 1000 / total) : 0;
        SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETPOS, permille, 0);
        UpdateWindow(BWHandle);
        AnswerProgressWindow();
    }
}

bool GoOn()
{
    ShowProgress(false);
    return !BuildHalted();
}

BuildProgress &Progress()
{
    static BuildProgress progress{};
    return progress;
}

BuildProgress GetBuildProgress() { return Progress(); }

void SetPhase(const char *caption)
{
    if (BWHandle)
        SetWindowText(BWHandle, caption);
    ShowProgress(true);
}

// The progress window's two texts, looked up once a build, and the path of
// the source last shown: thousands of entries cost little besides their data.
// The source's text is set when the source changes; the entry's for each
// entry but map data.
static HWND sourceText = nullptr;
static HWND entryText = nullptr;
static WadIndex pathOf = 0;
static bool havePath = false;
static char sourcePath[PATH_BUF];
static unsigned entriesSinceClock = 0;
static constexpr unsigned kEntriesPerClock = 16;

// Appends n in decimal, padded on the right with spaces to `width`.
static char *PutNumber(char *p, std::uint32_t n, int width)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    for (int i = count; i > 0; --i)
        *p++ = digits[i - 1];
    for (; count < width; ++count)
        *p++ = ' ';
    return p;
}

// "Resource #INDEX of TOTAL    "NAME"", the name right-aligned in 8
// characters and shown as the lists show it.
static void ShowEntryText(std::uint32_t index, std::uint32_t total, const char *name)
{
    // " of TOTAL    "", the same for every entry of a build, made once.
    static char ofTotal[24];
    static std::size_t ofTotalLength = 0;
    static std::uint32_t ofTotalFor = 0;
    if (ofTotalLength == 0 || ofTotalFor != total) {
        char *q = ofTotal;
        std::memcpy(q, " of ", 4);
        q = PutNumber(q + 4, total, 4);
        std::memcpy(q, "    \"", 5);
        ofTotalLength = static_cast<std::size_t>(q + 5 - ofTotal);
        ofTotalFor = total;
    }
    char text[64];
    char *p = text;
    std::memcpy(p, "Resource #", 10);
    p = PutNumber(p + 10, index, 4);
    std::memcpy(p, ofTotal, ofTotalLength);
    p += ofTotalLength;
    std::size_t len = std::strlen(name);
    bool plain = true;
    for (std::size_t i = 0; i < len; ++i)
        plain = plain && name[i] >= 0x20 && name[i] < 0x7F;
    if (!plain) {
        std::string shown = std::string(text, p) + std::string(8 - len, ' ') + BytesAsText(name, len) + "\"";
        SetWindowText(entryText, shown.c_str());
        return;
    }
    for (std::size_t i = len; i < 8; ++i)
        *p++ = ' ';
    std::memcpy(p, name, len);
    p += len;
    *p++ = '"';
    *p = 0;
    SetWindowText(entryText, text);
}

const char *ShowEntryProgress(const OutputResource &node, std::uint32_t index, std::uint32_t total)
{
    if (!havePath || node.nameoffset != pathOf) {
        sourcePath[0] = 0; // stays empty if the registry has no such WAD
        GetWadNameByIndex(node.nameoffset, sourcePath, sizeof sourcePath);
        pathOf = node.nameoffset;
        havePath = true;
        if (sourceText)
            SetWindowText(sourceText, sourcePath);
    }
    if (entryText) {
        char name[9];
        CopyResourceName(name, node.rsrc.name);
        if (!IsMapData(name))
            ShowEntryText(index, total, name);
    }
    // The clock read for every entry of thousands costs more than their
    // texts; entries with data look at it again while they are copied.
    if (++entriesSinceClock >= kEntriesPerClock) {
        entriesSinceClock = 0;
        ShowProgress(false);
    }
    return sourcePath;
}

void BeginProgressTexts()
{
    sourceText = BWHandle ? GetDlgItem(BWHandle, IDC_PROGRESS_SOURCE) : nullptr;
    entryText = BWHandle ? GetDlgItem(BWHandle, IDC_PROGRESS_ENTRY) : nullptr;
    havePath = false;
    entriesSinceClock = 0;
    if (BWHandle)
        SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 1000);
}

void ShowDirectoryPhase(std::uint32_t total)
{
    if (!BWHandle)
        return;
    SendDlgItemMessage(BWHandle, IDC_PROGRESS_BAR, PBM_SETPOS, 1000, 0);
    SetDlgItemText(BWHandle, IDC_PROGRESS_SOURCE, "");
    std::string text = "Writing the directory of " + std::to_string(total) + (total == 1 ? " entry" : " entries");
    SetDlgItemText(BWHandle, IDC_PROGRESS_ENTRY, text.c_str());
    ShowProgress(true);
}
