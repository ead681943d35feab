// The output list: the plan of the WAD to be built, mirrored line for line
// in the panel's output list control.
#include "../drelko.h"
#include "namemap.h"
#include "outputlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

OutputResource *oroot = nullptr;

// Nodes by line index, and the lines of each name (upper case, as the
// same-name test compares) in a chain in line order, so that neither
// lookups nor the replace rule walk the whole list on every entry. Transfer
// only appends; removing, inserting and moving lines (outputlist.h) relink
// the nodes and rebuild the chains.
static std::vector<OutputResource *> outputByLine;
struct NameChain {
    int first, last;
};
static NameMap<NameChain> linesByName;
static std::vector<int> nextSameName, prevSameName; // per line, or -1
static OutputListener *listener = nullptr;

void SetOutputListener(OutputListener *l) { listener = l; }

void NoteWadRegistered(WadIndex index)
{
    if (listener)
        listener->Registered(index);
}

static OutputRecord RecordOf(const OutputResource &node)
{
    OutputRecord rec{};
    rec.rsrc = node.rsrc;
    std::memcpy(rec.OrigName, node.OrigName, sizeof rec.OrigName);
    rec.nameoffset = node.nameoffset;
    return rec;
}

static void Unchain(std::uint64_t key, int line)
{
    NameChain *found = linesByName.Find(key);
    if (!found)
        return;
    NameChain &chain = *found;
    auto at = static_cast<std::size_t>(line);
    int prev = prevSameName[at], next = nextSameName[at];
    (prev >= 0 ? nextSameName[static_cast<std::size_t>(prev)] : chain.first) = next;
    (next >= 0 ? prevSameName[static_cast<std::size_t>(next)] : chain.last) = prev;
    if (chain.first < 0)
        linesByName.Erase(key);
}

// Links a line into its name's chain, in line order. Lines usually go to
// the end of it: appended, or renamed from the top of the list down.
static void Chain(std::uint64_t key, int line)
{
    auto at = static_cast<std::size_t>(line);
    auto [found, added] = linesByName.Insert(key, NameChain{line, line});
    prevSameName[at] = nextSameName[at] = -1;
    if (added)
        return;
    NameChain &chain = *found;
    int prev = chain.last;
    while (prev >= 0 && prev > line)
        prev = prevSameName[static_cast<std::size_t>(prev)];
    int next = prev >= 0 ? nextSameName[static_cast<std::size_t>(prev)] : chain.first;
    prevSameName[at] = prev;
    nextSameName[at] = next;
    (prev >= 0 ? nextSameName[static_cast<std::size_t>(prev)] : chain.first) = line;
    (next >= 0 ? prevSameName[static_cast<std::size_t>(next)] : chain.last) = line;
}

// "%-8s -- %s": the name left-aligned in 8 columns, " -- " and the path;
// the name's bytes as the list shows them, one character each. Made in one
// buffer kept from line to line (the list copies it): adding thousands of
// lines allocates nothing for their text.
static const std::string &OutputLine(const char *shownName, const char *path)
{
    static std::string line;
    std::size_t len = std::strlen(shownName);
    line.clear();
    AppendBytesAsText(&line, shownName, len);
    if (len < 8)
        line.append(8 - len, ' ');
    line.append(" -- ", 4);
    line.append(path);
    return line;
}

void ReplaceOutputLine(int line, const char *shownName, WadIndex wadindex)
{
    char path[PATH_BUF];
    path[0] = 0; // stays empty if the registry has no such WAD
    GetWadNameByIndex(wadindex, path, sizeof path);
    const std::string &text = OutputLine(shownName, path);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_DELETESTRING, static_cast<WPARAM>(line), 0);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_INSERTSTRING, static_cast<WPARAM>(line),
                       reinterpret_cast<LPARAM>(text.c_str()));
}

// The entry as put into the list by a Transfer.
static void SetOutputEntry(OutputResource *node, const Resource &r, WadIndex wadindex)
{
    node->rsrc = r;
    node->nameoffset = wadindex;
    CopyResourceName(node->OrigName, r.name);
}

void ReserveOutputLines(std::size_t more, WadIndex from)
{
    try {
        std::size_t lines = outputByLine.size() + more;
        outputByLine.reserve(lines);
        nextSameName.reserve(lines);
        prevSameName.reserve(lines);
        linesByName.Reserve(more);
    } catch (const std::bad_alloc &) {
        // Each line asks for its own room as it comes.
    }
    // And the list box's, a line being the name in 8 columns, " -- " and the path.
    char path[PATH_BUF];
    path[0] = 0;
    GetWadNameByIndex(from, path, sizeof path);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_INITSTORAGE, more,
                       static_cast<LPARAM>(more * (12 + std::strlen(path))));
}

