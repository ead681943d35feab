// Drelko's window-system layer: the small set of window, dialog, list box,
// message box, cursor and open-dialog services the program is written
// against. Declarations and values are our own. Two back ends implement it:
// Qt Widgets (src/platform/qt) and a headless one with no Qt at all
// (src/platform/headless); a program links exactly one of them. Nothing here
// pulls in a Qt header, so the WAD logic can include it freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WindowRec;
struct CursorRec;
struct BrushRec;

typedef WindowRec *HWND;
typedef const CursorRec *HCURSOR;
typedef const BrushRec *HBRUSH;
struct ResourceModule;
// A module: where the window layer finds a program's menus and dialog
// templates by name.
typedef const ResourceModule *HINSTANCE;
typedef const void *HICON;
typedef unsigned int UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Procedure types. The main window's own procedure is called WNDPROC in the
// program, so the pointer types carry other names.
typedef LRESULT (*WindowProcPtr)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DialogProcPtr)(HWND, UINT, WPARAM, LPARAM);

// ---- messages --------------------------------------------------------------
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0101,
    WM_DESTROY = 0x0102,
    WM_PAINT = 0x0103,
    WM_CLOSE = 0x0104,
    WM_QUIT = 0x0105,
    WM_SETTEXT = 0x0106,
    WM_GETTEXT = 0x0107,
    WM_GETTEXTLENGTH = 0x0108,
    WM_SIZE = 0x0109,          // wParam: SIZE_RESTORED or SIZE_MAXIMIZED; lParam: MAKELPARAM(width, height)
    WM_GETMINMAXINFO = 0x010A, // lParam: MINMAXINFO*, to fill in
    WM_COMMAND = 0x0110,
    WM_INITDIALOG = 0x0111,
    // Files dropped from a file manager on a window that accepts them:
    // wParam an HDROP, read with DragQueryFile.
    WM_DROPFILES = 0x0120,
    // Lines of a list box dropped on a list box of the same window: sent to
    // the target list's parent, wParam the target's control number, lParam
    // a const LISTDROP*.
    WM_LISTDROP = 0x0121,

    // List boxes. Line indexes are plain ints here: our lists are not
    // limited to 65,535 lines.
    LB_ADDSTRING = 0x0201,    // lParam: const char*; returns the new index
    LB_INSERTSTRING = 0x0202, // wParam: index; lParam: const char*
    LB_DELETESTRING = 0x0203, // wParam: index; returns lines left
    LB_RESETCONTENT = 0x0204,
    LB_GETCOUNT = 0x0205,
    LB_GETSELCOUNT = 0x0206,
    LB_GETSELITEMS = 0x0207,  // wParam: capacity; lParam: int*; returns count
    LB_SETSEL = 0x0208,       // wParam: select flag; lParam: index
    LB_SELITEMRANGE = 0x0209, // wParam: select flag; lParam: LBRange(first, last)
    LB_SETTOPINDEX = 0x020A,  // wParam: index
    LB_GETTOPINDEX = 0x020B,
    LB_GETSEL = 0x020C,       // wParam: index; returns 1 when selected
    LB_GETTEXT = 0x020D,      // wParam: index; lParam: std::string*
    LB_GETTEXTLEN = 0x020E,   // wParam: index
    LB_SETTAG = 0x0211,       // wParam: index; lParam: const char*, a short tag shown beside the line, not in its text
    LB_GETTAG = 0x0212,       // wParam: index; lParam: std::string*
    LB_SETCARETINDEX = 0x020F, // wParam: index; the line the keyboard is on
    LB_GETCARETINDEX = 0x0210,
    LB_INITSTORAGE = 0x0213,  // wParam: lines about to be added; lParam: bytes of their text; LB_ERRSPACE if no room

    // Status bars.
    SB_SETPARTS = 0x0301, // wParam: part count; lParam: const int*, each part's share of the width
    SB_SETTEXT = 0x0302,  // wParam: part; lParam: const char*
    SB_GETTEXT = 0x0303,  // wParam: part; lParam: std::string*; returns the length

    // Progress bars.
    PBM_SETRANGE32 = 0x0311, // wParam: low; lParam: high
    PBM_SETPOS = 0x0312,     // wParam: position
    PBM_GETPOS = 0x0313,
};

