// The preview pane (see pane.h). It sits in a splitter beside the main
// window's client area and follows the keyboard cursor of the list that has
// the focus. Reading and decoding run on worker threads, never on the
// event loop: each cursor move asks for a new preview with a higher
// generation, at most two are decoded at once and one more waits (a newer
// one takes its place), and a preview that comes back after a newer one
// was asked for is dropped. An entry too large to decode reads only its
// start, so its hex view shows at once.
#include "pane_widget.h"

#include "platform/qt/qtaccess.h"
#include "preview/preview.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int kWorkers = 2;
// A preview still not back after this long shows that it is being read.
constexpr int kReadingNoticeMs = 150;

QString FileName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return EntryText(slash == std::string::npos ? path : path.substr(slash + 1));
}

Pane *current = nullptr; // the one pane of the main window, for pane_access.h

} // namespace

// ---- the pane -------------------------------------------------------------------------

Pane::Pane(HWND mainWindow, HWND, HWND inputList, HWND outputList, POINT panelMinimum, PaneLookup lookup)
    : lookup_(lookup), panelMinimum_(panelMinimum.x, panelMinimum.y)
{
    frame_ = qobject_cast<QMainWindow *>(FrameOf(mainWindow));
    client_ = WidgetOf(mainWindow);
    lists_[0] = ListViewOf(inputList);
    lists_[1] = ListViewOf(outputList);
    controls_[0] = GetDlgCtrlID(inputList);
    controls_[1] = GetDlgCtrlID(outputList);
    pool_.setMaxThreadCount(kWorkers);

    // The client area goes into a splitter with the pane beside it.
    client_->setMinimumSize(panelMinimum_);
    frame_->takeCentralWidget();
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(client_);
    BuildWidgets();
    splitter_->addWidget(pane_);
    // The lists take three parts in five of a window grown wider, the pane two.
    for (QWidget *w : {static_cast<QWidget *>(client_), pane_}) {
        QSizePolicy grows(QSizePolicy::Expanding, QSizePolicy::Expanding);
        grows.setHorizontalStretch(w == client_ ? 3 : 2);
        w->setSizePolicy(grows);
    }
    pane_->hide();
    frame_->setCentralWidget(splitter_);
    splitter_->installEventFilter(this);
    QObject::connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        const int total = splitter_->width() - splitter_->handleWidth();
        if (total > 0)
            share_ = static_cast<double>(splitter_->sizes().value(1)) / total;
    });

    lookTimer_.setSingleShot(true);
    lookTimer_.setInterval(0);
    QObject::connect(&lookTimer_, &QTimer::timeout, this, [this] { Look(); });
    readingTimer_.setSingleShot(true);
    readingTimer_.setInterval(kReadingNoticeMs);
    QObject::connect(&readingTimer_, &QTimer::timeout, this, [this] {
        ShowMessage(title_->text(), QString(), QStringLiteral("Reading %1\u2026").arg(EntryText(entry_.shown)));
    });
    mapTimer_.setSingleShot(true);
    mapTimer_.setInterval(40);
    QObject::connect(&mapTimer_, &QTimer::timeout, this, [this] {
        if (outcome_.map && page_ == std::string_view("image")) {
            outcome_.image = MapImage(*outcome_.map, MapRoom());
            image_->SetImage(outcome_.image, false, QPoint());
        }
    });

    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        for (int i = 0; i < 2; ++i)
            if (lists_[i] && now && (now == lists_[i] || lists_[i]->isAncestorOf(now))) {
                active_ = i;
                Follow();
            }
    });
    for (int i = 0; i < 2; ++i) {
        QListView *v = lists_[i];
        if (!v)
            continue;
        auto ifActive = [this, i] {
            if (i == active_)
                Follow();
        };
        QObject::connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, ifActive);
        QAbstractItemModel *m = v->model();
        QObject::connect(m, &QAbstractItemModel::modelReset, this, ifActive);
        QObject::connect(m, &QAbstractItemModel::rowsInserted, this, ifActive);
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, this, ifActive);
        QObject::connect(m, &QAbstractItemModel::dataChanged, this, ifActive);
        QObject::connect(m, &QAbstractItemModel::layoutChanged, this, ifActive);
    }
    if (lists_[1] && frame_->focusWidget() == lists_[1])
        active_ = 1;
    current = this;
    ShowMessage(QString(), QString(), QStringLiteral("Open a WAD and move through its list: the entry under the cursor is shown here."));
}

Pane::~Pane()
{
    if (current == this)
        current = nullptr;
    QObject::disconnect(qApp, nullptr, this, nullptr);
    sound_->Stop();
    hasPending_ = false;
    pool_.waitForDone();
    // Outcomes still on their way are dropped with their watchers.
    for (auto *w : findChildren<QFutureWatcher<Outcome> *>())
        delete w;
    // The client area takes the whole window again.
    if (frame_ && client_ && splitter_) {
        if (shown_)
            frame_->setMinimumSize(baseMinimum_);
        frame_->takeCentralWidget();
        client_->setParent(nullptr);
        client_->setMinimumSize(0, 0);
        frame_->setCentralWidget(client_);
        delete splitter_;
    }
}

bool Pane::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::Resize) {
        if (watched == splitter_) // after the splitter has shared out its new size itself
            QMetaObject::invokeMethod(this, [this] { Reshare(); }, Qt::QueuedConnection);
        else if (outcome_.map)
            mapTimer_.start(); // the map drawn again to fit, once the size settles
    }
    return false;
}

// ---- shown and hidden ---------------------------------------------------------------------

