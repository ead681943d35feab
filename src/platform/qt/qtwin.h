// What the Qt back end's files share: the window record, the back end's
// state, and the helpers one service calls in another. Private to src/platform/qt.
#pragma once

#include "qtaccess.h"
#include "../recent_windows.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

class QApplication;

// A message or style we do not support is a programming error: stop in debug
// builds rather than quietly answering 0.
#ifndef NDEBUG
#define UNSUPPORTED(what)                                                                                    \
    do {                                                                                                     \
        std::fprintf(stderr, "window layer: unsupported %s\n", what);                                       \
        std::abort();                                                                                        \
    } while (0)
#else
#define UNSUPPORTED(what) ((void)0)
#endif

enum class Kind { Window, Dialog, ListBox, Edit, Static, Button, OkCancel, Shade, StatusBar, Progress };

struct WindowRec {
    Kind kind = Kind::Window;
    QWidget *frame = nullptr;  // top-level widget, or the control itself
    QWidget *client = nullptr; // where children live and painting happens
    WindowProcPtr wndProc = nullptr;
    DialogProcPtr dlgProc = nullptr;
    HWND parent = nullptr;
    int id = 0;
    std::uint32_t style = 0;
    std::string text;       // statics: the text as last set
    bool textDirty = false; // statics: text not yet handed to the widget
    bool modal = false;
    bool ended = false;
    int result = 0;
    std::vector<HWND> children;
};

struct CursorRec {
    Qt::CursorShape shape;
};
struct BrushRec {
    QColor color;
};

struct ClassRec {
    WNDCLASS wc;
    std::string name;
    std::string menu;
};

// Everything the back end keeps between calls.
struct QtBackend {
    std::map<std::string, ClassRec> classes; // keyed by upper-case name
    std::unordered_set<HWND> windows;
    RecentWindows recent; // of `windows`
    std::deque<MSG> queue;
    UiDriver *driver = nullptr;
    HCURSOR cursor = nullptr;
    QApplication *app = nullptr;
    std::map<QWidget *, HWND> byWidget;
};
QtBackend &Backend();

// The BWCC face colour of every dialog.
inline QColor DialogGray() { return QColor(192, 192, 192); }
HCURSOR ArrowCursor();

std::string Upper(const char *s);
inline QString FromLocal(const char *s) { return QString::fromUtf8(s ? s : ""); }
QFont DialogFont();
// A top-level window on top and active. Platforms with no stacking of
// windows (offscreen, minimal) only activate it: raising there does nothing
// but print a warning.
void BringToFront(QWidget *window);
QRect DluRect(int x, int y, int cx, int cy);

HWND NewWindow(Kind kind, QWidget *frame, QWidget *client);
// Forgets a window record (not its widget).
void ForgetWindow(HWND w);
void WakeLoop();
void DispatchPosted();

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StatusBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ProgressBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The height a window's status bar takes from its client area, or 0.
int StatusBarHeight(HWND window);
std::string WidgetText(HWND hwnd);
void SetWidgetText(HWND hwnd, const char *text);
// A static's pending text reaches its widget.
void ApplyText(HWND w);
// Fusion with a clearly visible focus ring.
class QStyle;
QStyle *NewProgramStyle();
// Installs what hands statics their pending text as they paint.
void InstallPendingTextFilter(QApplication *app);
