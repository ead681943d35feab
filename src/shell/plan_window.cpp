// The plan as a document in the window: the File menu's Open Plan, Save
// Plan and Save Plan As, the Edit menu's Undo, Redo, Remove and moves, the
// title with the plan's name, the question before unsaved changes are
// dropped, and the recovery journal with its offer to restore.
#include "../drelko.h"
#include "../plan/edit.h"
#include "../plan/history.h"
#include "../plan/journal.h"
#include "../plan/planfile.h"
#include "plan_window.h"

#include <cstring>
#include <string>

namespace {

// Holds an absolute path after a save or an open. The title and the save question show only the
// part after the last '/'.
std::string planPath; // empty: Untitled
// The file dialog writes the chosen path here. It is first filled with the current plan's path as
// the suggested name.
char planFile[PATH_BUF];

std::string OutputName() { return GetDlgItemString(MCHandle, IDC_OUTPUT_NAME); }

// Returns false when the dialog is cancelled, leaving path unchanged.
bool AskForPlanFile(bool saving, std::string *path)
{
    // The filter is pairs of description and pattern separated by NULs; the literal's own closing
    // NUL ends the list.
    char filter[128] = {};
    static const char filterText[] = "Drelko Plans\0*.plan\0All Files\0*\0";
    std::memcpy(filter, filterText, sizeof filterText);
    std::string start = planPath.empty() ? std::string() : planPath;
    std::snprintf(planFile, sizeof planFile, "%s", start.c_str());
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Main;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = planFile;
    ofn.nMaxFile = sizeof planFile;
    ofn.lpstrInitialDir = DefWadPath;
    ofn.lpstrTitle = saving ? "Save Plan As" : "Open Plan";
    // Saving asks before overwriting a file, and opening needs a file that exists.
    ofn.Flags = saving ? OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn.lpstrDefExt = "plan";
    if (!(saving ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn)))
        return false;
    *path = planFile;
    return true;
}

// Writes the output list as plan text for path. The plan's path, its saved mark, the journal and
// the title change only on success, so a failed save leaves the plan modified.
bool SaveAs(const std::string &path)
{
    std::string why;
    WaitCursor();
    bool ok = SavePlanBytes(path, WritePlanText(PlanFromOutput(OutputName()), path), &why);
    NormCursor();
    if (!ok) {
        AbortMsg(why.c_str());
        return false;
    }
    planPath = AbsolutePath(path);
    MarkPlanSaved();
    JournalPlanSaved(planPath);
    UpdatePlanTitle();
    return true;
}

// An untitled plan asks for a path first, as Save Plan As does.
bool Save()
{
    if (planPath.empty())
        return SaveAsAsked();
    return SaveAs(planPath);
}

} // namespace

bool SaveAsAsked()
{
    std::string path;
    return AskForPlanFile(true, &path) && SaveAs(path);
}

void UpdatePlanTitle()
{
    // Does nothing until the main window exists.
    if (!Main)
        return;
    // Every command that may change the plan ends here: the output name
    // typed since goes into the journal with it.
    JournalOutputName(OutputName());
    std::string name = planPath.empty() ? "Untitled" : planPath.substr(planPath.rfind('/') + 1);
    std::string title = "Drelko - " + name + (PlanModified() ? " *" : "");
    if (GetWindowString(Main) != title)
        SetWindowText(Main, title.c_str());
}

// Returns true when the plan may be replaced: it is unchanged, it was saved now, or its changes
// were discarded. Cancel or a failed save returns false.
bool ConfirmDiscardPlan()
{
    if (!PlanModified())
        return true;
    std::string name = planPath.empty() ? "Untitled" : planPath.substr(planPath.rfind('/') + 1);
    std::string text = "Save changes to the plan " + name + "?";
    switch (MessageBox(Main, text.c_str(), "Drelko", MB_SAVEDISCARDCANCEL | MB_ICONEXCLAMATION)) {
    case IDYES:
        return Save();
    case IDNO:
        return true;
    default:
        return false;
    }
}

bool OpenPlanFile(const std::string &path)
{
    std::string text, why;
    PlanDocument doc;
    // A failure in reading or parsing is reported and leaves the current plan as it was.
    if (!ReadPlanBytes(path, &text, &why) || !ReadPlanText(text, path, &doc, &why)) {
        AbortMsg(why.c_str());
        return false;
    }
    WaitCursor();
    ResolvedPlan resolved = ResolvePlan(doc);
    NormCursor();
    // Lists each source that changed; Cancel keeps the current plan.
    if (!resolved.problems.empty()) {
        std::string list = "The plan's sources have changed:\n";
        for (const std::string &p : resolved.problems)
            list += "\n" + p;
        list += "\n\nOpen the plan without these entries?";
        if (MessageBox(Main, list.c_str(), "Drelko", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return false;
    }
    WaitCursor();
    bool ok = OpenResolvedPlan(resolved);
    NormCursor();
    if (!ok)
        AbortMsg("Out of Memory!");
    planPath = AbsolutePath(path);
    if (!doc.output.empty())
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, doc.output.c_str());
    // What was read is the file as it stands, unless entries were left out.
    if (resolved.problems.empty() && ok) {
        MarkPlanSaved();
        JournalPlanSaved(planPath);
    }
    UpdatePlanTitle();
    return ok;
}

// Every command ends in UpdatePlanTitle, so the title's mark and the journaled output name follow
// each edit.
void PlanMenuCommand(int id)
{
    switch (id) {
    case CM_OPEN_PLAN: {
        std::string path;
        if (ConfirmDiscardPlan() && AskForPlanFile(false, &path))
            OpenPlanFile(path);
        break;
    }
    case CM_SAVE_PLAN:
        Save();
        break;
    case CM_SAVE_PLAN_AS:
        SaveAsAsked();
        break;
    case CM_UNDO:
        UndoPlan();
        break;
    case CM_REDO:
        RedoPlan();
        break;
    case CM_REMOVE:
        RemoveOutput();
        break;
    case CM_DELETE_KEY:
        // The Delete key removes output lines only while the output list has the focus.
        if (MCHandle && GetFocus() == GetDlgItem(MCHandle, IDC_OUTPUT_LIST))
            RemoveOutput();
        break;
    case CM_MOVE_UP:
        MoveOutputUp();
        break;
    case CM_MOVE_DOWN:
        MoveOutputDown();
        break;
    default:
        break;
    }
    UpdatePlanTitle();
}

// Starts the journal, then offers each orphan journal in turn. A declined journal is discarded,
// and the first one restored ends the loop.
void StartPlanDocument()
{
    planPath.clear();
    std::string why;
    if (!StartPlanJournal(&why))
        AbortMsg(why.c_str());
    for (const OrphanJournal &orphan : FindOrphanJournals()) {
        std::string name = orphan.planPath.empty() ? "Untitled" : orphan.planPath;
        std::string text = "Drelko ended without saving the plan " + name + ".\n\nRestore its unsaved changes?";
        if (MessageBox(Main, text.c_str(), "Drelko", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            DiscardOrphanJournal(orphan);
            continue;
        }
        std::string restoredPath, outputName;
        if (!RestoreOrphanJournal(orphan, &restoredPath, &outputName, &why)) {
            AbortMsg(why.c_str());
            continue;
        }
        planPath = restoredPath;
        if (!outputName.empty())
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, outputName.c_str());
        break; // one plan at a time; others wait for the next start
    }
    UpdatePlanTitle();
}

void EndPlanDocument() { StopPlanJournal(); }