inline LPARAM LBRange(int first, int last)
{
    return static_cast<LPARAM>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(last)) << 32) |
                               static_cast<std::uint32_t>(first));
}

enum : int { LB_ERR = -1, LB_ERRSPACE = -2 };

// ---- dialog results and command numbers -----------------------------------
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// ---- styles -----------------------------------------------------------------
enum : std::uint32_t {
    WS_OVERLAPPED = 0x00000000u,
    WS_POPUP = 0x80000000u,
    WS_CHILD = 0x40000000u,
    WS_VISIBLE = 0x10000000u,
    WS_CLIPSIBLINGS = 0x04000000u,
    WS_CLIPCHILDREN = 0x02000000u,
    WS_CAPTION = 0x00C00000u,
    WS_BORDER = 0x00800000u,
    WS_VSCROLL = 0x00200000u,
    WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u, // a sizing border: the window can be resized and maximized
    WS_MAXIMIZEBOX = 0x00010000u,
    WS_TABSTOP = 0x00010000u,
    WS_MINIMIZEBOX = 0x00020000u,
    WS_GROUP = 0x00020000u,

    DS_MODALFRAME = 0x0080u,
    DS_SETFONT = 0x0040u,

    LBS_NOINTEGRALHEIGHT = 0x0100u,
    LBS_MULTIPLESEL = 0x0008u,
    LBS_EXTENDEDSEL = 0x0800u,

    ES_LEFT = 0x0000u,
    ES_AUTOHSCROLL = 0x0080u,
    ES_BYTES = 0x0400u, // the text is bytes, one character each (see BytesAsText)

    BS_PUSHBUTTON = 0x0000u,
    BS_DEFPUSHBUTTON = 0x0001u,

    SS_CENTER = 0x0001u,

    // Shade styles of the "BorShade" control.
    BSS_RAISED = 0x0001u,   // raised frame
    BSS_RECESSED = 0x0002u, // recessed frame
    BSS_HDIP = 0x0003u,     // horizontal shaded line
};

enum : UINT { CS_VREDRAW = 0x0001u, CS_HREDRAW = 0x0002u };

enum : int { CW_USEDEFAULT = static_cast<int>(0x80000000u) };

enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };

enum : UINT { SWP_NOSIZE = 0x0001u, SWP_NOMOVE = 0x0002u, SWP_NOZORDER = 0x0004u };

enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

inline LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>((static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFFu));
}
inline int LOWORD(LPARAM v) { return static_cast<int>(static_cast<std::uint32_t>(v) & 0xFFFFu); }
inline int HIWORD(LPARAM v) { return static_cast<int>((static_cast<std::uint32_t>(v) >> 16) & 0xFFFFu); }

enum : UINT { GW_HWNDNEXT = 2, GW_CHILD = 5 };

enum : UINT { RDW_INVALIDATE = 0x0001u, RDW_INTERNALPAINT = 0x0002u, RDW_ALLCHILDREN = 0x0080u };

// ---- message boxes ------------------------------------------------------------
enum : UINT {
    MB_OK = 0x0000u,
    MB_OKCANCEL = 0x0001u,
    MB_YESNO = 0x0004u,
    MB_SAVEDISCARDCANCEL = 0x0005u, // buttons Save (IDYES), Discard (IDNO), Cancel
    MB_ICONEXCLAMATION = 0x0030u,
    MB_SYSTEMMODAL = 0x1000u,
};

// ---- cursors and stock objects -------------------------------------------------
enum : int { IDC_ARROW = 32512, IDC_WAIT = 32514 };
enum : int { GRAY_BRUSH = 2 };

// ---- records ---------------------------------------------------------------------
struct RECT {
    int left, top, right, bottom;
};

struct POINT {
    int x, y;
};

