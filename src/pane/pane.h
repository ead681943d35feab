// The preview pane: beside the panel's lists, the entry under the keyboard
// cursor of whichever list has the focus, as the preview decoders see it.
// It lives on the Qt side of the window layer; this header is all the shell
// sees of it (no Qt here), and only the window program links it: the
// command line and the headless harnesses have no pane.
#pragma once

#include "../platform/win.h"

#include <cstdint>
#include <string>

// What a list line stands for: an entry of a WAD file.
struct PaneEntry {
    std::string wad;   // the file it is read from
    std::string name;  // its name there
    std::string shown; // its name in the list (renamed or ReMapped)
    std::int64_t start = -1, length = -1; // which of several of that name
    bool operator==(const PaneEntry &) const = default;
};

// What line `line` of the list with control number `control` stands for;
// false for none.
typedef bool (*PaneLookup)(int control, int line, PaneEntry *entry);

class PreviewPane {
public:
    virtual ~PreviewPane() = default;
    virtual void SetShown(bool shown) = 0;
    virtual bool Shown() const = 0;
    // A WAD opened: its palette, if it has one, draws the pictures of WADs
    // that have none.
    virtual void WadOpened(const std::string &path) = 0;
};

// Puts a pane beside `panel` in `mainWindow`, following the list boxes
// `inputList` and `outputList`. The panel keeps at least `panelMinimum`
// pixels; the window grows to make room when the pane is shown. Deleting
// the pane gives the panel the whole client area again.
PreviewPane *CreatePreviewPane(HWND mainWindow, HWND panel, HWND inputList, HWND outputList, POINT panelMinimum,
                               PaneLookup lookup);
