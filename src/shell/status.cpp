// The main window's status bar. Each part is rewritten after the commands
// that change what it tells: Open, the commands on the output list, Build.
#include "status.h"

#include "../drelko.h"
#include "../plan/history.h"

#include <cstring>

// The plan's revision the output part shows.
static std::uint64_t shownRevision = 0;
// When false, MeasureBuild is never called, and the output part shows only the entry count.
static bool sizeOutput = true;

void SizeOutputInStatus(bool on) { sizeOutput = on; }

static std::string BaseName(const std::string &path)
{
    // Only '/' separates folders: a path with none is shown whole.
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static void SetPart(WPARAM part, const std::string &text)
{
    SendDlgItemMessage(Main, IDC_STATUSBAR, SB_SETTEXT, part, reinterpret_cast<LPARAM>(text.c_str()));
}

// 1 gives "1 entry", 1234 gives "1,234 entries".
static std::string Entries(std::uint64_t n) { return GroupedNumber(n) + (n == 1 ? " entry" : " entries"); }

std::string GroupedNumber(std::uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that leaves a multiple of three digits, itself included:
        // for "1234567" that is i=1 and i=4, giving "1,234,567"; i > 0 keeps a comma off the front
        // of "123".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

void CreateStatusBar(HWND main)
{
    HWND bar = CreateStatusWindow(WS_CHILD | WS_VISIBLE, "", main, IDC_STATUSBAR);
    if (!bar)
        return;
    static const int shares[] = {28, 36, 36};
    SendMessage(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(shares));
    // Both parts are filled at once, so the bar never starts blank.
    ShowInputStatus();
    ShowOutputStatus();
}

void ShowInputStatus()
{
    // LastWad stays empty until an Open lists a WAD.
    if (!LastWad[0]) {
        SetPart(STATUS_INPUT, "No WAD open");
        return;
    }
    auto n = static_cast<std::uint64_t>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
    SetPart(STATUS_INPUT, BaseName(LastWad) + ": " + Entries(n));
}

void ShowPlanStatus()
{
    // Comparing revisions skips the list count and MeasureBuild's whole expansion when the plan is
    // unchanged.
    if (PlanRevision() != shownRevision)
        ShowOutputStatus();
}

void ShowOutputStatus()
{
    // Recorded before the empty case returns, so an empty list is not shown again until the plan
    // changes.
    shownRevision = PlanRevision();
    auto n = static_cast<std::uint64_t>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0));
    if (n == 0) {
        SetPart(STATUS_OUTPUT, "Output list empty");
        return;
    }
    std::uint32_t entries = 0;
    std::uint64_t bytes = 0;
    std::string text = "Output: " + Entries(n);
    // When the measure fails, only the entry count is shown.
    if (sizeOutput && MeasureBuild(&entries, &bytes))
        text += ", " + GroupedNumber(bytes) + " bytes";
    SetPart(STATUS_OUTPUT, text);
}

void ShowBuildStatus()
{
    BuildProgress p = GetBuildProgress();
    // Checked before committed, since a cancelled build is never committed and would otherwise
    // read as failed.
    if (p.cancelled) {
        SetPart(STATUS_BUILD, "Build cancelled.");
        return;
    }
    if (!p.committed) {
        SetPart(STATUS_BUILD, "Build failed.");
        return;
    }
    std::uint64_t size = WadFileSize(p.totalEntries, p.totalBytes);
    // The name field is read now, so the part shows its current text.
    std::string target = GetDlgItemString(MCHandle, IDC_OUTPUT_NAME);
    SetPart(STATUS_BUILD,
            "Built " + BaseName(target) + ": " + Entries(p.totalEntries) + ", " + GroupedNumber(size) + " bytes");
}
