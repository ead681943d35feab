// What is dropped on the main window: input lines on the output list (a
// Transfer), output lines within it (a move), and files from a file
// manager (a WAD opened in the input list, or a saved plan opened).
#pragma once

#include "../drelko.h"

// The Open command's work once a path is chosen: the next dialog starts in
// its folder, and the WAD is listed (winmain.cpp).
void OpenInputPath(const char *path);
// The first file decides: a saved plan is opened as Open Plan opens it,
// anything else is listed as a WAD.
void OpenDroppedFiles(HDROP drop);
// Lines of list `drop.source` dropped on the panel's list `target`.
void DropListLines(int target, const LISTDROP &drop);
