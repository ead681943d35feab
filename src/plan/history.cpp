// The plan's undo history: steps recorded from the output list's listener
// and the edit commands, and applied back and forth through outputlist.h.
#include "history.h"

#include <algorithm>
#include <utility>

namespace {

std::vector<PlanStep> undoSteps, redoSteps;
PlanStep open;
int depth = 0;
bool attached = false;
// The registry's length as the history knows it at its position; nodes
// past it (a Transfer with nothing selected) join the next step.
WadIndex recordedRegistry = 0;
bool clearedInStep = false;
// The open step's ops since its last Clear or recorded op: one Insert (the
// lines appended, contiguous at the end) ahead of one Set (the lines
// replaced), however the panel's command interleaved them. Appends touch
// no existing line and replaces change no line's place, so redoing the
// appends first and then the replaces, and undoing in reverse, gives the
// same list: a step is undone in one pass over the list, never one pass
// per line.
std::ptrdiff_t runInsert = -1, runSet = -1;

void EndRun() { runInsert = runSet = -1; }
// Steps from the start to the saved state, or none reachable.
constexpr std::size_t kUnreachable = static_cast<std::size_t>(-1);
std::size_t savedAt = 0;
PlanHistoryObserver *observer = nullptr;
std::uint64_t revision = 0;

void OpenStep()
{
    open = PlanStep{};
    open.regKeep = recordedRegistry;
    clearedInStep = false;
    EndRun();
}

void CloseStep()
{
    open.regAfter = WadNamesFrom(open.regKeep);
    if (open.ops.empty()) {
        // Nothing in the list changed: a registration alone joins the next step.
        open = PlanStep{};
        return;
    }
    recordedRegistry = static_cast<WadIndex>(open.regKeep + open.regAfter.size());
    if (savedAt != kUnreachable && savedAt > undoSteps.size())
        savedAt = kUnreachable;
    redoSteps.clear();
    undoSteps.push_back(std::move(open));
    open = PlanStep{};
    ++revision;
    if (observer)
        observer->StepTaken(undoSteps.back());
}

// Opens a step for a change made outside Begin and End; the caller closes it.
bool OpenImplicit()
{
    if (depth > 0)
        return false;
    OpenStep();
    return true;
}

struct Recorder : OutputListener {
    void Replaced(std::uint32_t line, const OutputRecord &before, const OutputRecord &after) override
    {
        bool implicit = OpenImplicit();
        if (runSet < 0) {
            runSet = static_cast<std::ptrdiff_t>(open.ops.size());
            open.ops.push_back(PlanOp{PlanOp::Set, {}, {}, {}, {}});
        }
        PlanOp &op = open.ops[static_cast<std::size_t>(runSet)];
        op.lines.push_back(line);
        op.before.push_back(before);
        op.after.push_back(after);
        if (implicit)
            CloseStep();
    }
    void Appended(std::uint32_t line, const OutputRecord &rec) override
    {
        bool implicit = OpenImplicit();
        if (runInsert >= 0 && open.ops[static_cast<std::size_t>(runInsert)].lines.back() + 1 != line)
            EndRun(); // not at the end of the run's lines: cannot happen from the panel, kept apart
        if (runInsert < 0) {
            // Ahead of the run's replaces, which touched only lines before it.
            runInsert = runSet >= 0 ? runSet : static_cast<std::ptrdiff_t>(open.ops.size());
            open.ops.insert(open.ops.begin() + runInsert, PlanOp{PlanOp::Insert, {}, {}, {}, {}});
            if (runSet >= 0)
                ++runSet;
        }
        PlanOp &op = open.ops[static_cast<std::size_t>(runInsert)];
        op.lines.push_back(line);
        op.after.push_back(rec);
        if (implicit)
            CloseStep();
    }
    void Clearing() override
    {
        bool implicit = OpenImplicit();
        EndRun();
        PlanOp op{PlanOp::Erase, {}, {}, {}, {}};
        std::size_t n = OutputCount();
        op.lines.reserve(n);
        op.before.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            op.lines.push_back(static_cast<std::uint32_t>(i));
            op.before.push_back(OutputRecordAt(i));
        }
        if (!clearedInStep) {
            // The registry as the step found it: what it kept, and what came before the clear.
            std::vector<std::string> all = WadNamesFrom(0);
            all.resize(std::min<std::size_t>(all.size(), open.regKeep));
            open.regBefore = std::move(all);
            open.regKeep = 0;
            clearedInStep = true;
        }
        // A Clear of an empty list that still empties the registry is a step too.
        if (!op.lines.empty() || !open.regBefore.empty())
            open.ops.push_back(std::move(op));
        if (implicit)
            CloseStep();
    }
    void Registered(WadIndex) override {}
};
Recorder recorder;

void SetRegistry(WadIndex keep, const std::vector<std::string> &tail)
{
    TruncateWadNames(keep);
    for (const std::string &path : tail)
        AddWadName(path.c_str());
}

