// The list box messages on a LineStore: what the program relies on from a
// list box, for every back end.
#include "linestore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

// Appends a line's bytes to the arena. When more than half the arena is
// replaced lines, the live ones move together first.
LineStore::Span LineStore::Store(const char *text)
{
    // The text must be a NUL-terminated string; only its len bytes go into the arena, without the
    // terminator, since each Span carries its own length.
    std::size_t len = std::strlen(text);
    // Compaction runs only when the arena is over 4096 bytes and its dead bytes outnumber the live
    // ones. Example: 10000 bytes with 4000 live leaves 6000 dead, so it compacts; a 4000-byte
    // arena never compacts, however much of it is dead.
    if (bytes_.size() > 4096 && bytes_.size() - liveBytes_ > liveBytes_) {
        std::string compact;
        // Reserved for the live bytes plus the line about to be appended.
        compact.reserve(liveBytes_ + len);
        // Lines are copied in row order, so after compaction each line's bytes follow the previous
        // row's and every Span is rewritten to its new offset.
        for (Span &s : lines_) {
            std::size_t at = compact.size();
            compact.append(bytes_, s.offset, s.length);
            s.offset = at;
        }
        // The old arena, with its dead bytes, is released when compact goes out of scope.
        bytes_.swap(compact);
    }
    // The new line always starts at the arena's current end; its length is narrowed to 32 bits to
    // fit Span.
    Span s{bytes_.size(), static_cast<std::uint32_t>(len)};
    bytes_.append(text, len);
    // Callers that drop a line subtract its length themselves; Store only ever adds.
    liveBytes_ += len;
    return s;
}

// A deletion not followed by an insertion at the same index is a real one.
void LineStore::Settle()
{
    // -1 means no deletion is pending.
    if (pendingDelete_ < 0)
        return;
    auto i = static_cast<std::size_t>(pendingDelete_);
    // Cleared before the observer is told, so a call back into Message from the observer does not
    // settle the same line twice.
    pendingDelete_ = -1;
    // Each flag is 0 or 1, so the count drops only if the removed line was selected.
    selectedCount_ -= selected_[i];
    // The line's bytes stay in the arena as dead bytes until a later Store compacts it.
    liveBytes_ -= lines_[i].length;
    lines_.erase(lines_.begin() + static_cast<long>(i));
    selected_.erase(selected_.begin() + static_cast<long>(i));
    // tags_ stays empty until some line gets a tag, so it is touched only when it exists.
    if (i < tags_.size())
        tags_.erase(tags_.begin() + static_cast<long>(i));
    // The observer hears of the removal only after the vectors have shrunk, so RowCount and Line
    // already agree with the view.
    if (observer_)
        observer_->LineRemoved(static_cast<int>(i));
}

// first and last are inclusive and must already lie within the rows. The count moves by the change
// in each flag: selecting an unselected line adds 1, deselecting a selected one subtracts 1, and
// repeating a state adds 0. The observer is told once for the whole range.
void LineStore::SetRange(int first, int last, bool selected)
{
    for (int i = first; i <= last; ++i) {
        unsigned char &flag = selected_[static_cast<std::size_t>(i)];
        selectedCount_ += (selected ? 1 : 0) - flag;
        flag = selected ? 1 : 0;
    }
    if (observer_)
        observer_->SelectionChanged(first, last, selected);
}

// Same bookkeeping as SetRange, but the observer is not called back: the change came from the
// view, which already shows it.
void LineStore::SelectFromView(int first, int last, bool selected)
{
    for (int i = first; i <= last; ++i) {
        unsigned char &flag = selected_[static_cast<std::size_t>(i)];
        selectedCount_ += (selected ? 1 : 0) - flag;
        flag = selected ? 1 : 0;
    }
}

// Room made at once for lines about to be added, so that thousands of
// lines are not copied again each time their arrays grow.
LRESULT LineStore::MakeRoom(std::size_t lines, std::size_t bytes)
{
    // reserve throws bad_alloc when memory runs out and length_error past the container's maximum
    // size; both become LB_ERRSPACE, and any reservation made before the throw stays.
    try {
        bytes_.reserve(bytes_.size() + bytes);
        lines_.reserve(lines_.size() + lines);
        selected_.reserve(selected_.size() + lines);
    } catch (const std::bad_alloc &) {
        return LB_ERRSPACE;
    } catch (const std::length_error &) {
        return LB_ERRSPACE;
    }
    // The result is how many lines fit before the line array must grow again.
    return static_cast<LRESULT>(lines_.capacity());
}