// What a resizable window may be resized to, in the frame's pixels.
struct MINMAXINFO {
    POINT ptMinTrackSize;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct PAINTSTRUCT {
    HWND hdc;
    BOOL fErase;
    RECT rcPaint;
};

struct WNDCLASS {
    UINT style;
    WindowProcPtr lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char *lpszMenuName;
    const char *lpszClassName;
};

struct CREATESTRUCT {
    void *lpCreateParams;
    HINSTANCE hInstance;
    HWND hwndParent;
    int cy, cx, y, x;
    std::uint32_t style;
    const char *lpszName;
    const char *lpszClass;
};

// The open-file dialog's record.
enum : std::uint32_t {
    OFN_PATHMUSTEXIST = 0x00000800u,
    OFN_FILEMUSTEXIST = 0x00001000u,
    OFN_OVERWRITEPROMPT = 0x00000002u,
    OFN_SAVEDIALOG = 0x80000000u, // set by GetSaveFileName, for the seam's drivers
};

struct OPENFILENAME {
    std::uint32_t lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char *lpstrFilter; // pairs of zero-terminated strings, ending in an empty one
    char *lpstrCustomFilter;
    std::uint32_t nMaxCustFilter;
    std::uint32_t nFilterIndex;
    char *lpstrFile; // in: initial name; out: the chosen path
    std::uint32_t nMaxFile;
    char *lpstrFileTitle;
    std::uint32_t nMaxFileTitle;
    const char *lpstrInitialDir;
    const char *lpstrTitle;
    std::uint32_t Flags;
    std::uint16_t nFileOffset;
    std::uint16_t nFileExtension;
    const char *lpstrDefExt;
};

// ---- resources (templates are data, found by name) ------------------------------
struct DialogItemTemplate {
    const char *className; // "LISTBOX", "EDIT", "BUTTON", "STATIC", "BorStatic", "BorShade", "BorBtn"
    const char *text;
    int id;
    std::uint32_t style;
    int x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    std::uint32_t style;
    int x, y, cx, cy;
    const char *caption;
    const char *className; // "bordlg"
    const char *fontName;
    int pointSize;
    const DialogItemTemplate *items;
    int itemCount;
};

// An item's text may end in a tab and its shortcut keys ("Ctrl+Shift+Z;Ctrl+Y":
// the first is shown; after '!' shown only, bound by another item). An
// item whose text is only the tab and keys is a shortcut with no menu item.
struct MenuItemTemplate {
    const char *text;
    int id;             // command number, or 0 for a popup
    int childCount;     // for a popup: the number of items that follow it
};

struct MenuTemplate {
    const MenuItemTemplate *items;
    int itemCount;
};

// A program's resources, looked up by name without regard to case. The
// instance handle a program passes to CreateWindow, CreateDialog and
// DialogBox points at one.
struct ResourceModule {
    const DialogTemplate *(*findDialog)(const char *name);
    const MenuTemplate *(*findMenu)(const char *name);
};

// ---- services ------------------------------------------------------------------
BOOL RegisterClass(const WNDCLASS *wc);
HWND CreateWindow(const char *className, const char *title, std::uint32_t style, int x, int y, int cx,
                  int cy, HWND parent, void *menu, HINSTANCE inst, void *param);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL UpdateWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

BOOL GetMessage(MSG *msg, HWND hwnd, UINT first, UINT last);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessage(const MSG *msg);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int code);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HWND CreateDialog(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc);
int DialogBox(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc);
BOOL EndDialog(HWND dlg, int result);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hwnd);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dlg, int id, const char *text);
int GetDlgItemText(HWND dlg, int id, char *buf, int max);
std::string GetDlgItemString(HWND dlg, int id);
BOOL SetWindowText(HWND hwnd, const char *text);
int GetWindowText(HWND hwnd, char *buf, int max);
std::string GetWindowString(HWND hwnd);

BOOL GetClientRect(HWND hwnd, RECT *rc);
// The window's rectangle on the screen, frame included.
BOOL GetWindowRect(HWND hwnd, RECT *rc);
BOOL ScreenToClient(HWND hwnd, POINT *pt);
// Dialog units to the dialog's pixels.
BOOL MapDialogRect(HWND dlg, RECT *rc);
// GW_CHILD: the first child, in creation order; GW_HWNDNEXT: the next sibling.
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL RedrawWindow(HWND hwnd, const RECT *rc, void *region, UINT flags);
HWND BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
void ValidateRect(HWND hwnd, const RECT *rc);

