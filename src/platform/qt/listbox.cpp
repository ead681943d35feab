// The Qt back end's list boxes: the list box messages on a list widget.
#include "qtwin.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>

static QListWidget *ListOf(HWND hwnd) { return static_cast<QListWidget *>(hwnd->frame); }

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QListWidget *lb = ListOf(hwnd);
    int count = lb->count();
    switch (msg) {
    case LB_ADDSTRING:
        lb->addItem(QString::fromUtf8(reinterpret_cast<const char *>(lParam)));
        return count;
    case LB_INSERTSTRING: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i > count)
            i = count;
        lb->insertItem(i, QString::fromUtf8(reinterpret_cast<const char *>(lParam)));
        lb->item(i)->setSelected(false);
        return i;
    }
    case LB_DELETESTRING: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        delete lb->takeItem(i);
        return count - 1;
    }
    case LB_RESETCONTENT:
        lb->clear();
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_GETSELCOUNT:
        return lb->selectionModel()->selectedIndexes().size();
    case LB_GETSELITEMS: {
        int cap = static_cast<int>(wParam);
        int *out = reinterpret_cast<int *>(lParam);
        QModelIndexList sel = lb->selectionModel()->selectedIndexes();
        std::vector<int> rows;
        rows.reserve(sel.size());
        for (const QModelIndex &m : sel)
            rows.push_back(m.row());
        std::sort(rows.begin(), rows.end());
        int n = 0;
        for (; n < cap && n < static_cast<int>(rows.size()); ++n)
            out[n] = rows[n];
        return n;
    }
    case LB_SETSEL: {
        int i = static_cast<int>(lParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        lb->item(i)->setSelected(wParam != 0);
        return 0;
    }
    case LB_SELITEMRANGE: {
        auto packed = static_cast<std::uint64_t>(lParam);
        int first = static_cast<int>(static_cast<std::uint32_t>(packed));
        int last = static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
        if (count == 0)
            return 0;
        if (first > last)
            std::swap(first, last);
        if (first < 0)
            first = 0;
        if (last >= count)
            last = count - 1;
        if (first >= count)
            return 0;
        QItemSelection range(lb->model()->index(first, 0), lb->model()->index(last, 0));
        lb->selectionModel()->select(range, wParam ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
        return 0;
    }
    case LB_SETTOPINDEX: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        lb->scrollToItem(lb->item(i), QAbstractItemView::PositionAtTop);
        return 0;
    }
    case LB_GETTOPINDEX: {
        if (count == 0)
            return 0;
        QModelIndex top = lb->indexAt(QPoint(2, 2));
        if (top.isValid())
            return top.row();
        // Not laid out yet: the scroll position is the top line.
        return lb->verticalScrollBar()->value();
    }
    case LB_GETSEL: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        return lb->item(i)->isSelected() ? 1 : 0;
    }
    case LB_GETTEXT: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        *reinterpret_cast<std::string *>(lParam) = lb->item(i)->text().toStdString();
        return static_cast<LRESULT>(reinterpret_cast<std::string *>(lParam)->size());
    }
    case LB_GETTEXTLEN: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i >= count)
            return LB_ERR;
        return lb->item(i)->text().toUtf8().size();
    }
    default:
        break;
    }
    UNSUPPORTED("list box message");
    return 0;
}
