// Qt-side access to the preview pane, for tests and benchmarks that look at
// what it shows. The program's own code never includes this.
#pragma once

#include <QRect>

#include <cstdint>
#include <string>

class QAbstractButton;
class QWidget;

struct PaneState {
    bool exists = false;
    bool shown = false;
    std::string title;     // the entry's name, as listed, and where it comes from
    std::string describe;  // what it is: kind, size and the rest, or why it cannot be shown
    std::string view;      // "message", "image", "wave", "lines", "endoom"
    std::uint64_t requested = 0; // the latest preview asked for
    std::uint64_t shownGeneration = 0;   // the preview shown
    std::uint64_t paintedGeneration = 0; // the preview last painted on screen
    int decoding = 0; // previews being read and decoded, or waiting to be
};
PaneState PaneStateNow();

// The pane itself, its picture view (with where it drew the picture and
// the cross-hair), and its buttons by name: "fit", "1x", "2x", "play".
QWidget *PaneWidget();
QWidget *PaneImageView();
QRect PaneImageRect();
bool PaneCrossHair(int *x, int *y);
QAbstractButton *PaneButton(const char *name);
// The lines the text and hex view holds, one string joined by newlines.
std::string PaneLines();
// The message under the waveform about playing (no audio device, and so on).
std::string PaneSoundNote();
