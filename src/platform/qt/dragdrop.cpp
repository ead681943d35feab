// Drag and drop on the Qt back end: a list box's selected lines dragged to
// a list box of the same window (WM_LISTDROP to the target's parent), and
// files dropped from a file manager on a window that accepts them
// (WM_DROPFILES). Drags from another program, or another list's window,
// are refused.
#include "listbox.h"
#include "qtwin.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <unistd.h>

namespace {

const char kLinesType[] = "application/x-drelko-list-lines";

HWND HandleOf(QWidget *w)
{
    auto found = Backend().byWidget.find(w);
    return found != Backend().byWidget.end() && IsWindow(found->second) ? found->second : nullptr;
}

// The list box a drag of lines came from, if it is one of this program's
// list boxes in the same window as `target`.
HWND DragSource(const QMimeData *mime, const QWidget *target)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kLinesType)))
        return nullptr;
    QList<QByteArray> parts = mime->data(QString::fromLatin1(kLinesType)).split(':');
    if (parts.size() != 2 || parts[0].toLongLong() != static_cast<long long>(getpid()))
        return nullptr;
    quintptr id = parts[1].toULongLong();
    for (const auto &[widget, hwnd] : Backend().byWidget)
        if (reinterpret_cast<quintptr>(widget) == id && IsWindow(hwnd) && hwnd->kind == Kind::ListBox &&
            widget->window() == target->window())
            return hwnd;
    return nullptr;
}

std::vector<std::string> LocalFiles(const QMimeData *mime)
{
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// Takes file drops for one window.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QObject *parent, HWND hwnd) : QObject(parent), hwnd_(hwnd) { setObjectName(kFilterName); }
    static constexpr const char *kFilterName = "drelko-file-drops";

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(e);
            if (LocalFiles(drag->mimeData()).empty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(e);
            DropFiles files{LocalFiles(drop->mimeData())};
            if (files.paths.empty())
                return false;
            drop->acceptProposedAction();
            if (IsWindow(hwnd_))
                SendMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(&files), 0);
            return true;
        }
        default:
            return false;
        }
    }

private:
    HWND hwnd_;
};

} // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    if (!IsWindow(hwnd))
        return;
    QWidget *frame = hwnd->frame;
    // (No meta-object of its own: found by name, never cast.)
    QObject *filter = frame->findChild<QObject *>(QString::fromLatin1(FileDropFilter::kFilterName),
                                                  Qt::FindDirectChildrenOnly);
    if (accept && !filter)
        frame->installEventFilter(new FileDropFilter(frame, hwnd));
    if (!accept && filter)
        delete filter;
    frame->setAcceptDrops(accept != FALSE);
}

void ListBoxView::startDrag(Qt::DropActions)
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kLinesType), QByteArray::number(static_cast<long long>(getpid())) + ':' +
                                                       QByteArray::number(reinterpret_cast<quintptr>(this)));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Copy: whatever the target does, this list's lines stay as they are
    // until the program changes them.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ListBoxView::dragEnterEvent(QDragEnterEvent *e)
{
    if (!DragSource(e->mimeData(), this)) {
        e->ignore(); // files go on to the window
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void ListBoxView::dragMoveEvent(QDragMoveEvent *e)
{
    if (!DragSource(e->mimeData(), this)) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void ListBoxView::dropEvent(QDropEvent *e)
{
    HWND source = DragSource(e->mimeData(), this);
    HWND target = HandleOf(this);
    if (!source || !target) {
        e->ignore();
        return;
    }
    model_->Sync();
    // Before the line under the pointer, or after it past its middle.
    QPoint at = e->position().toPoint();
    QModelIndex index = indexAt(at);
    int before = model_->rowCount(QModelIndex());
    if (index.isValid())
        before = index.row() + (at.y() >= visualRect(index).center().y() ? 1 : 0);
    e->setDropAction(Qt::CopyAction);
    e->accept();
    LISTDROP drop{source->id, before};
    if (target->parent)
        SendMessage(target->parent, WM_LISTDROP, static_cast<WPARAM>(target->id), reinterpret_cast<LPARAM>(&drop));
}
