// The output list line by line, for what edits it beyond Transfer, Rename,
// ReMap and Clear: removing, inserting and moving lines, and putting a line
// back as it was (undo). Every routine keeps the nodes, the line index, the
// same-name lookup and control 102 in step. A listener is told of the
// changes the panel's own commands make, so that they can be undone.
#pragma once

#include "../drelko.h"

#include <cstdint>
#include <string>
#include <vector>

// What an output line holds, without the build's offset and the link.
struct OutputRecord {
    Resource rsrc;
    char OrigName[10];
    WadIndex nameoffset;
};

// Told of each change to the output list and the registry made by
// AddOutputResource, RenameOutputResource, ClearOutput and AddWadName.
struct OutputListener {
    virtual ~OutputListener() = default;
    virtual void Replaced(std::uint32_t line, const OutputRecord &before, const OutputRecord &after) = 0;
    virtual void Appended(std::uint32_t line, const OutputRecord &rec) = 0;
    virtual void Clearing() = 0; // before ClearOutput empties the list and the registry
    virtual void Registered(WadIndex index) = 0;
};
void SetOutputListener(OutputListener *listener);
// For the registry: tells the listener of a new source.
void NoteWadRegistered(WadIndex index);

std::size_t OutputCount();
OutputRecord OutputRecordAt(std::size_t line);
// Line `line` holds `rec`, shown with its current name.
void SetOutputRecord(std::size_t line, const OutputRecord &rec);
// `lines` ascending: the positions the records take in the new list. False,
// with nothing changed, when memory runs out.
bool InsertOutputRecords(const std::vector<std::uint32_t> &lines, const std::vector<OutputRecord> &recs);
// `lines` ascending; their records go to `taken` (may be none).
void EraseOutputRecords(const std::vector<std::uint32_t> &lines, std::vector<OutputRecord> *taken);
// The lines at `from` (ascending) take the positions `to` (ascending, as
// many); the other lines keep their order. The moved lines end selected.
void MoveOutputRecords(const std::vector<std::uint32_t> &from, const std::vector<std::uint32_t> &to);

// The registry's paths from `first` on, and back: for undoing a Transfer
// or a Clear. Truncating closes the streams of the nodes it frees.
std::vector<std::string> WadNamesFrom(WadIndex first);
void TruncateWadNames(WadIndex count);
