// The input list: one WAD's directory, map-data entries left out, mirrored
// line for line in the panel's input list control.
#include "../drelko.h"
#include "mapgroups.h"
#include "namespaces.h"

#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <vector>

InputResource *iroot = nullptr;

// Appends go to the tail and lookups by line index go straight to the node;
// the chain from iroot stays the list's order.
static InputResource *inputTail = nullptr;
static std::vector<InputResource *> inputByLine;

int AddInputResource(const Resource &r)
{
    if (!RoomForOneMore(inputByLine))
        return 0;
    auto *node = new (std::nothrow) InputResource{};
    if (!node)
        return 0;
    node->rsrc = r;
    if (inputTail)
        inputTail->next = node;
    else
        iroot = node;
    inputTail = node;
    inputByLine.push_back(node);
    return 1;
}

void GetInputResourceData(int index, Resource *r)
{
    if (ReportIfEmpty(iroot, "GetInputResourceData"))
        return;
    if (index < 0 || static_cast<std::size_t>(index) >= inputByLine.size())
        return;
    *r = inputByLine[static_cast<std::size_t>(index)]->rsrc;
}

void ClearInputRoot()
{
    FreeNodes(iroot);
    inputTail = nullptr;
    inputByLine.clear();
    inputByLine.shrink_to_fit();
}

int FindFirstEntry(Resource *r, std::FILE *file)
{
    return SeekToDirectory(file) && ReadResource(file, r);
}

// Appends an entry and its line, tagged with its namespace, if any.
// Returns 0 when memory runs out.
static int ListInputEntry(const Resource &r, Namespace ns)
{
    if (!AddInputResource(r))
        return 0;
    char name[9] = {};
    std::memcpy(name, r.name, 8);
    // The name's bytes as the list shows them, one character each.
    std::string line = BytesAsText(name, std::strlen(name));
    auto at = SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (ns != Namespace::None && at >= 0)
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETTAG, static_cast<WPARAM>(at),
                           reinterpret_cast<LPARAM>(NamesOf(ns).tag));
    return 1;
}

ListingEnd ListDirectory(std::FILE *file, const std::function<bool(const Resource &)> &take)
{
    // Only the count matters here, and a file too short for a header has no
    // directory either, which FindFirstEntry reports.
    WadHead wh{};
    ReadWadHead(file, &wh);
    SeekTo(file, 0);
    auto n = static_cast<std::uint32_t>(wh.NumEntries);

    Resource r;
    if (!FindFirstEntry(&r, file))
        return ListingEnd::NoDirectory;
    if (!take(r))
        return ListingEnd::Stopped;
    // The records after the first, without map-data entries and without
    // the rest of maps' groups (Hexen scripts, UDMF maps, GL nodes).
    MapGroupScanner groups(fileno(file), nullptr);
    std::deque<Resource> ready;
    groups.Feed(r, &ready);
    ready.clear(); // the first record is listed whatever it is
    // A namespace's member is never map data, whatever its name.
    NamespaceScanner spaces;
    spaces.Feed(r.name);
    bool ended = false;
    auto nextListed = [&](Resource *out) {
        for (;;) {
            while (!ready.empty()) {
                *out = ready.front();
                ready.pop_front();
                if (spaces.Feed(out->name) != Namespace::None || !IsMapData(out->name))
                    return true;
            }
            if (ended)
                return false;
            Resource next;
            if (ReadResource(file, &next)) {
                groups.Feed(next, &ready);
            } else {
                ended = true;
                groups.Finish(&ready);
            }
        }
    };
    for (std::uint32_t c = 0; c < n - 1; ++c) {
        if (!nextListed(&r))
            break;
        if (!take(r))
            return ListingEnd::Stopped;
    }
    return ListingEnd::Done;
}

bool ListWadFile(const char *path, const std::function<bool(const Resource &)> &take)
{
    std::string why;
    std::FILE *file = OpenSourceWad(path, &why);
    if (!file) {
        AbortMsgAbout("Unable to open input file!", std::string(path) + ": " + why);
        return false;
    }
    ListingEnd end = ListDirectory(file, take);
    std::fclose(file);
    if (end == ListingEnd::NoDirectory)
        AbortMsgAbout("Can't find WAD Directory!", path);
    else if (end == ListingEnd::Stopped)
        AbortMsg("Out of Memory!");
    return end == ListingEnd::Done;
}

void ReadInputResourceFile(const char *path)
{
    ClearInputRoot();
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_RESETCONTENT, 0, 0);
    // Each listed entry's namespace, for its tag: the entries left out are
    // never a namespace's markers.
    NamespaceScanner spaces;
    ListWadFile(path, [&](const Resource &r) { return ListInputEntry(r, spaces.Feed(r.name)) != 0; });
}
