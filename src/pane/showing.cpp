// What the preview pane shows, and the widgets it shows it with (see
// pane_widget.h).
#include "pane_widget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>

// BytesAsText turns the raw bytes into a std::string, which fromStdString then reads as UTF-8.
QString EntryText(const std::string &bytes) { return QString::fromStdString(BytesAsText(bytes.data(), bytes.size())); }

// Lays out one column: the title, the description, the zoom row, the sound row and the stack of
// views. Both rows start hidden, and Show reveals whichever one the outcome needs.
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
    // Plain text, so that an entry name holding markup characters is shown literally rather than
    // rendered as markup.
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
    // A QButtonGroup is exclusive by default, so checking one zoom button unchecks the other two.
    auto *group = new QButtonGroup(zoomRow_);
    // One row per zoom button: the member it is stored in, the object name that Button looks up,
    // the label, the name given to accessibility tools, and the zoom it selects.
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
        // The zoom is copied into the lambda by value, because `steps` is a local array that no
        // longer exists by the time a click arrives.
        Zoom z = s.zoom;
        QObject::connect(b, &QToolButton::clicked, this, [this, z] {
            zoom_ = z;
            // Maps are always drawn at Fit. The choice is still remembered in zoom_ and takes
            // effect with the next picture that is not a map.
            if (!outcome_.map)
                image_->SetZoom(z);
        });
        *s.button = b;
    }
    // Matches zoom_'s starting value of Fit, so the checked button agrees with the zoom that will
    // be used.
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
    // Parented to the pane, so Qt deletes it along with the pane.
    sound_ = new SoundOut(this);
    // SoundOut calls this when playing ends by itself or is stopped. It stops the playhead
    // updates, puts the label back to Play and hides the playhead by setting it to -1.
    sound_->ended = [this] {
        playTimer_.stop();
        play_->setText(QStringLiteral("&Play"));
        wave_->SetPlayhead(-1);
    };
    playTimer_.setInterval(30);
    // On each tick the playhead moves to the fraction played, from 0 to 1.
    QObject::connect(&playTimer_, &QTimer::timeout, this, [this] { wave_->SetPlayhead(sound_->Played()); });

    stack_ = new QStackedWidget(pane_);
    message_ = new MessageView(stack_);
    imageScroll_ = new QScrollArea(stack_);
    imageScroll_->setWidgetResizable(true);
    imageScroll_->setAlignment(Qt::AlignCenter);
    image_ = new ImageView(imageScroll_);
    imageScroll_->setWidget(image_);
    // The filter watches the scroll area's viewport rather than the picture widget inside it.
    imageScroll_->viewport()->installEventFilter(this);
    wave_ = new WaveView(stack_);
    lines_ = new LinesView(stack_);
    endoom_ = new EndoomView(stack_);
    for (QWidget *page : std::initializer_list<QWidget *>{message_, imageScroll_, wave_, lines_, endoom_})
        stack_->addWidget(page);
    // Each view reports the widget that is actually the stack's page. For the picture, that page
    // is imageScroll_ and not image_, so that Painted's comparison with currentWidget succeeds.
    message_->painted = [this] { Painted(message_); };
    image_->painted = [this] { Painted(imageScroll_); };
    wave_->painted = [this] { Painted(wave_); };
    lines_->painted = [this] { Painted(lines_); };
    endoom_->painted = [this] { Painted(endoom_); };
    column->addWidget(stack_, 1);
    zoomRow_->hide();
    soundRow_->hide();
}

// ---- showing -------------------------------------------------------------------------------

void Pane::SetPage(QWidget *page, const char *name)
{
    // page_ must point at a string literal, since only the pointer is stored.
    page_ = name;
    stack_->setCurrentWidget(page);
    page->update();
    // The picture sits inside the scroll page and is asked to repaint as well, so its painted
    // callback fires for the new outcome.
    if (page == imageScroll_)
        image_->update();
}

// Used for outcomes that show only text; hides both button rows, since neither applies to a
// message.
void Pane::ShowMessage(const QString &title, const QString &describe, const QString &message)
{
    title_->setText(title);
    describe_->setText(describe);
    zoomRow_->hide();
    soundRow_->hide();
    message_->setText(message);
    SetPage(message_, "message");
}

// Takes the outcome by value and moves it into outcome_, so the views and PlayOrStop read from the
// copy the pane keeps. The branches are tried in order, so an outcome with an image is shown as a
// picture whatever its kind.
void Pane::Show(Outcome o)
{
    readingTimer_.stop();
    outcome_ = std::move(o);
    shownGeneration_ = outcome_.generation;
    const Outcome &s = outcome_;
    if (!s.loaded) {
        // The title is left as it was and the description is cleared. State then reports the
        // message text as the description, because the message page has an empty description.
        ShowMessage(title_->text(), QString(), QStringLiteral("Cannot show this entry: ") + s.message);
        return;
    }
    describe_->setText(s.describe);
    // The zoom row appears only for pictures that are not maps, because maps are fixed at Fit.
    zoomRow_->setVisible(!s.image.isNull() && !s.map);
    soundRow_->setVisible(s.kind == preview::Kind::Sound);
    if (!s.image.isNull()) {
        image_->SetZoom(s.map ? Zoom::Fit : zoom_);
        // The outcome's offsets flag is what turns the cross-hair on at its origin.
        image_->SetImage(s.image, s.offsets, s.origin);
        SetPage(imageScroll_, "image");
    } else if (s.kind == preview::Kind::Sound) {
        wave_->SetSamples(s.samples);
        QString why;
        bool canPlay = SoundOut::Available(&why);
        // Play is enabled only when there is an output device and the samples are present and
        // non-empty; otherwise the note explains why nothing can play.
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
        // An outcome that is none of the kinds above falls back to its message, with the
        // description already set.
        message_->setText(s.message);
        SetPage(message_, "message");
    }
}

// Only a paint by the page currently in the stack counts, so a late repaint of a page that was
// just replaced cannot mark the new generation as painted.
void Pane::Painted(QWidget *page)
{
    if (stack_->currentWidget() == page)
        paintedGeneration_ = shownGeneration_;
}

void Pane::PlayOrStop()
{
    // Stopping goes through SoundOut::Stop, which calls ended, and ended resets the button and the
    // playhead.
    if (sound_->Playing()) {
        sound_->Stop();
        return;
    }
    if (!outcome_.samples)
        return;
    QString why;
    // If Play fails, the note shows its reason and the button keeps its Play label.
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
    // On the message page with an empty description, as after a failed load, the message text is
    // reported in its place.
    s.describe = page_ == std::string_view("message") && describe_->text().isEmpty() ? message_->text().toStdString()
                                                                                      : describe_->text().toStdString();
    s.view = page_;
    s.requested = requested_;
    s.shownGeneration = shownGeneration_;
    s.paintedGeneration = paintedGeneration_;
    // The pending job counts as one more, since it waits for a worker.
    s.decoding = running_ + (hasPending_ ? 1 : 0);
    return s;
}

QAbstractButton *Pane::Button(const char *name) const
{
    // findChild searches all descendants by object name, so it finds "fit", "1x", "2x" and "play";
    // it returns null for any other name.
    return pane_->findChild<QAbstractButton *>(QString::fromLatin1(name));
}