// Every message except LB_INITSTORAGE and a re-insertion at the pending index first settles a
// pending deletion, so nothing reads or changes the list while a deleted line still sits in it.
LRESULT LineStore::Message(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Before a pending deletion is settled: it does not part a line's
    // deletion from its insertion again.
    if (msg == LB_INITSTORAGE)
        return MakeRoom(static_cast<std::size_t>(wParam), static_cast<std::size_t>(lParam));
    // The one case that keeps a deletion pending: the same line inserted again.
    if (msg == LB_INSERTSTRING && pendingDelete_ >= 0 && static_cast<int>(wParam) == pendingDelete_) {
        // Replacing in place: the row keeps its index, so the observer gets one LineReplaced
        // instead of a removal followed by a reset.
        auto i = static_cast<std::size_t>(pendingDelete_);
        pendingDelete_ = -1;
        // The old text counts as dead from here, so Store's compaction test already counts its
        // bytes as replaced.
        liveBytes_ -= lines_[i].length;
        lines_[i] = Store(reinterpret_cast<const char *>(lParam));
        if (i < tags_.size())
            tags_[i] = 0; // a new line: no tag yet
        // An inserted line starts unselected, so a replaced line that was selected loses its
        // selection and the observer is told of it.
        if (selected_[i]) {
            selected_[i] = 0;
            --selectedCount_;
            if (observer_)
                observer_->SelectionChanged(static_cast<int>(i), static_cast<int>(i), false);
        }
        if (observer_)
            observer_->LineReplaced(static_cast<int>(i));
        return static_cast<LRESULT>(i);
    }
    Settle();
    // count is taken after Settle, so a deletion settled here no longer counts. valid accepts
    // indices 0 to count-1: with 3 lines, index 3 gives LB_ERR.
    auto count = static_cast<int>(lines_.size());
    auto valid = [count](WPARAM index) { return index < static_cast<WPARAM>(count); };
    switch (msg) {
    // The new line's index is the old count, which is also what is returned; tags_ grows only if
    // tags are kept, so it stays as long as lines_.
    case LB_ADDSTRING:
        lines_.push_back(Store(reinterpret_cast<const char *>(lParam)));
        selected_.push_back(0);
        if (!tags_.empty())
            tags_.push_back(0);
        if (observer_)
            observer_->LinesAppended(count, count);
        return count;
    case LB_INSERTSTRING: {
        int i = static_cast<int>(wParam);
        // Any index outside 0..count appends instead of failing.
        if (i < 0 || i > count)
            i = count;
        // Reusing LB_ADDSTRING gives the observer a cheap LinesAppended; nothing is pending any
        // more, so its Settle does nothing.
        if (i == count)
            return Message(LB_ADDSTRING, 0, lParam);
        // In the middle: the program never does this but by replacing a line
        // (above); supported whole for other callers.
        lines_.insert(lines_.begin() + i, Store(reinterpret_cast<const char *>(lParam)));
        selected_.insert(selected_.begin() + i, 0);
        if (!tags_.empty())
            tags_.insert(tags_.begin() + i, 0);
        // A mid-list insertion shifts every later row, so the observer rebuilds from scratch.
        if (observer_)
            observer_->LinesReset();
        return i;
    }
    case LB_DELETESTRING:
        if (!valid(wParam))
            return LB_ERR;
        // Nothing is removed yet: the line stays until a message other than a re-insertion at this
        // index arrives. The result is the count as if the deletion were done: deleting from 5
        // lines returns 4.
        pendingDelete_ = static_cast<int>(wParam);
        return count - 1;
    case LB_RESETCONTENT:
        lines_.clear();
        // shrink_to_fit releases the memory of a large list rather than keeping it for the next
        // one; tagNames_ is cleared too, so tag ids start again at 1.
        lines_.shrink_to_fit();
        bytes_.clear();
        bytes_.shrink_to_fit();
        liveBytes_ = 0;
        selected_.clear();
        selected_.shrink_to_fit();
        selectedCount_ = 0;
        tags_.clear();
        tags_.shrink_to_fit();
        tagNames_.clear();
        top_ = 0;
        if (observer_)
            observer_->LinesReset();
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETSELCOUNT:
        // Kept up to date by every change, so no scan is needed.
        return selectedCount_;
    case LB_GETSELITEMS: {
        auto cap = static_cast<int>(wParam);
        int *out = reinterpret_cast<int *>(lParam);
        int n = 0;
        // Fills out with up to cap selected indices in ascending order; out must hold cap ints,
        // and the scan stops once all selected lines are found.
        for (int i = 0; i < count && n < cap && n < selectedCount_; ++i)
            if (selected_[static_cast<std::size_t>(i)])
                out[n++] = i;
        return n;
    }
    case LB_SETSEL:
        // The index comes in lParam and wParam is the selection state; a negative index is
        // refused.
        if (lParam < 0 || !valid(static_cast<WPARAM>(lParam)))
            return LB_ERR;
        SetRange(static_cast<int>(lParam), static_cast<int>(lParam), wParam != 0);
        return 0;
    case LB_SELITEMRANGE: {
        // The range is packed as two 32-bit halves: first in the low half, last in the high one.
        // Example: (7 << 32) | 2 selects rows 2 to 7.
        auto packed = static_cast<std::uint64_t>(lParam);
        int first = static_cast<int>(static_cast<std::uint32_t>(packed));
        int last = static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
        if (count == 0)
            return 0;
        // A reversed range is swapped, then clamped to the rows: with 5 lines, -3..10 becomes
        // 0..4.
        if (first > last)
            std::swap(first, last);
        first = std::max(first, 0);
        last = std::min(last, count - 1);
        // A range wholly past the end, such as 8..9 with 5 lines, clamps to 8..4 and is skipped.
        if (first <= last)
            SetRange(first, last, wParam != 0);
        return 0;
    }
    case LB_SETTOPINDEX:
        if (!valid(wParam))
            return LB_ERR;
        // With an observer the view owns the scroll position; top_ is only kept without one.
        if (observer_)
            observer_->SetTopIndex(static_cast<int>(wParam));
        else
            top_ = static_cast<int>(wParam);
        return 0;
    case LB_GETTOPINDEX:
        // An empty list reports row 0.
        if (count == 0)
            return 0;
        return observer_ ? observer_->TopIndex() : top_;
    case LB_SETCARETINDEX:
        if (!valid(wParam))
            return LB_ERR;
        if (observer_)
            observer_->SetCaretIndex(static_cast<int>(wParam));
        else
            caret_ = static_cast<int>(wParam);
        return 0;
    case LB_GETCARETINDEX:
        if (count == 0)
            return 0;
        // caret_ does not follow removals, so it is clamped to the last row: a caret of 9 with 4
        // lines reports 3.
        return observer_ ? observer_->CaretIndex() : std::min(caret_, count - 1);
    case LB_GETSEL:
        if (!valid(wParam))
            return LB_ERR;
        return selected_[wParam];
    // lParam here points to a std::string, not a char buffer; the result is the line's length in
    // bytes.
    case LB_GETTEXT:
        if (!valid(wParam))
            return LB_ERR;
        *reinterpret_cast<std::string *>(lParam) = Line(static_cast<int>(wParam));
        return static_cast<LRESULT>(lines_[wParam].length);
    case LB_SETTAG: {
        if (!valid(wParam))
            return LB_ERR;
        // A null or empty tag clears the line's tag, with id 0.
        std::string tag = lParam ? reinterpret_cast<const char *>(lParam) : "";
        std::uint8_t id = 0;
        if (!tag.empty()) {
            // Tag names are interned: a line stores one more than its name's position. The first
            // distinct name gets id 1, a second gets 2, and the first name again reuses 1.
            auto it = std::find(tagNames_.begin(), tagNames_.end(), tag);
            if (it == tagNames_.end()) {
                // Ids are 8-bit and 0 means none, so there is room for 255 distinct names; the
                // 256th is refused.
                if (tagNames_.size() == 255)
                    return LB_ERRSPACE;
                it = tagNames_.insert(tagNames_.end(), tag);
            }
            id = static_cast<std::uint8_t>(it - tagNames_.begin() + 1);
        }
        // The tag array is created, zero-filled to the row count, only when a real tag is first
        // set; clearing a tag before that leaves it empty.
        if (tags_.empty() && id)
            tags_.assign(lines_.size(), 0);
        if (wParam < tags_.size())
            tags_[wParam] = id;
        // The tag is shown beside the line, so its row is redrawn.
        if (observer_)
            observer_->LineReplaced(static_cast<int>(wParam));
        return 0;
    }
    case LB_GETTAG:
        if (!valid(wParam))
            return LB_ERR;
        *reinterpret_cast<std::string *>(lParam) = Tag(static_cast<int>(wParam));
        // Returns the tag's length in bytes, 0 when the line has none.
        return static_cast<LRESULT>(Tag(static_cast<int>(wParam)).size());
    case LB_GETTEXTLEN:
        if (!valid(wParam))
            return LB_ERR;
        return static_cast<LRESULT>(lines_[wParam].length);
    // Messages not handled here answer 0.
    default:
        return 0;
    }
}
