// The preview pane (see pane.h). It sits in a splitter beside the main
// window's client area and follows the keyboard cursor of the list that has
// the focus. Reading and decoding run on worker threads, never on the
// event loop: each cursor move asks for a new preview with a higher
// generation, at most two are decoded at once and one more waits (a newer
// one takes its place), and a preview that comes back after a newer one
// was asked for is dropped. An entry too large to decode reads only its
// start, so its hex view shows at once.
#include "pane.h"

#include "pane_access.h"
#include "sound.h"
#include "views.h"
#include "work.h"

#include "platform/qt/qtaccess.h"
#include "preview/preview.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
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
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int kPaneMinimumWidth = 280;
constexpr int kWorkers = 2;
// A preview still not back after this long shows that it is being read.
constexpr int kReadingNoticeMs = 150;

QString Text(const std::string &bytes) { return QString::fromStdString(BytesAsText(bytes.data(), bytes.size())); }

QString FileName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return Text(slash == std::string::npos ? path : path.substr(slash + 1));
}

// ---- the pane -------------------------------------------------------------------------

class Pane;
Pane *current = nullptr; // the one pane of the main window, for pane_access.h

class Pane final : public QObject, public PreviewPane {
public:
    Pane(HWND mainWindow, HWND panel, HWND inputList, HWND outputList, POINT panelMinimum, PaneLookup lookup);
    ~Pane() override;
    void SetShown(bool shown) override;
    bool Shown() const override { return shown_; }
    void WadOpened(const std::string &path) override;

    PaneState State() const;
    QWidget *Widget() const { return pane_; }
    ImageView *Image() const { return image_; }
    QAbstractButton *Button(const char *name) const;
    const LinesView *Lines() const { return lines_; }
    QString SoundNote() const { return soundNote_->text(); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void BuildWidgets();
    void Follow();
    void Look();
    void Submit(const Job &job);
    void Finished(QFutureWatcher<Outcome> *watcher);
    void Show(Outcome o);
    void ShowMessage(const QString &title, const QString &describe, const QString &message);
    void SetPage(QWidget *page, const char *name);
    void Painted(QWidget *page);
    void PlayOrStop();
    QSize MapRoom() const;
    void Reshare();

    QPointer<QMainWindow> frame_;
    QPointer<QWidget> client_;
    QPointer<QSplitter> splitter_;
    QWidget *pane_ = nullptr;
    QLabel *title_ = nullptr, *describe_ = nullptr, *soundNote_ = nullptr;
    QWidget *zoomRow_ = nullptr, *soundRow_ = nullptr;
    QToolButton *fit_ = nullptr, *one_ = nullptr, *two_ = nullptr;
    QPushButton *play_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    MessageView *message_ = nullptr;
    QScrollArea *imageScroll_ = nullptr;
    ImageView *image_ = nullptr;
    WaveView *wave_ = nullptr;
    LinesView *lines_ = nullptr;
    EndoomView *endoom_ = nullptr;
    SoundOut *sound_ = nullptr;
    QTimer playTimer_, lookTimer_, readingTimer_, mapTimer_;
    const char *page_ = "message";

    QPointer<QListView> lists_[2];
    int controls_[2];
    int active_ = 0;
    PaneLookup lookup_;
    QSize panelMinimum_;

    QThreadPool pool_;
    int running_ = 0;
    bool hasPending_ = false;
    Job pending_;
    std::uint64_t requested_ = 0, shownGeneration_ = 0, paintedGeneration_ = 0;
    bool haveEntry_ = false;
    PaneEntry entry_;
    Outcome outcome_; // what is shown
    Zoom zoom_ = Zoom::Fit;

    bool shown_ = false;
    QSize baseMinimum_;
    QSize panelFloor_;
    double share_ = 0.4; // of the splitter's width, the pane's
};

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
        ShowMessage(title_->text(), QString(), QStringLiteral("Reading %1\u2026").arg(Text(entry_.shown)));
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

void Pane::BuildWidgets()
{
    pane_ = new QWidget;
    pane_->setObjectName(QStringLiteral("preview"));
    pane_->setAccessibleName(QStringLiteral("Preview"));
    pane_->setMinimumWidth(kPaneMinimumWidth);
    auto *column = new QVBoxLayout(pane_);
    column->setContentsMargins(6, 6, 6, 6);

    title_ = new QLabel(pane_);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setTextFormat(Qt::PlainText);
    describe_ = new QLabel(pane_);
    describe_->setTextFormat(Qt::PlainText);
    describe_->setWordWrap(true);
    describe_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title_);
    column->addWidget(describe_);

    zoomRow_ = new QWidget(pane_);
    auto *zoomLayout = new QHBoxLayout(zoomRow_);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(zoomRow_);
    struct Step {
        QToolButton **button;
        const char *name, *text, *spoken;
        Zoom zoom;
    } steps[] = {{&fit_, "fit", "Fit", "Zoom to fit", Zoom::Fit},
                 {&one_, "1x", "1\u00D7", "Actual size", Zoom::One},
                 {&two_, "2x", "2\u00D7", "Twice the size", Zoom::Two}};
    for (const Step &s : steps) {
        auto *b = new QToolButton(zoomRow_);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setText(QString::fromUtf8(s.text));
        b->setAccessibleName(QString::fromUtf8(s.spoken));
        b->setCheckable(true);
        group->addButton(b);
        zoomLayout->addWidget(b);
        Zoom z = s.zoom;
        QObject::connect(b, &QToolButton::clicked, this, [this, z] {
            zoom_ = z;
            if (!outcome_.map)
                image_->SetZoom(z);
        });
        *s.button = b;
    }
    fit_->setChecked(true);
    zoomLayout->addStretch(1);
    column->addWidget(zoomRow_);

