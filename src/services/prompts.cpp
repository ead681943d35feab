// The one- and two-field prompts and the progress window. The routines hand
// their texts to the main window, which runs the dialogs (command 500).
#include "../drelko.h"

#include <cstring>

static char StringData[256];
static char StringTitle[80];
static char StringMsg[256];
static char StringData1[256];
static char StringMsg1[256];
static std::int16_t GlobalHalt = 0;

// Copies as much of src as fits, always terminated.
static void CopyText(char *dst, std::size_t size, const char *src)
{
    std::size_t len = src ? std::strlen(src) : 0;
    if (len >= size)
        len = size - 1;
    if (len)
        std::memcpy(dst, src, len);
    dst[len] = 0;
}

int GetString(char *data, const char *title, const char *msg)
{
    GlobalHalt = 0;
    CopyText(StringData, sizeof StringData, data);
    CopyText(StringTitle, sizeof StringTitle, title);
    CopyText(StringMsg, sizeof StringMsg, msg);
    SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_STRING);
    if (GlobalHalt || !StringData[0])
        return 0;
    CopyText(data, 256, StringData);
    return 1;
}

int GetString2(char *data, char *data1, const char *title, const char *msg, const char *msg1)
{
    GlobalHalt = 0;
    CopyText(StringData, sizeof StringData, data);
    CopyText(StringData1, sizeof StringData1, data1);
    CopyText(StringTitle, sizeof StringTitle, title);
    CopyText(StringMsg, sizeof StringMsg, msg);
    CopyText(StringMsg1, sizeof StringMsg1, msg1);
    SendMessage(Main, WM_COMMAND, CM_DIALOG, DLG_STRING2);
    if (GlobalHalt || !StringData[0])
        return 0;
    CopyText(data, 256, StringData);
    CopyText(data1, 256, StringData1);
    return 1;
}

// Both prompts: each field's label and text, and the caption. "String" has
// the first field only.
static BOOL PromptProc(HWND hwnd, UINT msg, WPARAM wParam, bool twoFields)
{
    switch (msg) {
    case WM_INITDIALOG:
        SetDlgItemText(hwnd, IDC_PROMPT_MSG, StringMsg);
        SetDlgItemText(hwnd, IDC_PROMPT_DATA, StringData);
        if (twoFields) {
            SetDlgItemText(hwnd, IDC_PROMPT_MSG1, StringMsg1);
            SetDlgItemText(hwnd, IDC_PROMPT_DATA1, StringData1);
        }
        SetWindowText(hwnd, StringTitle);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            GetDlgItemText(hwnd, IDC_PROMPT_DATA, StringData, 255);
            if (twoFields)
                GetDlgItemText(hwnd, IDC_PROMPT_DATA1, StringData1, 255);
            EndDialog(hwnd, 1);
        } else if (wParam == IDCANCEL) {
            GlobalHalt = 1;
            EndDialog(hwnd, 1);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL STRINGWINDOWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    return PromptProc(hwnd, msg, wParam, false);
}

BOOL STRING2WINDOWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    return PromptProc(hwnd, msg, wParam, true);
}

// The progress window's Cancel button, Esc and close box ask the build to
// stop; the builder looks between entries.
static bool BuildHalt = false;

void SetBuildHalt(bool halt) { BuildHalt = halt; }
bool BuildHalted() { return BuildHalt; }

BOOL BWWINDOWPROC(HWND, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_COMMAND && wParam == IDCANCEL)
        BuildHalt = true;
    return msg == WM_INITDIALOG || msg == WM_COMMAND ? TRUE : FALSE;
}

void AnswerProgressWindow()
{
    if (!BWHandle)
        return;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) { // for the main loop, after the build
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        DispatchMessage(&msg);
    }
}
