// The headless back end's window record: windows and dialogs as plain
// records, list boxes as a LineStore (vectors of lines with their
// selection). Private to src/platform/headless.
#pragma once

#include "../linestore.h"
#include "../win.h"

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

enum class Kind { Window, Dialog, ListBox, Edit, Static, Button, Shade, StatusBar, Progress };

struct WindowRec {
    Kind kind = Kind::Window;
    WindowProcPtr wndProc = nullptr;
    DialogProcPtr dlgProc = nullptr;
    HWND parent = nullptr;
    int id = 0;
    std::uint32_t style = 0;
    std::string text; // caption, or the control's text
    bool visible = false;
    bool modal = false;
    bool ended = false;
    int result = 0;
    RECT rect{0, 0, 0, 0};
    std::vector<HWND> children;
    std::unique_ptr<LineStore> lines; // list boxes
    std::vector<std::string> parts;   // status bars
    int low = 0, high = 100, pos = 0; // progress bars
    bool enabled = true;
};
