// Editing the output list beyond the panel's buttons: Remove, Move Up,
// Move Down and moving lines to where they are dropped. Each is one step of
// the undo history; registry indexes stay as they are, so every remaining
// entry keeps its source.
#pragma once

#include <vector>

// The selected output lines leave the list. "No Entries Selected" when none.
void RemoveOutput();
// The selected output lines move one line up or down, keeping their order;
// a line already at the edge stays, and so do those it holds back.
void MoveOutputUp();
void MoveOutputDown();
// These lines (any order) move together, in their order, to stand before
// line `dropBefore` of the list as it is (the line count: at the end).
void MoveOutputLines(std::vector<int> lines, int dropBefore);
