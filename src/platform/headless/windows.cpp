// The headless back end: the window layer with no display and no Qt, in one
// file because each of its services is a few lines over the window record.
// Windows and dialogs are records with their procedures; the posted queue
// is drained by GetMessage; message boxes, modal dialogs and the open
// dialog are answered through the seam's driver, and without one the
// cautious answer is given (OK to a notice, Cancel to a question or a prompt).
#include "headless.h"
#include "../recent_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <strings.h>
#include <unordered_set>

// Cursor and brush handles are pointers to these constant records, so comparing handles compares
// the records.
struct CursorRec {
    int id;
};
struct BrushRec {
    int id;
};

namespace {

const CursorRec kArrow{IDC_ARROW};
const CursorRec kWait{IDC_WAIT};
const BrushRec kGray{GRAY_BRUSH};

struct State {
    // Names are stored upper case, so class lookups ignore case.
    std::map<std::string, WNDCLASS> classes; // keyed by upper-case name
    std::unordered_set<HWND> windows;
    // Speeds up the liveness test; DestroyWindow clears it so a freed handle is not reported
    // alive.
    RecentWindows recent; // of `windows`
    // Posted messages, first in first out.
    std::deque<MSG> queue;
    UiDriver *driver = nullptr;
    HCURSOR cursor = &kArrow;
};

State &S()
{
    // Created on first use and kept for the whole process.
    static State state;
    return state;
}

std::string Upper(const char *s)
{
    std::string r = s ? s : "";
    for (auto &c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

HWND NewWindow(Kind kind, HWND parent)
{
    // Each record is freed only by DestroyWindow; a child is appended to its parent's list in
    // creation order, the order GetDlgItem and GetWindow walk.
    auto *w = new WindowRec;
    w->kind = kind;
    w->parent = parent;
    S().windows.insert(w);
    if (parent)
        parent->children.push_back(w);
    return w;
}

Kind KindOf(const char *className)
{
    std::string cls = Upper(className);
    if (cls == "LISTBOX")
        return Kind::ListBox;
    if (cls == "EDIT")
        return Kind::Edit;
    if (cls == "STATIC" || cls == "BORSTATIC")
        return Kind::Static;
    if (cls == "BORSHADE")
        return Kind::Shade;
    if (cls == "PROGRESS")
        return Kind::Progress;
    // Any class not named above, "BUTTON" included, is made a button.
    return Kind::Button;
}

HWND BuildDialog(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc, bool modal)
{
    // The template is found through the instance's findDialog; with none, no dialog is made.
    const DialogTemplate *t = inst && inst->findDialog ? inst->findDialog(templateName) : nullptr;
    if (!t)
        return nullptr;
    HWND dlg = NewWindow(Kind::Dialog, parent);
    dlg->dlgProc = proc;
    dlg->style = t->style;
    dlg->modal = modal;
    // A child dialog has no caption.
    dlg->text = (t->style & WS_CHILD) ? "" : (t->caption ? t->caption : "");
    dlg->rect = RECT{t->x, t->y, t->x + t->cx, t->y + t->cy};
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItemTemplate &it = t->items[i];
        HWND c = NewWindow(KindOf(it.className), dlg);
        // Only list boxes get a LineStore, which SendMessage uses for their list box messages.
        if (c->kind == Kind::ListBox)
            c->lines = std::make_unique<LineStore>();
        c->id = it.id;
        c->style = it.style;
        c->text = it.text ? it.text : "";
        c->visible = true;
        c->rect = RECT{it.x, it.y, it.x + it.cx, it.y + it.cy};
    }
    // Sent once all items exist so the procedure can fill them; it may destroy the dialog, hence
    // the liveness test after.
    SendMessage(dlg, WM_INITDIALOG, 0, 0);
    if (IsWindow(dlg))
        dlg->visible = (t->style & WS_VISIBLE) || modal;
    return dlg;
}

} // namespace

bool PlatformStartup(int &, char **, std::string *) { return true; }

BOOL RegisterClass(const WNDCLASS *wc)
{
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return FALSE;
    std::string key = Upper(wc->lpszClassName);
    // A second class under the same name, in any case, is refused.
    if (S().classes.count(key))
        return FALSE;
    S().classes[key] = *wc;
    return TRUE;
}

HWND CreateWindow(const char *className, const char *title, std::uint32_t style, int x, int y, int cx, int cy,
                  HWND parent, void *, HINSTANCE inst, void *param)
{
    auto cls = S().classes.find(Upper(className));
    if (cls == S().classes.end())
        return nullptr;
    // Made without a parent, so it joins no parent's children list: GetDlgItem, GetWindow and the
    // parent's DestroyWindow do not reach it, though `parent` is recorded.
    HWND w = NewWindow(Kind::Window, nullptr);
    w->parent = parent;
    w->wndProc = cls->second.lpfnWndProc;
    w->style = style;
    w->text = title ? title : "";
    // CW_USEDEFAULT gives 640 by 480.
    int width = cx == CW_USEDEFAULT ? 640 : cx;
    int height = cy == CW_USEDEFAULT ? 480 : cy;
    w->rect = RECT{0, 0, width, height};
    CREATESTRUCT cs{param, inst, parent, height, width, y, x, style, title, className};
    SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // The WM_CREATE handler may have destroyed the window.
    if (IsWindow(w) && (style & WS_VISIBLE))
        w->visible = true;
    return w;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // The answer is whether the window was visible before.
    bool was = hwnd->visible;
    hwnd->visible = cmdShow != SW_HIDE;
    return was;
}

BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

BOOL IsWindow(HWND hwnd) { return S().recent.Alive(S().windows, hwnd) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // WM_DESTROY goes first; when its handler already destroyed the window, nothing is left to do.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    if (!IsWindow(hwnd))
        return TRUE;
    // A copy, since each child's destruction erases it from this vector.
    std::vector<HWND> kids = hwnd->children;
    for (HWND c : kids)
        DestroyWindow(c);
    if (hwnd->parent && IsWindow(hwnd->parent)) {
        auto &sib = hwnd->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
    }
    S().windows.erase(hwnd);
    S().recent.Clear();
    delete hwnd;
    return TRUE;
}

// ---- messages -------------------------------------------------------------------

// With no person and no display, an empty queue can never fill again: the
// loop ends as if told to quit.
BOOL GetMessage(MSG *msg, HWND, UINT, UINT)
{
    if (S().queue.empty()) {
        *msg = MSG{nullptr, WM_QUIT, 0, 0};
        return FALSE;
    }
    *msg = S().queue.front();
    S().queue.pop_front();
    // A posted WM_QUIT also ends the loop, with the code in wParam.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A null window is accepted; a window already destroyed is refused.
    if (hwnd && !IsWindow(hwnd))
        return FALSE;
    S().queue.push_back(MSG{hwnd, msg, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int code) { S().queue.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0}); }

static LRESULT StatusBarMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::vector<std::string> &parts = hwnd->parts;
    switch (msg) {
    case SB_SETPARTS:
        // At least one part; every part's text is cleared.
        parts.assign(static_cast<std::size_t>(std::max<WPARAM>(wParam, 1)), std::string());
        return TRUE;
    case SB_SETTEXT:
        if (wParam >= parts.size())
            return FALSE;
        parts[wParam] = lParam ? reinterpret_cast<const char *>(lParam) : "";
        return TRUE;
    case SB_GETTEXT:
        if (wParam >= parts.size())
            return 0;
        *reinterpret_cast<std::string *>(lParam) = parts[wParam];
        return static_cast<LRESULT>(parts[wParam].size());
    default:
        return 0;
    }
}