    soundRow_ = new QWidget(pane_);
    auto *soundLayout = new QHBoxLayout(soundRow_);
    soundLayout->setContentsMargins(0, 0, 0, 0);
    play_ = new QPushButton(QStringLiteral("&Play"), soundRow_);
    play_->setObjectName(QStringLiteral("play"));
    soundNote_ = new QLabel(soundRow_);
    soundNote_->setWordWrap(true);
    soundLayout->addWidget(play_);
    soundLayout->addWidget(soundNote_, 1);
    column->addWidget(soundRow_);
    QObject::connect(play_, &QPushButton::clicked, this, [this] { PlayOrStop(); });
    sound_ = new SoundOut(this);
    sound_->ended = [this] {
        playTimer_.stop();
        play_->setText(QStringLiteral("&Play"));
        wave_->SetPlayhead(-1);
    };
    playTimer_.setInterval(30);
    QObject::connect(&playTimer_, &QTimer::timeout, this, [this] { wave_->SetPlayhead(sound_->Played()); });

    stack_ = new QStackedWidget(pane_);
    message_ = new MessageView(stack_);
    imageScroll_ = new QScrollArea(stack_);
    imageScroll_->setWidgetResizable(true);
    imageScroll_->setAlignment(Qt::AlignCenter);
    image_ = new ImageView(imageScroll_);
    imageScroll_->setWidget(image_);
    imageScroll_->viewport()->installEventFilter(this);
    wave_ = new WaveView(stack_);
    lines_ = new LinesView(stack_);
    endoom_ = new EndoomView(stack_);
    for (QWidget *page : std::initializer_list<QWidget *>{message_, imageScroll_, wave_, lines_, endoom_})
        stack_->addWidget(page);
    message_->painted = [this] { Painted(message_); };
    image_->painted = [this] { Painted(imageScroll_); };
    wave_->painted = [this] { Painted(wave_); };
    lines_->painted = [this] { Painted(lines_); };
    endoom_->painted = [this] { Painted(endoom_); };
    column->addWidget(stack_, 1);
    zoomRow_->hide();
    soundRow_->hide();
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
    QString title = Text(entry.shown);
    if (entry.name != entry.shown)
        title += QStringLiteral("  \u2014  ") + Text(entry.name) + QStringLiteral(" in ") + FileName(entry.wad);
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

// ---- showing -------------------------------------------------------------------------------

void Pane::SetPage(QWidget *page, const char *name)
{
    page_ = name;
    stack_->setCurrentWidget(page);
    page->update();
    if (page == imageScroll_)
        image_->update();
}

void Pane::ShowMessage(const QString &title, const QString &describe, const QString &message)
{
    title_->setText(title);
    describe_->setText(describe);
    zoomRow_->hide();
    soundRow_->hide();
    message_->setText(message);
    SetPage(message_, "message");
}

void Pane::Show(Outcome o)
{
    readingTimer_.stop();
    outcome_ = std::move(o);
    shownGeneration_ = outcome_.generation;
    const Outcome &s = outcome_;
    if (!s.loaded) {
        ShowMessage(title_->text(), QString(), QStringLiteral("Cannot show this entry: ") + s.message);
        return;
    }
    describe_->setText(s.describe);
    zoomRow_->setVisible(!s.image.isNull() && !s.map);
    soundRow_->setVisible(s.kind == preview::Kind::Sound);
    if (!s.image.isNull()) {
        image_->SetZoom(s.map ? Zoom::Fit : zoom_);
        image_->SetImage(s.image, s.offsets, s.origin);
        SetPage(imageScroll_, "image");
    } else if (s.kind == preview::Kind::Sound) {
        wave_->SetSamples(s.samples);
        QString why;
        bool canPlay = SoundOut::Available(&why);
        play_->setEnabled(canPlay && s.samples && !s.samples->empty());
        play_->setText(QStringLiteral("&Play"));
        soundNote_->setText(canPlay ? QString() : why);
        SetPage(wave_, "wave");
    } else if (s.kind == preview::Kind::Text || s.kind == preview::Kind::Hex) {
        lines_->SetLines(s.lines);
        SetPage(lines_, "lines");
    } else if (s.kind == preview::Kind::Endoom) {
        endoom_->SetScreen(s.screen);
        SetPage(endoom_, "endoom");
    } else {
        message_->setText(s.message);
        SetPage(message_, "message");
    }
}

void Pane::Painted(QWidget *page)
{
    if (stack_->currentWidget() == page)
        paintedGeneration_ = shownGeneration_;
}

void Pane::PlayOrStop()
{
    if (sound_->Playing()) {
        sound_->Stop();
        return;
    }
    if (!outcome_.samples)
        return;
    QString why;
    if (!sound_->Play(*outcome_.samples, outcome_.rate, &why)) {
        soundNote_->setText(why);
        return;
    }
    soundNote_->clear();
    play_->setText(QStringLiteral("&Stop"));
    playTimer_.start();
}

// ---- for tests --------------------------------------------------------------------------------

PaneState Pane::State() const
{
    PaneState s;
    s.exists = true;
    s.shown = shown_;
    s.title = title_->text().toStdString();
    s.describe = page_ == std::string_view("message") && describe_->text().isEmpty() ? message_->text().toStdString()
                                                                                      : describe_->text().toStdString();
    s.view = page_;
    s.requested = requested_;
    s.shownGeneration = shownGeneration_;
    s.paintedGeneration = paintedGeneration_;
    s.decoding = running_ + (hasPending_ ? 1 : 0);
    return s;
}

QAbstractButton *Pane::Button(const char *name) const
{
    return pane_->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

} // namespace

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
