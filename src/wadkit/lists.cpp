// What the list routines share: the warning for a call on an empty list,
// and the selected lines of a list control.
#include "../drelko.h"

#include <new>
#include <string>

bool ReportIfEmpty(const void *head, const char *routine)
{
    if (head)
        return false;
    std::string text = std::string("Abnormal condition in module \"") + routine + "\"";
    AbortMsg(text.c_str());
    return true;
}

bool GetSelectedLines(int control, std::vector<int> *lines)
{
    auto n = static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETSELCOUNT, 0, 0));
    if (n <= 0) {
        AbortMsg("No Entries Selected");
        return false;
    }
    try {
        lines->resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc &) {
        AbortMsg("Out of Memory!");
        return false;
    }
    n = static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETSELITEMS, static_cast<WPARAM>(n),
                                            reinterpret_cast<LPARAM>(lines->data())));
    lines->resize(static_cast<std::size_t>(n));
    return true;
}