HWND CreateStatusWindow(std::uint32_t style, const char *text, HWND parent, int id)
{
    if (!IsWindow(parent))
        return nullptr;
    HWND w = NewWindow(Kind::StatusBar, parent);
    w->id = id;
    w->style = style;
    w->visible = true;
    w->parts.assign(1, text ? text : "");
    return w;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // Answers whether the window was disabled before the change.
    BOOL wasDisabled = hwnd->enabled ? FALSE : TRUE;
    hwnd->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL PeekMessage(MSG *msg, HWND, UINT, UINT, UINT remove)
{
    if (S().queue.empty())
        return FALSE;
    *msg = S().queue.front();
    // Without PM_REMOVE the message stays at the front for the next call.
    if (remove == PM_REMOVE)
        S().queue.pop_front();
    return TRUE;
}

static LRESULT DefaultAnswer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A control's messages are answered here, the rest as DefWindowProc answers
// them, without asking again whether the window is alive: a text set for
// each entry of a build asked twice.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hwnd))
        return 0;
    switch (hwnd->kind) {
    case Kind::Window:
        // Every Window record comes from CreateWindow with a registered class, whose procedure
        // RegisterClass required.
        return hwnd->wndProc(hwnd, msg, wParam, lParam);
    case Kind::Dialog:
        // A nonzero answer from the dialog procedure counts as handled; otherwise only the text
        // messages get a default answer.
        if (hwnd->dlgProc && hwnd->dlgProc(hwnd, msg, wParam, lParam))
            return TRUE;
        if (msg == WM_SETTEXT || msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH)
            return DefWindowProc(hwnd, msg, wParam, lParam);
        return FALSE;
    case Kind::ListBox:
        if ((msg >= LB_ADDSTRING && msg <= LB_GETCARETINDEX) || msg == LB_SETTAG || msg == LB_GETTAG ||
            msg == LB_INITSTORAGE)
            return hwnd->lines->Message(msg, wParam, lParam);
        return DefaultAnswer(hwnd, msg, wParam, lParam);
    case Kind::StatusBar:
        if (msg >= SB_SETPARTS && msg <= SB_GETTEXT)
            return StatusBarMessage(hwnd, msg, wParam, lParam);
        return DefaultAnswer(hwnd, msg, wParam, lParam);
    case Kind::Progress:
        switch (msg) {
        case PBM_SETRANGE32:
            hwnd->low = static_cast<int>(wParam);
            hwnd->high = static_cast<int>(lParam);
            return TRUE;
        case PBM_SETPOS: {
            int old = hwnd->pos;
            hwnd->pos = static_cast<int>(wParam);
            return old;
        }
        case PBM_GETPOS:
            return hwnd->pos;
        default:
            break;
        }
        // Progress messages not handled above get the default answer.
        [[fallthrough]];
    default:
        return DefaultAnswer(hwnd, msg, wParam, lParam);
    }
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return IsWindow(hwnd) ? DefaultAnswer(hwnd, msg, wParam, lParam) : 0;
}

