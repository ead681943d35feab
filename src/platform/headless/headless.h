// What the headless back end's files share: windows and dialogs as plain
// records, list boxes as vectors of lines with their selection. Private to
// src/platform/headless.
#pragma once

#include "../win.h"

#include <cstdint>
#include <string>
#include <vector>

enum class Kind { Window, Dialog, ListBox, Edit, Static, Button, Shade };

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
    // List boxes.
    std::vector<std::string> lines;
    std::vector<char> selected; // one flag per line
    int top = 0;
};

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
