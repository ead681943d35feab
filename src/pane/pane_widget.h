// The preview pane's widget and what drives it: private to src/pane. The
// pane follows the lists and asks the workers (pane.cpp); what it shows,
// and the widgets it shows it with, are in showing.cpp.
#pragma once

#include "pane.h"
#include "pane_access.h"
#include "sound.h"
#include "views.h"
#include "work.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

class QListView;
class QMainWindow;

// Minimum width in pixels that BuildWidgets sets on the pane widget, so the panel beside it cannot
// squeeze it narrower.
constexpr int kPaneMinimumWidth = 280;

// An entry name or path as the window shows bytes.
QString EntryText(const std::string &bytes);

// A QObject so that its lambdas, timers and event filter can be tied to it. BuildWidgets creates
// the widgets, Show and ShowMessage fill them, and each view's painted callback reports back
// through Painted.
class Pane final : public QObject, public PreviewPane {
public:
    Pane(HWND mainWindow, HWND panel, HWND inputList, HWND outputList, POINT panelMinimum, PaneLookup lookup);
    ~Pane() override;
    void SetShown(bool shown) override;
    bool Shown() const override { return shown_; }
    void WadOpened(const std::string &path) override;

    // A snapshot for tests: the shown and painted generations, the current page's name, and the
    // count of previews still decoding.
    PaneState State() const;
    QWidget *Widget() const { return pane_; }
    ImageView *Image() const { return image_; }
    QAbstractButton *Button(const char *name) const;
    const LinesView *Lines() const { return lines_; }
    QString SoundNote() const { return soundNote_->text(); }

protected:
    // Installed by BuildWidgets on the viewport of the picture's scroll area.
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

    // Held as QPointer, which reads as null once the widget it points at has been deleted
    // elsewhere.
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
    // playTimer_ runs every 30 ms while a sound plays and moves the waveform's playhead; Show
    // stops readingTimer_ as soon as an outcome arrives.
    QTimer playTimer_, lookTimer_, readingTimer_, mapTimer_;
    // Always one of the string literals passed to SetPage; State reports it as the view and
    // compares it with "message".
    const char *page_ = "message";

    // QPointer like the window pointers above, so a deleted list reads as null.
    QPointer<QListView> lists_[2];
    int controls_[2];
    int active_ = 0;
    PaneLookup lookup_;
    QSize panelMinimum_;

    QThreadPool pool_;
    // State reports running_ plus one for a waiting pending_ job as the number still decoding.
    int running_ = 0;
    bool hasPending_ = false;
    Job pending_;
    // shownGeneration_ is taken from each outcome that Show receives; Painted copies it into
    // paintedGeneration_ once the current page has painted. For example, after outcome 7 is shown
    // and painted, both read 7.
    std::uint64_t requested_ = 0, shownGeneration_ = 0, paintedGeneration_ = 0;
    bool haveEntry_ = false;
    PaneEntry entry_;
    // The zoom buttons check its map flag, and PlayOrStop plays its samples at its rate.
    Outcome outcome_; // what is shown
    // The zoom the buttons last chose. It is kept while maps are forced to Fit and applied to the
    // next picture that is not a map.
    Zoom zoom_ = Zoom::Fit;

    bool shown_ = false;
    QSize baseMinimum_;
    QSize panelFloor_;
    double share_ = 0.4; // of the splitter's width, the pane's
};
