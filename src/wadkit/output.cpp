// The output list: the plan of the WAD to be built, mirrored line for line
// in the panel's output list control.
#include "../drelko.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

OutputResource *oroot = nullptr;

// Nodes by line index, and line indexes by name (upper case, as the
// same-name test compares), so that neither lookups nor the replace rule
// walk the whole list on every entry. Nodes are only ever appended and are
// all freed together, so a node's line index never changes.
static std::vector<OutputResource *> outputByLine;
static std::map<std::string, std::set<int>> outputLinesByName;

static std::string NameKey(const char *name)
{
    std::string key;
    for (int i = 0; i < 8 && name[i]; ++i) {
        char c = name[i];
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

static std::string OutputLine(const char *shownName, const char *path)
{
    int len = std::snprintf(nullptr, 0, "%-8s -- %s", shownName, path);
    std::string line(static_cast<std::size_t>(len), '\0');
    std::snprintf(line.data(), line.size() + 1, "%-8s -- %s", shownName, path);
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
    std::string key = NameKey(r.name);
    auto same = outputLinesByName.find(key);
    if (same != outputLinesByName.end() && !same->second.empty()) {
        int k = *same->second.begin();
        OutputResource *node = outputByLine[static_cast<std::size_t>(k)];
        SetOutputEntry(node, r, wadindex);
        ReplaceOutputLine(k, node->OrigName, wadindex); // OrigName is now the name as a string
        return 1;
    }

    char path[PATH_BUF];
    path[0] = 0; // stays empty if the registry has no such WAD
    GetWadNameByIndex(wadindex, path, sizeof path);
    if (!RoomForOneMore(outputByLine))
        return 0;
    OutputResource *node = nullptr;
    try {
        outputLinesByName[key]; // make room now, so linking cannot fail halfway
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
    try {
        outputLinesByName[key].insert(k);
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
    std::string oldKey = NameKey(node->rsrc.name);
    std::string newKey = NameKey(rec.rsrc.name);
    node->newstart = rec.newstart;
    node->rsrc = rec.rsrc;
    std::memcpy(node->OrigName, rec.OrigName, sizeof node->OrigName);
    node->nameoffset = rec.nameoffset;
    if (oldKey != newKey) {
        outputLinesByName[oldKey].erase(index);
        outputLinesByName[newKey].insert(index);
    }
}

void ClearOutputRoot()
{
    FreeNodes(oroot);
    outputByLine.clear();
    outputByLine.shrink_to_fit();
    outputLinesByName.clear();
}

void ClearOutput()
{
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_RESETCONTENT, 0, 0);
    ClearWadNames();
    ClearOutputRoot();
}
