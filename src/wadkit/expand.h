// The build's expansion: the output list's entries in order (each
// namespace's members in one marker pair), each map's data brought along
// after its marker. One routine for the builder and for
// the size the status bar gives, so that the two always agree. Private to
// src/wadkit.
#pragma once

#include "../drelko.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Expansion {
    enum class Fault { None, NegativeEntry, UnterminatedMap, Refused };
    Fault fault = Fault::None;
    std::string faultName;       // the entry or map it concerns
    std::uint32_t entries = 0;   // all the entries written
    std::uint64_t dataBytes = 0; // and their data
    // Entries renamed away from a map name: each one's name and its map's
    // first name (its map data are not written).
    std::vector<std::pair<std::string, std::string>> leftBehind;
    std::string glLeftOut;     // the first map whose GL nodes cannot be named
    std::string namespaceNote; // what the namespaces' arrangement moved or left out
};

// Takes each entry the build writes: the entry as written, its source, and
// its name in its source when that is not r's own; `added` for a namespace
// marker the build adds, from no source. False stops the expansion (the
// taker has said why).
using TakeEntry = std::function<bool(const Resource &r, WadIndex source, const char *from, bool added)>;

// Expands the output list's n entries; false at the first fault, which
// `x->fault` names. Says nothing: the caller tells the user, or not.
bool ExpandOutputList(int n, const TakeEntry &take, Expansion *x);
