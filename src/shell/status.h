// The main window's status bar: the open WAD and its entries, the output
// list and the size of the file it would build, and the last build's result.
#pragma once

#include "../platform/win.h"

#include <cstdint>
#include <string>

enum : int { IDC_STATUSBAR = 120 };
enum : WPARAM { STATUS_INPUT = 0, STATUS_OUTPUT = 1, STATUS_BUILD = 2 };

// Called from the main window's WM_CREATE.
void CreateStatusBar(HWND main);
// After an Open: the WAD's file name and how many entries its list shows.
void ShowInputStatus();
// After the output list changed: its entries and the size of the file.
void ShowOutputStatus();
// After any command that may have changed the plan (a panel command, an
// Edit or File menu command, a drop, a restore): the output part, when the
// plan's history saw a change since it was last shown.
void ShowPlanStatus();
// Whether the output part works out the size of the file the output list
// would build, which takes a build's whole expansion: not for the command
// line, which shows no status bar.
void SizeOutputInStatus(bool on);
// After a build: what it wrote, or that it failed or was cancelled.
void ShowBuildStatus();
// 109624 as "109,624".
std::string GroupedNumber(std::uint64_t n);
