// Drops on the main window: each does what its command does, so a drop is
// undone, refused or reported exactly as the command would be.
#include "drops.h"

#include "../plan/edit.h"
#include "../plan/history.h"
#include "../plan/planfile.h"
#include "plan_window.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Whether the file begins as a saved plan does (its format line).
bool LooksLikePlan(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char head[64] = {};
    std::size_t got = std::fread(head, 1, sizeof head - 1, f);
    std::fclose(f);
    return IsVersionedPlan(std::string(head, got));
}

} // namespace

void OpenDroppedFiles(HDROP drop)
{
    UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    if (count == 0)
        return;
    UINT length = DragQueryFile(drop, 0, nullptr, 0);
    std::string path(length, '\0');
    DragQueryFile(drop, 0, path.data(), length + 1);
    if (LooksLikePlan(path)) {
        if (ConfirmDiscardPlan())
            OpenPlanFile(path);
        UpdatePlanTitle();
        return;
    }
    if (path.size() >= PATH_BUF) {
        AbortMsgAbout("Unable to open input file!", path + ": the path is too long");
        return;
    }
    WaitCursor();
    OpenInputPath(path.c_str());
    NormCursor();
}

void DropListLines(int target, const LISTDROP &drop)
{
    if (target != IDC_OUTPUT_LIST)
        return;
    if (drop.source == IDC_INPUT_LIST) {
        // The lines dragged are the input list's selection: Transfer them.
        SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
        return;
    }
    if (drop.source == IDC_OUTPUT_LIST) {
        std::vector<int> lines;
        if (GetSelectedLines(IDC_OUTPUT_LIST, &lines))
            MoveOutputLines(lines, drop.dropBefore);
        UpdatePlanTitle();
    }
}
