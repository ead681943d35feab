// The plan's undo history: every change to the output list is one step,
// undone and redone as often as asked. A step holds only what it changed
// (the lines it replaced, inserted, erased or moved, and the registry's
// paths it added or dropped), never a copy of the whole list.
#pragma once

#include "../wadkit/outputlist.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlanOp {
    enum Kind : std::uint8_t { Set = 1, Insert = 2, Erase = 3, Move = 4 };
    Kind kind = Set;
    std::vector<std::uint32_t> lines;   // ascending but for Set; Move: the lines moved
    std::vector<std::uint32_t> to;      // Move: where they went
    std::vector<OutputRecord> before;   // Set, Erase
    std::vector<OutputRecord> after;    // Set, Insert
};

struct PlanStep {
    std::vector<PlanOp> ops;
    // The registry: its first `regKeep` paths stay; after them the step
    // found `regBefore` and left `regAfter`.
    WadIndex regKeep = 0;
    std::vector<std::string> regBefore, regAfter;
    std::size_t Bytes() const;
};

// Told of every step taken, undone or redone (the recovery journal).
struct PlanHistoryObserver {
    virtual ~PlanHistoryObserver() = default;
    virtual void StepTaken(const PlanStep &step) = 0;
    virtual void StepUndone() = 0;
    virtual void StepRedone() = 0;
};

// Starts recording the output list's changes, with no step to undo; the
// plan counts as saved. Detach stops recording.
void AttachPlanHistory();
void DetachPlanHistory();
void SetPlanHistoryObserver(PlanHistoryObserver *observer);

// A command's changes between Begin and End are one step. Changes made
// outside a pair each make a step of their own.
void BeginPlanStep();
void EndPlanStep();
// Adds an op to the open step (edits this module's listener cannot see).
void RecordPlanOp(PlanOp op);

bool CanUndoPlan();
bool CanRedoPlan();
bool UndoPlan(); // false when there is nothing to undo
bool RedoPlan();
// A step as the journal read it back: applied and recorded, without telling the observer.
bool ReplayPlanStep(const PlanStep &step);

// Whether the plan differs from what was last saved (or, never saved,
// from the empty plan).
bool PlanModified();
void MarkPlanSaved();
// Saved state unknown, as after a restore from the journal.
void MarkPlanUnsaved();

// Counts every change to the output list the history has seen: a step
// taken, undone, redone or replayed, or the history attached afresh. Views
// of the list compare it to refresh only after a change.
std::uint64_t PlanRevision();

std::size_t PlanUndoSteps();
std::size_t PlanRedoSteps();
std::size_t PlanHistoryBytes(); // memory the steps hold