void Forward(const PlanOp &op)
{
    switch (op.kind) {
    case PlanOp::Set:
        for (std::size_t i = 0; i < op.lines.size(); ++i)
            SetOutputRecord(op.lines[i], op.after[i]);
        break;
    case PlanOp::Insert:
        InsertOutputRecords(op.lines, op.after);
        break;
    case PlanOp::Erase:
        EraseOutputRecords(op.lines, nullptr);
        break;
    case PlanOp::Move:
        MoveOutputRecords(op.lines, op.to);
        break;
    }
}

void Backward(const PlanOp &op)
{
    switch (op.kind) {
    case PlanOp::Set:
        for (std::size_t i = op.lines.size(); i-- > 0;)
            SetOutputRecord(op.lines[i], op.before[i]);
        break;
    case PlanOp::Insert:
        EraseOutputRecords(op.lines, nullptr);
        break;
    case PlanOp::Erase:
        InsertOutputRecords(op.lines, op.before);
        break;
    case PlanOp::Move:
        MoveOutputRecords(op.to, op.lines);
        break;
    }
}

// Applies without the listener hearing it as a new change.
template <class Body> void Quietly(Body body)
{
    SetOutputListener(nullptr);
    body();
    if (attached)
        SetOutputListener(&recorder);
}

void Redo(const PlanStep &step)
{
    Quietly([&] {
        // Lines show their source's path: the registry comes first.
        SetRegistry(step.regKeep, step.regAfter);
        for (const PlanOp &op : step.ops)
            Forward(op);
    });
    recordedRegistry = static_cast<WadIndex>(step.regKeep + step.regAfter.size());
    ++revision;
}

} // namespace

std::size_t PlanStep::Bytes() const
{
    std::size_t bytes = sizeof *this + ops.capacity() * sizeof(PlanOp);
    for (const PlanOp &op : ops)
        bytes += (op.lines.capacity() + op.to.capacity()) * sizeof(std::uint32_t) +
                 (op.before.capacity() + op.after.capacity()) * sizeof(OutputRecord);
    for (const auto *paths : {&regBefore, &regAfter})
        for (const std::string &p : *paths)
            bytes += sizeof(std::string) + p.capacity();
    return bytes;
}

void AttachPlanHistory()
{
    undoSteps.clear();
    undoSteps.shrink_to_fit();
    redoSteps.clear();
    redoSteps.shrink_to_fit();
    open = PlanStep{};
    depth = 0;
    recordedRegistry = static_cast<WadIndex>(WadNameCount());
    savedAt = 0;
    attached = true;
    ++revision;
    SetOutputListener(&recorder);
}

void DetachPlanHistory()
{
    attached = false;
    SetOutputListener(nullptr);
}

void SetPlanHistoryObserver(PlanHistoryObserver *o) { observer = o; }

void BeginPlanStep()
{
    if (depth++ == 0)
        OpenStep();
}

void EndPlanStep()
{
    if (depth > 0 && --depth == 0)
        CloseStep();
}

void RecordPlanOp(PlanOp op)
{
    bool implicit = OpenImplicit();
    EndRun();
    open.ops.push_back(std::move(op));
    if (implicit)
        CloseStep();
}

bool CanUndoPlan() { return !undoSteps.empty(); }
bool CanRedoPlan() { return !redoSteps.empty(); }

bool UndoPlan()
{
    if (undoSteps.empty() || depth > 0)
        return false;
    PlanStep step = std::move(undoSteps.back());
    undoSteps.pop_back();
    Quietly([&] {
        SetRegistry(step.regKeep, step.regBefore);
        for (std::size_t i = step.ops.size(); i-- > 0;)
            Backward(step.ops[i]);
    });
    recordedRegistry = static_cast<WadIndex>(step.regKeep + step.regBefore.size());
    ++revision;
    redoSteps.push_back(std::move(step));
    if (observer)
        observer->StepUndone();
    return true;
}

bool RedoPlan()
{
    if (redoSteps.empty() || depth > 0)
        return false;
    PlanStep step = std::move(redoSteps.back());
    redoSteps.pop_back();
    Redo(step);
    undoSteps.push_back(std::move(step));
    if (observer)
        observer->StepRedone();
    return true;
}

bool ReplayPlanStep(const PlanStep &step)
{
    if (depth > 0)
        return false;
    Redo(step);
    redoSteps.clear();
    undoSteps.push_back(step);
    if (savedAt != kUnreachable && savedAt >= undoSteps.size())
        savedAt = kUnreachable;
    return true;
}

bool PlanModified() { return savedAt != undoSteps.size(); }
void MarkPlanSaved() { savedAt = undoSteps.size(); }
void MarkPlanUnsaved() { savedAt = kUnreachable; }

std::uint64_t PlanRevision() { return revision; }

std::size_t PlanUndoSteps() { return undoSteps.size(); }
std::size_t PlanRedoSteps() { return redoSteps.size(); }

std::size_t PlanHistoryBytes()
{
    std::size_t bytes = 0;
    for (const auto *steps : {&undoSteps, &redoSteps})
        for (const PlanStep &s : *steps)
            bytes += s.Bytes();
    return bytes;
}
