// The source registry: the WAD paths output entries draw their data from,
// each with the read stream a build keeps open during its copy phase.
#include "../drelko.h"
#include "outputlist.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// The head of the singly linked list of registered WADs, in the order they were added; null while
// none is registered.
WadNameSet *wroot = nullptr;

// Index lookups go straight to the node; the chain from wroot keeps the order.
static std::vector<WadNameSet *> wadByIndex;

std::size_t WadNameCount() { return wadByIndex.size(); }

// Returns the new entry's index, or 0 for an empty path or a failed allocation. Since 0 is also
// the first valid index, callers compare WadNameCount before and after the call. The path is
// copied with strdup and later released with free.
WadIndex AddWadName(const char *path)
{
    if (!path || !*path)
        return 0;
    if (!RoomForOneMore(wadByIndex))
        return 0;
    auto *node = new (std::nothrow) WadNameSet{};
    if (!node)
        return 0;
    node->name = strdup(path);
    if (!node->name) {
        delete node;
        return 0;
    }
    // The new node is linked after the current last node, so the chain from wroot and wadByIndex
    // stay in the same order.
    if (wroot)
        wadByIndex.back()->next = node;
    else
        wroot = node;
    wadByIndex.push_back(node);
    auto index = static_cast<WadIndex>(wadByIndex.size() - 1);
    NoteWadRegistered(index);
    return index;
}

static WadNameSet *WadNode(WadIndex index)
{
    return index < wadByIndex.size() ? wadByIndex[index] : nullptr;
}

void GetWadNameByIndex(WadIndex index, char *dst, std::size_t dstSize)
{
    if (ReportIfEmpty(wroot, "GetWadNameByIndex"))
        return;
    // Copies at most dstSize-1 bytes and always ends the string when dstSize is above 0. An
    // unknown index leaves dst unchanged.
    if (WadNode(index) && dstSize > 0) {
        std::size_t len = std::strlen(WadNode(index)->name);
        if (len >= dstSize)
            len = dstSize - 1;
        std::memcpy(dst, WadNode(index)->name, len);
        dst[len] = 0;
    }
}

std::FILE *GetWadFileHandle(WadIndex index)
{
    if (ReportIfEmpty(wroot, "GetWadFileHandle"))
        return nullptr;
    return WadNode(index) ? WadNode(index)->fo : nullptr;
}

void SetWadFileHandle(WadIndex index, std::FILE *handle)
{
    if (ReportIfEmpty(wroot, "SetWadFileHandle"))
        return;
    if (WadNode(index))
        WadNode(index)->fo = handle;
}

// Closes the streams but keeps the names, so every index stays valid for a later build.
void CloseWadFiles()
{
    if (ReportIfEmpty(wroot, "CloseWadFiles"))
        return;
    for (WadNameSet *p = wroot; p; p = p->next)
        if (p->fo) {
            std::fclose(p->fo);
            p->fo = nullptr;
        }
}

void ClearWadNames()
{
    // A stream left open would hold its file for the rest of the run.
    for (WadNameSet *p = wroot; p;) {
        WadNameSet *next = p->next;
        if (p->fo)
            std::fclose(p->fo);
        std::free(p->name);
        delete p;
        p = next;
    }
    wroot = nullptr;
    wadByIndex.clear();
    wadByIndex.shrink_to_fit();
}

std::vector<std::string> WadNamesFrom(WadIndex first)
{
    std::vector<std::string> names;
    for (std::size_t i = first; i < wadByIndex.size(); ++i)
        names.emplace_back(wadByIndex[i]->name);
    return names;
}

void TruncateWadNames(WadIndex count)
{
    // A count at or past the current size leaves everything as it is. Otherwise every node from
    // count on is freed, and the chain is cut after the new last node.
    if (count >= wadByIndex.size())
        return;
    for (std::size_t i = count; i < wadByIndex.size(); ++i) {
        WadNameSet *p = wadByIndex[i];
        if (p->fo)
            std::fclose(p->fo);
        std::free(p->name);
        delete p;
    }
    wadByIndex.resize(count);
    if (count == 0)
        wroot = nullptr;
    else
        wadByIndex.back()->next = nullptr;
}
