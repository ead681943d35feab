// The recovery journal: each step of the plan's history, each undo and
// redo, and each save, appended as it happens to a file of this run under
// $XDG_STATE_HOME/drelko/ (~/.local/state/drelko/ by default), locked while
// the run lasts. A run that ends cleanly removes it; the journal of a run
// that was killed is found by the next one, which can replay it into the
// same list, history and undo position.
#pragma once

#include <string>
#include <vector>

// The folder journals go in.
std::string JournalFolder();
// Starts this run's journal and tells it every step from now on. False,
// with the reason, when it cannot be written; the program runs on without.
bool StartPlanJournal(std::string *why);
// Ends it: a clean exit removes the file.
void StopPlanJournal();
// The plan was saved as `path` (empty: the plan was given no name).
void JournalPlanSaved(const std::string &path);
// The output WAD's name as the panel holds it; journaled when it changed.
void JournalOutputName(const std::string &name);

struct OrphanJournal {
    std::string file;      // the journal
    std::string planPath;  // the plan's file, or empty: Untitled
    std::size_t steps = 0; // at its undo position
    bool modified = false; // unsaved changes at the end
};
// Journals of runs that ended without a clean exit (no run holds them).
// Those with nothing unsaved are removed on the way.
std::vector<OrphanJournal> FindOrphanJournals();
// Replays a journal into the (empty) plan and this run's journal, giving
// the plan's file and the output name it last held; then removes it. False,
// with the reason, when it cannot be read; what was read up to a damaged
// record is kept.
bool RestoreOrphanJournal(const OrphanJournal &orphan, std::string *planPath, std::string *outputName,
                          std::string *why);
void DiscardOrphanJournal(const OrphanJournal &orphan);