int AddOutputResource(const Resource &r, WadIndex wadindex)
{
    std::uint64_t key = NameKey(r.name);
    if (const NameChain *same = linesByName.Find(key)) {
        int k = same->first;
        OutputResource *node = outputByLine[static_cast<std::size_t>(k)];
        OutputRecord before = RecordOf(*node);
        SetOutputEntry(node, r, wadindex);
        if (listener)
            listener->Replaced(static_cast<std::uint32_t>(k), before, RecordOf(*node));
        ReplaceOutputLine(k, node->OrigName, wadindex); // OrigName is now the name as a string
        return 1;
    }

    char path[PATH_BUF];
    path[0] = 0; // stays empty if the registry has no such WAD
    GetWadNameByIndex(wadindex, path, sizeof path);
    if (!RoomForOneMore(outputByLine) || !RoomForOneMore(nextSameName) || !RoomForOneMore(prevSameName))
        return 0;
    OutputResource *node = nullptr;
    try {
        linesByName.Reserve(1); // room now, so linking cannot fail halfway
        node = new OutputResource{};
    } catch (const std::bad_alloc &) {
        return 0;
    }
    SetOutputEntry(node, r, wadindex);
    int k = static_cast<int>(outputByLine.size());
    if (oroot)
        outputByLine.back()->next = node;
    else
        oroot = node;
    outputByLine.push_back(node);
    nextSameName.push_back(-1);
    prevSameName.push_back(-1);
    try {
        Chain(key, k);
    } catch (const std::bad_alloc &) {
        // The list still holds the node; only the fast replace lookup misses it.
    }
    const std::string &line = OutputLine(node->OrigName, path);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (listener)
        listener->Appended(static_cast<std::uint32_t>(k), RecordOf(*node));
    return 1;
}

void GetOutputResourceData(int index, OutputResource *rec)
{
    if (ReportIfEmpty(oroot, "GetOutputResourceData"))
        return;
    if (index >= 0 && static_cast<std::size_t>(index) < outputByLine.size())
        *rec = *outputByLine[static_cast<std::size_t>(index)];
}

void RenameOutputResource(const OutputResource &rec, int index)
{
    if (ReportIfEmpty(oroot, "RenameOutputResource"))
        return;
    if (index < 0 || static_cast<std::size_t>(index) >= outputByLine.size())
        return;
    OutputResource *node = outputByLine[static_cast<std::size_t>(index)];
    OutputRecord before = RecordOf(*node);
    std::uint64_t oldKey = NameKey(node->rsrc.name);
    std::uint64_t newKey = NameKey(rec.rsrc.name);
    node->newstart = rec.newstart;
    node->rsrc = rec.rsrc;
    std::memcpy(node->OrigName, rec.OrigName, sizeof node->OrigName);
    node->nameoffset = rec.nameoffset;
    if (oldKey != newKey) {
        Unchain(oldKey, index);
        try {
            Chain(newKey, index);
        } catch (const std::bad_alloc &) {
            // Only the fast replace lookup misses the line.
        }
    }
    if (listener)
        listener->Replaced(static_cast<std::uint32_t>(index), before, RecordOf(*node));
}

void ClearOutputRoot()
{
    FreeNodes(oroot);
    outputByLine.clear();
    outputByLine.shrink_to_fit();
    linesByName.Clear();
    nextSameName.clear();
    nextSameName.shrink_to_fit();
    prevSameName.clear();
    prevSameName.shrink_to_fit();
}

void ClearOutput()
{
    if (listener)
        listener->Clearing();
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_RESETCONTENT, 0, 0);
    ClearWadNames();
    ClearOutputRoot();
}

// ---- edits beyond the panel's commands (outputlist.h) ---------------------------

std::size_t OutputCount() { return outputByLine.size(); }

OutputRecord OutputRecordAt(std::size_t line) { return RecordOf(*outputByLine[line]); }

static void ShowLine(std::size_t line, bool append)
{
    const OutputResource &node = *outputByLine[line];
    char name[9];
    CopyResourceName(name, node.rsrc.name);
    if (!append) {
        ReplaceOutputLine(static_cast<int>(line), name, node.nameoffset);
        return;
    }
    char path[PATH_BUF];
    path[0] = 0;
    GetWadNameByIndex(node.nameoffset, path, sizeof path);
    const std::string &text = OutputLine(name, path);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The nodes' links and the name chains after lines moved, were inserted or
// were erased.
static void Relink()
{
    oroot = outputByLine.empty() ? nullptr : outputByLine.front();
    for (std::size_t i = 0; i < outputByLine.size(); ++i)
        outputByLine[i]->next = i + 1 < outputByLine.size() ? outputByLine[i + 1] : nullptr;
    linesByName.Clear();
    nextSameName.assign(outputByLine.size(), -1);
    prevSameName.assign(outputByLine.size(), -1);
    try {
        for (std::size_t i = 0; i < outputByLine.size(); ++i)
            Chain(NameKey(outputByLine[i]->rsrc.name), static_cast<int>(i));
    } catch (const std::bad_alloc &) {
        // Only the fast replace lookup misses the lines not chained.
    }
}

// Control 102 after lines from `first` on changed and the list went from
// `oldCount` lines to its length now: the changed lines replaced in place,
// lines appended or the last one deleted; a bigger shrink starts the
// control over, keeping the top line.
static void ShowFrom(std::size_t first, std::size_t last, std::size_t oldCount)
{
    std::size_t n = outputByLine.size();
    if (n + 1 < oldCount) {
        auto top = SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETTOPINDEX, 0, 0);
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_RESETCONTENT, 0, 0);
        for (std::size_t i = 0; i < n; ++i)
            ShowLine(i, true);
        if (n > 0)
            SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETTOPINDEX,
                               static_cast<WPARAM>(std::min<std::size_t>(static_cast<std::size_t>(top), n - 1)), 0);
        return;
    }
    if (n != oldCount)
        last = n; // every line from `first` moved
    for (std::size_t i = first; i < std::min({last + 1, n, oldCount}); ++i)
        ShowLine(i, false);
    if (n + 1 == oldCount)
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_DELETESTRING, static_cast<WPARAM>(n), 0);
    for (std::size_t i = oldCount; i < n; ++i)
        ShowLine(i, true);
}

