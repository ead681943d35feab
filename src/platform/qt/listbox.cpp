// The Qt back end's list boxes: the list box messages on a LineStore, shown
// by a list view through a model. A command's appends, replacements and
// selection changes reach the view (and through it the accessibility bus)
// when the event loop next runs, or before the view is asked anything, as
// one notification of each kind.
#include "listbox.h"

#include "qtwin.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

static QString LineText(std::string_view line)
{
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

LineModel::LineModel(QListView *view) : QAbstractListModel(view), view_(view) {}

int LineModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shown_; }

Qt::ItemFlags LineModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QVariant LineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= store_.RowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return ShownText(index.row());
    case Qt::AccessibleTextRole:
        return LineText(store_.Line(index.row()));
    case Qt::SizeHintRole: {
        // Every line is as wide as the widest, so the view scrolls sideways
        // to the end of any line.
        QFontMetrics fm(view_->font());
        return QSize(std::max(widest_, 1) + fm.averageCharWidth() * 2, fm.height() + 2);
    }
    default:
        return QVariant();
    }
}

// What the view shows of a line: its text, and its tag, if any, after the
// name's eight columns. The line's text (LB_GETTEXT, the accessible name)
// stays without it.
QString LineModel::ShownText(int row) const
{
    QString text = LineText(store_.Line(row));
    std::string_view tag = store_.Tag(row);
    if (tag.empty())
        return text;
    return text.leftJustified(8) + QStringLiteral("  ") + LineText(tag);
}

int LineModel::LineWidth(int row) const
{
    return view_->fontMetrics().horizontalAdvance(ShownText(row));
}

void LineModel::QueueSync()
{
    if (syncQueued_)
        return;
    syncQueued_ = true;
    QTimer::singleShot(0, this, [this] { Sync(); });
}

void LineModel::Sync()
{
    syncQueued_ = false;
    bool wider = false;
    // Only a line longer in bytes than any measured can be the widest, up
    // to the few pixels the margin covers.
    auto measure = [&](int row) {
        if (store_.Line(row).size() <= measuredBytes_)
            return;
        measuredBytes_ = store_.Line(row).size();
        int w = LineWidth(row);
        if (w > widest_) {
            widest_ = w;
            wider = true;
        }
    };
    if (shown_ < store_.RowCount()) {
        int first = shown_;
        for (int r = first; r < store_.RowCount(); ++r)
            measure(r);
        beginInsertRows(QModelIndex(), first, store_.RowCount() - 1);
        shown_ = store_.RowCount();
        endInsertRows();
    }
    if (changedFirst_ >= 0) {
        for (int r = changedFirst_; r <= changedLast_; ++r)
            measure(r);
        emit dataChanged(index(changedFirst_), index(changedLast_), {Qt::DisplayRole, Qt::AccessibleTextRole});
        changedFirst_ = changedLast_ = -1;
    }
    if (wider && shown_ > 0) {
        emit dataChanged(index(0), index(0), {Qt::SizeHintRole});
        view_->doItemsLayout();
    }
    // Runs of changes in one state go to the view as one selection each.
    QItemSelectionModel *sm = view_->selectionModel();
    std::size_t i = 0;
    while (i < selectionOps_.size()) {
        QItemSelection batch;
        bool state = selectionOps_[i].selected;
        for (; i < selectionOps_.size() && selectionOps_[i].selected == state; ++i)
            batch.append(QItemSelectionRange(index(selectionOps_[i].first), index(selectionOps_[i].last)));
        applyingSelection_ = true;
        sm->select(batch, state ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
        applyingSelection_ = false;
    }
    selectionOps_.clear();
}

void LineModel::LinesAppended(int, int) { QueueSync(); }

void LineModel::LineReplaced(int row)
{
    if (row >= shown_)
        return; // not yet shown: it goes out with the appended rows
    changedFirst_ = changedFirst_ < 0 ? row : std::min(changedFirst_, row);
    changedLast_ = std::max(changedLast_, row);
    QueueSync();
}

// A line removed from the middle, or the whole list changed: the view starts
// over from the store, which the program does only on Clear and Open.
void LineModel::ResetView()
{
    beginResetModel();
    shown_ = store_.RowCount();
    changedFirst_ = changedLast_ = -1;
    selectionOps_.clear();
    widest_ = 0;
    measuredBytes_ = 0;
    for (int r = 0; r < shown_; ++r)
        if (store_.Line(r).size() > measuredBytes_) {
            measuredBytes_ = store_.Line(r).size();
            widest_ = std::max(widest_, LineWidth(r));
        }
    endResetModel();
    QItemSelection all;
    for (int r = 0; r < shown_; ++r) {
        if (!store_.Selected(r))
            continue;
        int last = r;
        while (last + 1 < shown_ && store_.Selected(last + 1))
            ++last;
        all.append(QItemSelectionRange(index(r), index(last)));
        r = last;
    }
    if (!all.isEmpty()) {
        applyingSelection_ = true;
        view_->selectionModel()->select(all, QItemSelectionModel::Select);
        applyingSelection_ = false;
    }
}

void LineModel::LineRemoved(int) { ResetView(); }

void LineModel::LinesReset() { ResetView(); }

void LineModel::SelectionChanged(int first, int last, bool selected)
{
    if (!selectionOps_.empty()) {
        SelectionOp &prev = selectionOps_.back();
        if (prev.selected == selected && first <= prev.last + 1 && last >= prev.first - 1) {
            prev.first = std::min(prev.first, first);
            prev.last = std::max(prev.last, last);
            QueueSync();
            return;
        }
    }
    selectionOps_.push_back(SelectionOp{first, last, selected});
    QueueSync();
}

void LineModel::ViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (applyingSelection_)
        return;
    for (const QItemSelectionRange &r : deselected)
        store_.SelectFromView(r.top(), r.bottom(), false);
    for (const QItemSelectionRange &r : selected)
        store_.SelectFromView(r.top(), r.bottom(), true);
}

int LineModel::TopIndex()
{
    Sync();
    QModelIndex top = view_->indexAt(QPoint(2, 2));
    if (top.isValid())
        return top.row();
    // Not laid out yet: the scroll position is the top line.
    return view_->verticalScrollBar()->value();
}

void LineModel::SetTopIndex(int row)
{
    Sync();
    view_->scrollTo(index(row), QAbstractItemView::PositionAtTop);
}

ListBoxView::ListBoxView(QWidget *parent) : QListView(parent), model_(new LineModel(this))
{
    setModel(model_);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, model_,
            [this](const QItemSelection &s, const QItemSelection &d) { model_->ViewSelectionChanged(s, d); });
}

// Whatever a person does to the list sees its lines and selection as the
// program left them.
bool ListBoxView::viewportEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Paint:
        model_->Sync();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(e);
}

void ListBoxView::keyPressEvent(QKeyEvent *e)
{
    model_->Sync();
    QListView::keyPressEvent(e);
}

void ListBoxView::focusInEvent(QFocusEvent *e)
{
    model_->Sync();
    QListView::focusInEvent(e);
}

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *view = static_cast<ListBoxView *>(hwnd->frame);
    return view->Model()->Store().Message(msg, wParam, lParam);
}

QListView *ListViewOf(HWND hwnd)
{
    if (!IsWindow(hwnd) || hwnd->kind != Kind::ListBox)
        return nullptr;
    auto *view = static_cast<ListBoxView *>(hwnd->frame);
    view->Model()->Sync();
    return view;
}
