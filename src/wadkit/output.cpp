// The output list: the plan of the WAD to be built, mirrored line for line
// in the panel's output list control.
#include "../drelko.h"
#include "namemap.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

OutputResource *oroot = nullptr;

// Nodes by line index, and the lines of each name (upper case, as the
// same-name test compares) in a chain in line order, so that neither
// lookups nor the replace rule walk the whole list on every entry. Nodes
// are only ever appended and are all freed together, so a node's line
// index never changes.
static std::vector<OutputResource *> outputByLine;
struct NameChain {
    int first, last;
};
static NameMap<NameChain> linesByName;
static std::vector<int> nextSameName, prevSameName; // per line, or -1

// The name as the same-name test sees it, in one number: up to 8 bytes,
// ending at the first zero, letters in upper case.
static std::uint64_t NameKey(const char *name)
{
    std::uint64_t key = 0;
    for (int i = 0; i < 8 && name[i]; ++i) {
        char c = name[i];
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return key;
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
// the name's bytes as the list shows them, one character each.
static std::string OutputLine(const char *shownName, const char *path)
{
    std::size_t len = std::strlen(shownName);
    std::string line = BytesAsText(shownName, len);
    if (len < 8)
        line.append(8 - len, ' ');
    line += " -- ";
    line += path;
    return line;
}

void ReplaceOutputLine(int line, const char *shownName, WadIndex wadindex)
{
    char path[PATH_BUF];
    path[0] = 0; // stays empty if the registry has no such WAD
    GetWadNameByIndex(wadindex, path, sizeof path);
    std::string text = OutputLine(shownName, path);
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

int AddOutputResource(const Resource &r, WadIndex wadindex)
{
    std::uint64_t key = NameKey(r.name);
    if (const NameChain *same = linesByName.Find(key)) {
        int k = same->first;
        OutputResource *node = outputByLine[static_cast<std::size_t>(k)];
        SetOutputEntry(node, r, wadindex);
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
    std::string line = OutputLine(node->OrigName, path);
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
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
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_RESETCONTENT, 0, 0);
    ClearWadNames();
    ClearOutputRoot();
}
