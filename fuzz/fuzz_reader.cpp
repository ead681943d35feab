// Fuzz target: a file's bytes in, the input list out, through the real
// reader and the panel's list control.
#include "harness.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzHarness &h = FuzzHarness::Get();
    std::string path = h.dir + "/in.wad";
    WriteWholeFile(path, data, size);
    h.messages.clear();

    ReadInputResourceFile(path.c_str());

    auto lines = static_cast<std::size_t>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
    std::size_t nodes = 0;
    for (InputResource *p = iroot; p; p = p->next, ++nodes) {
        std::string line;
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETTEXT, nodes, reinterpret_cast<LPARAM>(&line));
        char name[9];
        CopyResourceName(name, p->rsrc.name);
        // Each byte of the name shown as one character, and back again.
        if (line != BytesAsText(name, std::strlen(name)) || BytesFromText(line) != name)
            FuzzFail("line differs from its entry", line);
    }
    if (nodes != lines)
        FuzzFail("lines and nodes out of step");
    if (lines > size / RESOURCE_SIZE + 1)
        FuzzFail("more entries listed than the file can hold");
    if (lines == 0 && h.messages != std::vector<std::string>{"Can't find WAD Directory!"})
        FuzzFail("empty list without the message");
    if (lines > 0 && !h.messages.empty())
        FuzzFail("a message for a listed file", h.messages[0]);

    ClearInputRoot();
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_RESETCONTENT, 0, 0);
    std::remove(path.c_str());
    return 0;
}
