// The services every back end shares because they only send messages:
// dialog items by number, window texts, and the button press of the seam.
#include "win.h"

#include <vector>

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, const char *text)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND dlg, int id, char *buf, int max)
{
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        if (buf && max > 0)
            buf[0] = 0;
        return 0;
    }
    return GetWindowText(c, buf, max);
}

std::string GetDlgItemString(HWND dlg, int id)
{
    HWND c = GetDlgItem(dlg, id);
    return c ? GetWindowString(c) : std::string();
}

BOOL SetWindowText(HWND hwnd, const char *text)
{
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char *buf, int max)
{
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}

std::string GetWindowString(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return std::string();
    auto len = static_cast<std::size_t>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::vector<char> buf(len + 1, '\0');
    GetWindowText(hwnd, buf.data(), static_cast<int>(buf.size()));
    return std::string(buf.data(), len);
}

void PressDialogButton(HWND dlg, int id)
{
    if (IsWindow(dlg))
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0);
}
