// The Qt back end's list boxes: the list box messages on a LineStore, shown
// by a list view through a model. A command's appends, replacements and
// selection changes reach the view (and through it the accessibility bus)
// when the event loop next runs, or before the view is asked anything, as
// one notification of each kind.
#include "listbox.h"

#include "qtwin.h"

#include <QApplication>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

static QString LineText(std::string_view line)
{
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// ---- columns -----------------------------------------------------------------------
// A line is an entry's name, padded to 8 characters, and, in the output
// list, " -- " and its source's path. The name is drawn in a fixed-pitch
// font, so that every line's path starts in the same column; the line's
// text itself, for the program and the accessibility bus, is unchanged.

static QFont NameFont(const QFont &like)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(like.pointSizeF() > 0 ? like.pointSizeF() : 8);
    return f;
}

// Where the name column ends: at the first " -- " from the eighth character on.
static qsizetype NameLength(const QString &line)
{
    qsizetype at = line.indexOf(QStringLiteral(" -- "), std::min<qsizetype>(8, line.size()));
    return at < 0 ? line.size() : at;
}

static int ColumnsWidth(const QFont &font, const QString &line)
{
    qsizetype n = NameLength(line);
    return QFontMetrics(NameFont(font)).horizontalAdvance(line.left(n)) +
           QFontMetrics(font).horizontalAdvance(line.mid(n));
}

namespace {

class ColumnsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        QString line = o.text;
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget); // face, selection, focus ring
        QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget).adjusted(2, 0, 0, 0);
        bool selected = o.state & QStyle::State_Selected;
        p->save();
        p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        qsizetype n = NameLength(line);
        QFont name = NameFont(o.font);
        p->setFont(name);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.left(n));
        r.setLeft(r.left() + QFontMetrics(name).horizontalAdvance(line.left(n)));
        p->setFont(o.font);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.mid(n));
        p->restore();
    }
};

} // namespace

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
        int height = std::max(fm.height(), QFontMetrics(NameFont(view_->font())).height());
        return QSize(std::max(widest_, 1) + fm.averageCharWidth() * 2 + 2, height + 2);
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
    return ColumnsWidth(view_->font(), ShownText(row));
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

int LineModel::CaretIndex()
{
    Sync();
    QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() : 0;
}

// The keyboard's line moves; the selection stays as it is.
void LineModel::SetCaretIndex(int row)
{
    Sync();
    view_->selectionModel()->setCurrentIndex(index(row), QItemSelectionModel::NoUpdate);
}

ListBoxView::ListBoxView(QWidget *parent) : QListView(parent), model_(new LineModel(this))
{
    setModel(model_);
    setItemDelegate(new ColumnsDelegate(this));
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