// DefWindowProc for a window known to be alive.
static LRESULT DefaultAnswer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE:
        // Closing destroys the window.
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT: {
        const char *text = reinterpret_cast<const char *>(lParam);
        hwnd->text = text ? text : "";
        // The driver hears only of static text changes.
        if (hwnd->kind == Kind::Static && S().driver)
            S().driver->TextChanged(hwnd, hwnd->text.c_str());
        return TRUE;
    }
    case WM_GETTEXT: {
        int max = static_cast<int>(wParam);
        char *buf = reinterpret_cast<char *>(lParam);
        if (max <= 0 || !buf)
            return 0;
        // At most max - 1 bytes plus a zero: "Ready" with max 4 gives "Rea" and answers 3.
        std::size_t n = std::min(hwnd->text.size(), static_cast<std::size_t>(max - 1));
        std::memcpy(buf, hwnd->text.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(hwnd->text.size());
    default:
        return 0;
    }
}

// ---- dialogs --------------------------------------------------------------------

HWND CreateDialog(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc)
{
    return BuildDialog(inst, templateName, parent, proc, false);
}

int DialogBox(HINSTANCE inst, const char *templateName, HWND parent, DialogProcPtr proc)
{
    HWND dlg = BuildDialog(inst, templateName, parent, proc, true);
    if (!dlg)
        return -1;
    // The driver may answer the dialog, for example by pressing buttons, before anything else
    // happens.
    if (S().driver && IsWindow(dlg) && !dlg->ended)
        S().driver->Dialog(dlg, templateName);
    // Nobody else can answer: what is still open is cancelled.
    if (IsWindow(dlg) && !dlg->ended)
        PressDialogButton(dlg, IDCANCEL);
    // A dialog destroyed during the exchange counts as cancelled.
    int result = IsWindow(dlg) ? dlg->result : IDCANCEL;
    // On a dialog already gone this returns FALSE and does nothing.
    DestroyWindow(dlg);
    return result;
}

BOOL EndDialog(HWND dlg, int result)
{
    if (!IsWindow(dlg))
        return FALSE;
    // Ending only marks the dialog; DialogBox destroys it once the driver returns.
    dlg->ended = true;
    dlg->result = result;
    dlg->visible = false;
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id)
{
    if (!IsWindow(dlg))
        return nullptr;
    // The first child with that id; dialogs nested inside are skipped.
    for (HWND c : dlg->children)
        if (c->id == id && c->kind != Kind::Dialog)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return IsWindow(hwnd) ? hwnd->id : 0; }

// ---- geometry and painting ------------------------------------------------------

BOOL GetClientRect(HWND hwnd, RECT *rc)
{
    if (!IsWindow(hwnd) || !rc)
        return FALSE;
    *rc = RECT{0, 0, hwnd->rect.right - hwnd->rect.left, hwnd->rect.bottom - hwnd->rect.top};
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    if (!IsWindow(hwnd))
        return FALSE;
    RECT &r = hwnd->rect;
    // Under SWP_NOSIZE the current size is kept.
    int w = r.right - r.left, h = r.bottom - r.top;
    if (!(flags & SWP_NOMOVE)) {
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        w = cx;
        h = cy;
    }
    // Compared before right and bottom change, against the old size.
    bool resized = w != r.right - r.left || h != r.bottom - r.top;
    r.right = r.left + w;
    r.bottom = r.top + h;
    // Controls take the new size without WM_SIZE; only windows and dialogs are told.
    if (resized && hwnd->kind != Kind::Window && hwnd->kind != Kind::Dialog)
        return TRUE;
    if (resized)
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
    return TRUE;
}