int MessageBox(HWND owner, const char *text, const char *caption, UINT flags);

// A status bar along the bottom of a top-level window, below its client
// area, with control number id. Its parts share the window's width.
HWND CreateStatusWindow(std::uint32_t style, const char *text, HWND parent, int id);

// Handles the user's input and the posted messages waiting now, without
// waiting for more: a long command keeps its windows answering this way.
// Returns FALSE when nothing was waiting. PM_REMOVE takes the message.
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT remove);

HCURSOR LoadCursor(HINSTANCE inst, int id);
HCURSOR SetCursor(HCURSOR cursor);
HBRUSH GetStockObject(int id);
DialogProcPtr MakeProcInstance(DialogProcPtr proc, HINSTANCE inst);

BOOL GetOpenFileName(OPENFILENAME *ofn);
// The same dialog for a file to write: any name, asking before it replaces one.
BOOL GetSaveFileName(OPENFILENAME *ofn);

// ---- drag and drop -------------------------------------------------------------
struct DropFiles {
    std::vector<std::string> paths;
};
typedef const DropFiles *HDROP;
// `hwnd` takes files dropped on it (WM_DROPFILES), or no longer.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// The number of files (index 0xFFFFFFFF), or file `index`'s path copied into
// `buf`; returns its length (without the zero), 0 when there is none.
UINT DragQueryFile(HDROP drop, UINT index, char *buf, UINT size);

struct LISTDROP {
    int source;     // the control the lines were dragged from
    int dropBefore; // the target's line they were dropped before (its count: at the end)
};

// The window (or control) that has the keyboard focus, or none.
HWND GetFocus();
// Takes a window out of, or back into, the user's reach. A disabled window
// and its controls take no input: clicks, keys, drops and the close box
// meant for them are dropped, never held and delivered once it is enabled
// again; the windows it owns (the progress window) keep answering. Returns
// whether it was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);

// ---- text ---------------------------------------------------------------------
// Texts are UTF-8. Bytes that are not text (entry names) are shown one
// character per byte, as Latin-1, with control bytes made visible (C0 and
// DEL as control pictures, C1 as private-use characters); BytesFromText
// undoes it exactly, and gives '?' for a character no byte stands for.
std::string BytesAsText(const char *bytes, std::size_t count);
// The same, appended to *out: thousands of names shown cost no string each.
void AppendBytesAsText(std::string *out, const char *bytes, std::size_t count);
std::string BytesFromText(const std::string &text);

// ---- start-up -----------------------------------------------------------------
// Brings up the window system. Returns false, with a one-line reason in
// *why, when there is no display to show windows on.
bool PlatformStartup(int &argc, char **argv, std::string *why);

// ---- the seam: a stand-in for the person at the screen ---------------------------
// With a driver installed, message boxes, modal dialogs and the open dialog
// are answered by it instead of waiting for a person. Tests use this; the
// program never installs one.
struct UiDriver {
    virtual ~UiDriver() = default;
    // Returns the button pressed: IDOK or IDCANCEL.
    virtual int MessageBox(HWND owner, const char *text, const char *caption, UINT flags) = 0;
    // Called after WM_INITDIALOG. The driver reads or sets fields and ends
    // the dialog, usually with PressDialogButton(dlg, IDOK or IDCANCEL).
    virtual void Dialog(HWND dlg, const char *templateName) = 0;
    // Returns false for Cancel, or true with the chosen path.
    virtual bool OpenFile(const OPENFILENAME &ofn, std::string *path) = 0;
    // Told of every text set on a static control (progress texts and the like).
    virtual void TextChanged(HWND, const char *) {}
};
void SetUiDriver(UiDriver *driver);

// Sends a dialog WM_COMMAND for a button as a click would.
void PressDialogButton(HWND dlg, int id);

// Tears down every window and class so a test can start the program again.
void PlatformResetForTests();
