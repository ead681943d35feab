// The Qt back end's list box: a list view over a line model that keeps the
// lines and selection in a LineStore and tells the view of a command's
// changes in a few batched notifications. Private to src/platform/qt; the
// tests reach it through qtaccess.h's QListView.
#pragma once

#include "../linestore.h"

#include <QAbstractListModel>
#include <QItemSelection>
#include <QListView>

#include <vector>

class LineModel : public QAbstractListModel, public LineStore::Observer {
public:
    explicit LineModel(QListView *view);

    LineStore &Store() { return store_; }
    // Tells the view everything changed since the last time.
    void Sync();

    int rowCount(const QModelIndex &parent) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override; // lines may be dragged
    QVariant data(const QModelIndex &index, int role) const override;

    void LinesAppended(int first, int last) override;
    void LineReplaced(int row) override;
    void LineRemoved(int row) override;
    void LinesReset() override;
    void SelectionChanged(int first, int last, bool selected) override;
    int TopIndex() override;
    void SetTopIndex(int row) override;
    int CaretIndex() override;
    void SetCaretIndex(int row) override;
    // A person's selection, told to the store.
    void ViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

private:
    struct SelectionOp {
        int first, last;
        bool selected;
    };
    void QueueSync();
    void ResetView();
    QString ShownText(int row) const;
    int LineWidth(int row) const;

    QListView *view_;
    LineStore store_{this};
    int shown_ = 0; // rows the view has been told of
    int changedFirst_ = -1, changedLast_ = -1;
    std::vector<SelectionOp> selectionOps_;
    bool syncQueued_ = false;
    bool applyingSelection_ = false;
    int widest_ = 0;        // pixels of the widest line measured
    std::size_t measuredBytes_ = 0; // the longest line measured, in bytes
};

class ListBoxView : public QListView {
public:
    explicit ListBoxView(QWidget *parent);
    LineModel *Model() const { return model_; }

protected:
    bool viewportEvent(QEvent *e) override;
    // Selected lines dragged to a list box of the same window (dragdrop.cpp).
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    LineModel *model_;
};
