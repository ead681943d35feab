// A list box's lines and selection, answering the list box messages the
// same way for every back end. The lines' bytes live in one arena; a line
// deleted and then inserted again at the same index, as the program
// replaces a line, becomes one change in place, so replacing many lines
// costs what the changed lines cost, not the list's length each time. A
// back end that shows the list watches the changes through an Observer.
#pragma once

#include "win.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LineStore {
public:
    struct Observer {
        virtual ~Observer() = default;
        virtual void LinesAppended(int first, int last) = 0;
        virtual void LineReplaced(int row) = 0;
        virtual void LineRemoved(int row) = 0;
        virtual void LinesReset() = 0;
        virtual void SelectionChanged(int first, int last, bool selected) = 0;
        virtual int TopIndex() = 0;
        virtual void SetTopIndex(int row) = 0;
        // The line the keyboard is on.
        virtual int CaretIndex() = 0;
        virtual void SetCaretIndex(int row) = 0;
    };

    explicit LineStore(Observer *observer = nullptr) : observer_(observer) {}

    // One list box message (LB_ADDSTRING … LB_GETCARETINDEX, LB_INITSTORAGE).
    LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam);

    // For the view, in the rows it has been told of (a pending deletion is
    // told only once it is real): what it shows, and the selection a person
    // changed.
    int RowCount() const { return static_cast<int>(lines_.size()); }
    std::string_view Line(int row) const
    {
        const Span &s = lines_[static_cast<std::size_t>(row)];
        return std::string_view(bytes_.data() + s.offset, s.length);
    }
    bool Selected(int row) const { return selected_[static_cast<std::size_t>(row)] != 0; }
    // The line's tag (LB_SETTAG), shown beside it; empty for none.
    std::string_view Tag(int row) const
    {
        auto i = static_cast<std::size_t>(row);
        return i < tags_.size() && tags_[i] ? std::string_view(tagNames_[tags_[i] - 1u]) : std::string_view();
    }
    void SelectFromView(int first, int last, bool selected);

private:
    struct Span {
        std::size_t offset;
        std::uint32_t length;
    };
    Span Store(const char *text);
    LRESULT MakeRoom(std::size_t lines, std::size_t bytes);
    void Settle();
    void SetRange(int first, int last, bool selected);

    Observer *observer_;
    std::string bytes_;         // every line's bytes, and those of replaced lines until compacted
    std::size_t liveBytes_ = 0; // of which still shown
    std::vector<Span> lines_;
    std::vector<unsigned char> selected_;
    int selectedCount_ = 0;
    int pendingDelete_ = -1; // a deleted line kept until we know whether it is replaced
    int top_ = 0;            // without an observer
    int caret_ = 0;          // without an observer
    // Tags, kept only once a line has one: each line's is 0 (none) or one
    // more than its index among the few distinct tags.
    std::vector<std::string> tagNames_;
    std::vector<std::uint8_t> tags_;
};
