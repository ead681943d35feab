// Qt-side access to the window layer, for the layer itself and for tests that
// click real widgets. The program's own code never includes this.
#pragma once

#include "../win.h"

class QListView;
class QWidget;

// The widget that stands for a window: the control itself, or a dialog's or
// window's client area.
QWidget *WidgetOf(HWND hwnd);
// The top-level widget of a window (the frame with caption and menu).
QWidget *FrameOf(HWND hwnd);
// The window a widget stands for, or none.
HWND WindowOf(QWidget *widget);
// A list box's view, with every change the program made so far shown in it.
QListView *ListViewOf(HWND hwnd);
