// Find Entry and Select Range: finding one's way in a long input list.
#include "../drelko.h"

#include <algorithm>

// The first input line whose name begins with text, or -1.
static int FirstInputMatch(const char *text, int count)
{
    for (int i = 0; i < count; ++i) {
        Resource r{};
        GetInputResourceData(i, &r);
        if (NamePrefixMatch(text, r.name))
            return i;
    }
    return -1;
}

void FindEntry()
{
    char text[256] = "E1M1";
    if (GetString(text, "Drelko", "Enter entry name to search for.") != 1)
        return;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
    if (n == 0) {
        AbortMsg("No Entries Currently Loaded");
        return;
    }
    int i = FirstInputMatch(text, n);
    if (i < 0) {
        AbortMsg("Entry Not Found!");
        return;
    }
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
    // The keyboard goes on from the line found.
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETCARETINDEX, static_cast<WPARAM>(i), 0);
}

void SelectRange()
{
    char start[256] = "E1M1";
    char end[256] = "E3M9";
    if (GetString2(start, end, "Drelko", "Entry name to start at.", "Entry name to end at.") != 1)
        return;
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
    if (n == 0) {
        AbortMsg("No Entries Currently Loaded");
        return;
    }
    int i = FirstInputMatch(start, n);
    if (i < 0) {
        AbortMsg("Start Entry not found!");
        return;
    }
    int j = FirstInputMatch(end, n);
    if (j < 0) {
        AbortMsg("End Entry not found!");
        return;
    }
    // An end above the start selects the same lines between them.
    int top = std::min(i, j);
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SELITEMRANGE, TRUE, LBRange(top, std::max(i, j)));
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETCARETINDEX, static_cast<WPARAM>(top), 0);
}
