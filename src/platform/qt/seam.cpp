// The Qt back end's test seam: the driver that answers in place of a person,
// and the teardown that lets a test start the program again.
#include "qtwin.h"

#include <QCoreApplication>

void SetUiDriver(UiDriver *driver) { Backend().driver = driver; }

void PlatformResetForTests()
{
    std::vector<HWND> tops;
    for (HWND w : Backend().windows)
        if (!w->parent)
            tops.push_back(w);
    for (HWND w : tops)
        if (IsWindow(w)) {
            // Tear down without running the program's procedures again.
            w->wndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
            w->dlgProc = nullptr;
            for (HWND c : w->children)
                if (c->kind == Kind::Dialog)
                    c->dlgProc = nullptr;
            DestroyWindow(w);
        }
    Backend().classes.clear();
    Backend().queue.clear();
    SetCursor(ArrowCursor());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
