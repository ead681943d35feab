// Remove and the moves on the output list, each one step of the history.
#include "edit.h"

#include "history.h"

#include <algorithm>

namespace {

// Returns the selected output lines, or none if the query fails, with any index outside the list
// dropped.
std::vector<std::uint32_t> Selected()
{
    std::vector<int> lines;
    std::vector<std::uint32_t> out;
    if (!GetSelectedLines(IDC_OUTPUT_LIST, &lines))
        return out;
    for (int l : lines)
        if (l >= 0 && static_cast<std::size_t>(l) < OutputCount())
            out.push_back(static_cast<std::uint32_t>(l));
    return out;
}

// When from equals to, no history step is recorded. Otherwise the move and its op form one step,
// which undo reverses by moving to back to from.
void Move(const std::vector<std::uint32_t> &from, const std::vector<std::uint32_t> &to)
{
    if (from.empty())
        return;
    if (from == to) {
        MoveOutputRecords(from, to); // nothing moves; the lines stay selected
        return;
    }
    BeginPlanStep();
    MoveOutputRecords(from, to);
    RecordPlanOp(PlanOp{PlanOp::Move, from, to, {}, {}});
    EndPlanStep();
}

} // namespace

void RemoveOutput()
{
    std::vector<std::uint32_t> lines = Selected();
    if (lines.empty())
        return;
    PlanOp op{PlanOp::Erase, lines, {}, {}, {}};
    BeginPlanStep();
    // EraseOutputRecords fills op.before with the erased records, so undo can insert them again.
    EraseOutputRecords(lines, &op.before);
    RecordPlanOp(std::move(op));
    EndPlanStep();
}

void MoveOutputUp()
{
    std::vector<std::uint32_t> from = Selected(), to(from.size());
    long next = 0; // the first line still free
    for (std::size_t j = 0; j < from.size(); ++j) {
        long want = std::max<long>(static_cast<long>(from[j]) - 1, next);
        to[j] = static_cast<std::uint32_t>(want);
        next = want + 1;
    }
    Move(from, to);
}

void MoveOutputDown()
{
    std::vector<std::uint32_t> from = Selected(), to(from.size());
    long limit = static_cast<long>(OutputCount()) - 1; // the last line still free
    // The lines are walked from last to first against the last free line. With 5 lines and 2 and 4
    // selected, 4 stays and 2 becomes 3.
    for (std::size_t j = from.size(); j-- > 0;) {
        long want = std::min<long>(static_cast<long>(from[j]) + 1, limit);
        to[j] = static_cast<std::uint32_t>(want);
        limit = want - 1;
    }
    Move(from, to);
}

void MoveOutputLines(std::vector<int> lines, int dropBefore)
{
    // Lines are sorted, duplicates are dropped, lines outside the list are skipped and the drop
    // point is clamped to 0..n.
    auto n = static_cast<long>(OutputCount());
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<std::uint32_t> from, to;
    long drop = std::clamp<long>(dropBefore, 0, n);
    long above = 0;
    for (int l : lines) {
        if (l < 0 || l >= n)
            continue;
        from.push_back(static_cast<std::uint32_t>(l));
        if (l < drop)
            ++above;
    }
    for (std::size_t j = 0; j < from.size(); ++j)
        to.push_back(static_cast<std::uint32_t>(drop - above + static_cast<long>(j)));
    Move(from, to);
}