void Pane::SetShown(bool shown)
{
    if (shown == shown_ || !frame_ || !splitter_)
        return;
    shown_ = shown;
    if (!shown) {
        sound_->Stop();
        pane_->hide();
        frame_->setMinimumSize(baseMinimum_);
        return;
    }
    // The panel keeps at least the room it has in the smallest window; the
    // pane takes two parts in five of a window wide enough for both, and a
    // narrower window grows to make room for it.
    baseMinimum_ = frame_->minimumSize();
    const int handle = splitter_->handleWidth();
    const int room = client_->width();
    const QSize overhead = frame_->size() - client_->size();
    panelFloor_ = QSize(std::max(panelMinimum_.width(), baseMinimum_.width() - overhead.width()),
                        std::max(panelMinimum_.height(), baseMinimum_.height() - overhead.height()));
    client_->setMinimumSize(panelFloor_);
    const int pane = std::max(kPaneMinimumWidth, std::min(room * 2 / 5, room - handle - panelFloor_.width()));
    const int grow = std::max(0, panelFloor_.width() - (room - handle - pane));
    share_ = static_cast<double>(pane) / std::max(1, room + grow - handle);
    pane_->show();
    frame_->setMinimumSize(baseMinimum_.width() + kPaneMinimumWidth + handle, baseMinimum_.height());
    if (grow > 0 && !frame_->isMaximized() && !frame_->isFullScreen())
        frame_->resize(frame_->width() + grow, frame_->height());
    Reshare();
    haveEntry_ = false; // what it shows is looked at afresh
    Follow();
}

// The pane keeps its share of the width as the window is resized (a drag
// of the handle sets the share), the panel never below its floor.
void Pane::Reshare()
{
    if (!shown_ || !splitter_)
        return;
    const int total = splitter_->width() - splitter_->handleWidth();
    const int pane = std::clamp(static_cast<int>(std::lround(total * share_)), kPaneMinimumWidth,
                                std::max(kPaneMinimumWidth, total - panelFloor_.width()));
    if (splitter_->sizes().value(1) != pane)
        splitter_->setSizes({total - pane, pane});
}

void Pane::WadOpened(const std::string &path)
{
    preview::NotePaletteOf(path);
    haveEntry_ = false;
    Follow();
}

// ---- following the cursor ----------------------------------------------------------------

void Pane::Follow()
{
    if (!lookTimer_.isActive())
        lookTimer_.start();
}

void Pane::Look()
{
    if (!shown_ || !frame_)
        return;
    QWidget *focus = frame_->focusWidget();
    for (int i = 0; i < 2; ++i)
        if (lists_[i] && focus && (focus == lists_[i] || lists_[i]->isAncestorOf(focus)))
            active_ = i;
    QListView *view = lists_[active_];
    if (!view)
        return;
    QModelIndex at = view->currentIndex();
    PaneEntry entry;
    bool have = at.isValid() && lookup_(controls_[active_], at.row(), &entry);
    if (have == haveEntry_ && (!have || entry == entry_))
        return;
    haveEntry_ = have;
    entry_ = entry;
    ++requested_;
    sound_->Stop();
    if (!have) {
        outcome_ = Outcome();
        shownGeneration_ = requested_;
        ShowMessage(QString(), QString(), QStringLiteral("No entry under the cursor."));
        return;
    }
    QString title = EntryText(entry.shown);
    if (entry.name != entry.shown)
        title += QStringLiteral("  \u2014  ") + EntryText(entry.name) + QStringLiteral(" in ") + FileName(entry.wad);
    else
        title += QStringLiteral("  \u2014  ") + FileName(entry.wad);
    title_->setText(title);
    readingTimer_.start();
    Submit(Job{requested_, entry, MapRoom()});
}

QSize Pane::MapRoom() const
{
    QSize room = imageScroll_->viewport()->size();
    return QSize(std::max(64, room.width() - 16), std::max(64, room.height() - 16));
}

void Pane::Submit(const Job &job)
{
    if (running_ >= kWorkers) {
        pending_ = job; // a newer one takes the waiting one's place
        hasPending_ = true;
        return;
    }
    ++running_;
    auto *watcher = new QFutureWatcher<Outcome>(this);
    QObject::connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher] { Finished(watcher); });
    watcher->setFuture(QtConcurrent::run(&pool_, Work, job));
}

void Pane::Finished(QFutureWatcher<Outcome> *watcher)
{
    --running_;
    Outcome o = watcher->result();
    watcher->deleteLater();
    if (o.generation == requested_)
        Show(std::move(o));
    if (hasPending_) {
        hasPending_ = false;
        if (pending_.generation == requested_)
            Submit(pending_);
    }
}

PreviewPane *CreatePreviewPane(HWND mainWindow, HWND panel, HWND inputList, HWND outputList, POINT panelMinimum,
                               PaneLookup lookup)
{
    if (!FrameOf(mainWindow) || !qobject_cast<QMainWindow *>(FrameOf(mainWindow)) || !lookup)
        return nullptr;
    return new Pane(mainWindow, panel, inputList, outputList, panelMinimum, lookup);
}

PaneState PaneStateNow() { return current ? current->State() : PaneState(); }
QWidget *PaneWidget() { return current ? current->Widget() : nullptr; }
QWidget *PaneImageView() { return current ? current->Image() : nullptr; }
QRect PaneImageRect() { return current ? current->Image()->ImageRect() : QRect(); }

bool PaneCrossHair(int *x, int *y)
{
    if (!current || !current->Image()->HasCrossHair())
        return false;
    *x = current->Image()->CrossPoint().x();
    *y = current->Image()->CrossPoint().y();
    return true;
}

QAbstractButton *PaneButton(const char *name) { return current ? current->Button(name) : nullptr; }
std::string PaneLines() { return current ? current->Lines()->Lines().join(QLatin1Char('\n')).toStdString() : ""; }
std::string PaneSoundNote() { return current ? current->SoundNote().toStdString() : ""; }