void SetOutputRecord(std::size_t line, const OutputRecord &rec)
{
    OutputResource *node = outputByLine[line];
    std::uint64_t oldKey = NameKey(node->rsrc.name);
    node->rsrc = rec.rsrc;
    std::memcpy(node->OrigName, rec.OrigName, sizeof node->OrigName);
    node->nameoffset = rec.nameoffset;
    std::uint64_t newKey = NameKey(node->rsrc.name);
    if (oldKey != newKey) {
        Unchain(oldKey, static_cast<int>(line));
        try {
            Chain(newKey, static_cast<int>(line));
        } catch (const std::bad_alloc &) {
        }
    }
    ShowLine(line, false);
}

static void Select(const std::vector<std::uint32_t> &lines)
{
    for (std::uint32_t l : lines)
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, static_cast<LPARAM>(l));
}

bool InsertOutputRecords(const std::vector<std::uint32_t> &lines, const std::vector<OutputRecord> &recs)
{
    if (lines.empty())
        return true;
    std::size_t oldCount = outputByLine.size();
    std::vector<OutputResource *> merged, fresh;
    try {
        merged.reserve(oldCount + lines.size());
        fresh.reserve(lines.size());
        for (std::size_t j = 0; j < lines.size(); ++j)
            fresh.push_back(new OutputResource{});
    } catch (const std::bad_alloc &) {
        for (OutputResource *p : fresh)
            delete p;
        return false;
    }
    std::size_t old = 0;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        while (merged.size() < lines[j] && old < oldCount)
            merged.push_back(outputByLine[old++]);
        OutputResource *node = fresh[j];
        node->rsrc = recs[j].rsrc;
        std::memcpy(node->OrigName, recs[j].OrigName, sizeof node->OrigName);
        node->nameoffset = recs[j].nameoffset;
        merged.push_back(node);
    }
    while (old < oldCount)
        merged.push_back(outputByLine[old++]);
    outputByLine.swap(merged);
    Relink();
    ShowFrom(lines.front(), outputByLine.size() - 1, oldCount);
    Select(lines);
    return true;
}

void EraseOutputRecords(const std::vector<std::uint32_t> &lines, std::vector<OutputRecord> *taken)
{
    if (lines.empty())
        return;
    std::size_t oldCount = outputByLine.size();
    if (taken)
        taken->clear();
    std::size_t keep = 0, j = 0;
    for (std::size_t i = 0; i < oldCount; ++i) {
        if (j < lines.size() && lines[j] == i) {
            ++j;
            if (taken)
                taken->push_back(RecordOf(*outputByLine[i]));
            delete outputByLine[i];
            continue;
        }
        outputByLine[keep++] = outputByLine[i];
    }
    outputByLine.resize(keep);
    Relink();
    ShowFrom(lines.front(), oldCount, oldCount);
}

void MoveOutputRecords(const std::vector<std::uint32_t> &from, const std::vector<std::uint32_t> &to)
{
    if (from.empty() || from == to)
        return Select(to);
    std::size_t n = outputByLine.size();
    std::vector<OutputResource *> moved, rest, merged;
    moved.reserve(from.size());
    rest.reserve(n - from.size());
    merged.reserve(n);
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (j < from.size() && from[j] == i) {
            moved.push_back(outputByLine[i]);
            ++j;
        } else {
            rest.push_back(outputByLine[i]);
        }
    }
    std::size_t r = 0;
    j = 0;
    for (std::size_t i = 0; i < n; ++i)
        merged.push_back(j < to.size() && to[j] == i ? moved[j++] : rest[r++]);
    outputByLine.swap(merged);
    Relink();
    std::size_t first = std::min(from.front(), to.front());
    std::size_t last = std::max(from.back(), to.back());
    ShowFrom(first, last, n);
    Select(to);
}
