// The window's preview pane as the shell drives it: made beside the panel
// when the program has one (the window program does; the command line and
// the headless harnesses do not), shown and hidden by View > Preview, told
// of each WAD opened, and reading what a list line stands for through
// PaneEntryOf.
#pragma once

#include "../pane/pane.h"

typedef PreviewPane *(*PaneMaker)(HWND mainWindow, HWND panel, HWND inputList, HWND outputList, POINT panelMinimum,
                                   PaneLookup lookup);
// The window program gives CreatePreviewPane; with none given there is no pane.
void SetPreviewPaneMaker(PaneMaker make);

// After the panel is made: the pane beside it, shown.
void AttachPreviewPane();
// Before the window goes.
void DetachPreviewPane();
void TogglePreviewPane();
// False when hidden, or when there is no pane.
bool PreviewPaneShown();
// A WAD listed in the input list: its palette draws the pictures of WADs
// that have none.
void NotePaneWadOpened(const char *path);

// Line `line` of list `control`: an input line's entry in the WAD listed,
// an output line's entry in its source under its first name (a ReMapped
// marker is found as it was, with its map).
bool PaneEntryOf(int control, int line, PaneEntry *entry);