// Without a screen, a window's origin is its parent's client origin plus its place there.
static POINT ScreenOrigin(HWND hwnd)
{
    POINT p{0, 0};
    // A child at (10, 20) in a dialog at (100, 50) gets (110, 70).
    for (HWND w = hwnd; w && IsWindow(w); w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

BOOL GetWindowRect(HWND hwnd, RECT *rc)
{
    if (!IsWindow(hwnd) || !rc)
        return FALSE;
    POINT at = ScreenOrigin(hwnd);
    *rc = RECT{at.x, at.y, at.x + hwnd->rect.right - hwnd->rect.left, at.y + hwnd->rect.bottom - hwnd->rect.top};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *pt)
{
    if (!IsWindow(hwnd) || !pt)
        return FALSE;
    POINT at = ScreenOrigin(hwnd);
    // The origin subtracted includes the window's own left and top.
    pt->x -= at.x;
    pt->y -= at.y;
    return TRUE;
}

// Dialog units are pixels here.
BOOL MapDialogRect(HWND dlg, RECT *) { return IsWindow(dlg); }

HWND GetWindow(HWND hwnd, UINT cmd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    if (cmd == GW_CHILD)
        return hwnd->children.empty() ? nullptr : hwnd->children.front();
    if (cmd == GW_HWNDNEXT && hwnd->parent && IsWindow(hwnd->parent)) {
        auto &sib = hwnd->parent->children;
        auto it = std::find(sib.begin(), sib.end(), hwnd);
        // The sibling created next after this one, if any.
        if (it != sib.end() && ++it != sib.end())
            return *it;
    }
    return nullptr;
}

BOOL RedrawWindow(HWND hwnd, const RECT *, void *, UINT) { return IsWindow(hwnd); }

HWND BeginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    // The paint area is empty.
    if (ps)
        *ps = PAINTSTRUCT{hwnd, FALSE, RECT{0, 0, 0, 0}};
    return hwnd;
}
BOOL EndPaint(HWND, const PAINTSTRUCT *) { return TRUE; }
void ValidateRect(HWND, const RECT *) {}

// ---- boxes, cursors, stock objects, the open dialog --------------------------------

int MessageBox(HWND owner, const char *text, const char *caption, UINT flags)
{
    // An owner already destroyed is treated as none.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    if (S().driver)
        return S().driver->MessageBox(owner, text, caption, flags);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    // Only the OK and Cancel style answers IDCANCEL; every other style in the low 4 bits answers
    // IDOK.
    return (flags & 0x000Fu) == MB_OKCANCEL ? IDCANCEL : IDOK;
}

HCURSOR LoadCursor(HINSTANCE, int id) { return id == IDC_WAIT ? &kWait : &kArrow; }

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous = S().cursor;
    // A null cursor restores the arrow.
    S().cursor = cursor ? cursor : &kArrow;
    return previous;
}

// The same gray brush for any id.
HBRUSH GetStockObject(int) { return &kGray; }

DialogProcPtr MakeProcInstance(DialogProcPtr proc, HINSTANCE) { return proc; }

BOOL GetOpenFileName(OPENFILENAME *ofn)
{
    // With no driver nothing can be chosen, so the dialog answers as cancelled.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0 || !S().driver)
        return FALSE;
    std::string path;
    // The path must fit with its zero byte: nMaxFile 10 holds at most 9 bytes.
    if (!S().driver->OpenFile(*ofn, &path) || path.empty() || path.size() + 1 > ofn->nMaxFile)
        return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    return TRUE;
}

// No keyboard here.
HWND GetFocus() { return nullptr; }
// Nothing is dropped here: tests send WM_DROPFILES and WM_LISTDROP themselves.
void DragAcceptFiles(HWND, BOOL) {}

// ---- the seam ---------------------------------------------------------------------

void SetUiDriver(UiDriver *driver) { S().driver = driver; }

void PlatformResetForTests()
{
    // Top windows are gathered first because DestroyWindow erases from `windows` while it runs.
    std::vector<HWND> tops;
    for (HWND w : S().windows)
        if (!w->parent)
            tops.push_back(w);
    for (HWND w : tops)
        if (IsWindow(w)) {
            // Tear down without running the program's procedures again.
            w->wndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
            for (HWND c : w->children)
                c->dlgProc = nullptr;
            DestroyWindow(w);
        }
    // Classes, queued messages and the cursor start over; the driver set by SetUiDriver is kept.
    S().classes.clear();
    S().queue.clear();
    S().cursor = &kArrow;
}
