// The window's preview pane as the shell drives it (see preview_pane.h).
#include "preview_pane.h"

#include "../drelko.h"
#include "panel_layout.h"

#include <climits>
#include <cstring>

static PaneMaker paneMaker = nullptr;
static PreviewPane *pane = nullptr;

void SetPreviewPaneMaker(PaneMaker make) { paneMaker = make; }

void AttachPreviewPane()
{
    // Returns without making a pane when no maker was given, when one already exists (so a second
    // call makes no duplicate), or before the main window and its panel are made.
    if (!paneMaker || pane || !Main || !MCHandle)
        return;
    pane = paneMaker(Main, MCHandle, GetDlgItem(MCHandle, IDC_INPUT_LIST), GetDlgItem(MCHandle, IDC_OUTPUT_LIST),
                     PanelBaseSize(), &PaneEntryOf);
    if (pane)
        pane->SetShown(true);
}

void DetachPreviewPane()
{
    // Deleting null does nothing, so detaching twice or without a pane is harmless; nulling it
    // lets Toggle and Shown see that there is no pane.
    delete pane;
    pane = nullptr;
}

void TogglePreviewPane()
{
    if (pane)
        pane->SetShown(!pane->Shown());
}

bool PreviewPaneShown() { return pane && pane->Shown(); }

void NotePaneWadOpened(const char *path)
{
    if (pane)
        pane->WadOpened(path);
}

// An 8-byte name field as a string: up to its first zero.
static std::string NameOf(const char *field)
{
    // strnlen stops at 8, so an eight-letter name with no zero still ends at the field's edge:
    // "THINGS\0\0" gives "THINGS", "TEXTURE1" gives all eight.
    return std::string(field, strnlen(field, 8));
}

bool PaneEntryOf(int control, int line, PaneEntry *entry)
{
    // Only lines from 0 to the list's count minus one stand for an entry.
    if (!MCHandle || line < 0 || line >= static_cast<int>(SendDlgItemMessage(MCHandle, control, LB_GETCOUNT, 0, 0)))
        return false;
    if (control == IDC_INPUT_LIST) {
        if (!iroot || !LastWad[0])
            return false;
        Resource r{};
        r.start = INT32_MIN; // stays so when the list has no such line
        GetInputResourceData(line, &r);
        if (r.start == INT32_MIN)
            return false;
        *entry = PaneEntry{LastWad, NameOf(r.name), NameOf(r.name), r.start, r.length};
        return true;
    }
    if (control == IDC_OUTPUT_LIST) {
        // An output line needs both the output list and the table of WAD names that its index
        // points into.
        if (!oroot || !wroot)
            return false;
        OutputResource rec{};
        rec.rsrc.start = INT32_MIN;
        GetOutputResourceData(line, &rec);
        if (rec.rsrc.start == INT32_MIN)
            return false;
        char path[PATH_BUF];
        path[0] = 0;
        GetWadNameByIndex(rec.nameoffset, path, sizeof path);
        // An index the name table does not know leaves the path empty, and the line stands for
        // nothing.
        if (!path[0])
            return false;
        *entry = PaneEntry{path, NameOf(rec.OrigName), NameOf(rec.rsrc.name), rec.rsrc.start, rec.rsrc.length};
        return true;
    }
    return false;
}
