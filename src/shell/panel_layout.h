// The panel on a resizable window: its controls as the template places
// them at the smallest size, and where each goes when the window grows.
#pragma once

#include "../platform/win.h"

// Remembers the panel's controls at the template's size (call before the
// panel is first resized).
void RememberPanelLayout(HWND panel);
// The template's size of the panel, in pixels.
POINT PanelBaseSize();
// Places the panel's controls for a panel of width by height pixels: the
// lists take the extra height and share the extra width, the output list
// more; the controls above them keep their rows.
void LayoutPanel(HWND panel, int width, int height);
