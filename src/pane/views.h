// The preview pane's views, one per way of showing an entry: a picture
// (with checkerboard and cross-hair), a waveform, lines of text, an ENDOOM
// screen and a message. Each tells the pane when it has painted. Private
// to src/pane.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class Zoom { Fit, One, Two };

// A picture, centred: transparent pixels over a checkerboard, and where
// the picture has offsets, a cross-hair at its origin (which may lie
// outside it: the view makes room for it).
class ImageView : public QWidget {
public:
    explicit ImageView(QWidget *parent);
    void SetImage(const QImage &image, bool crossHair, QPoint origin);
    void SetZoom(Zoom zoom);
    Zoom CurrentZoom() const { return zoom_; }
    // Where the picture was last drawn, and the cross-hair's point, in this view.
    QRect ImageRect() const { return drawn_; }
    QPoint CrossPoint() const { return crossAt_; }
    bool HasCrossHair() const { return cross_; }
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QRect Box() const; // the picture and its origin, in picture pixels
    void UpdateMinimum();
    QImage image_;
    bool cross_ = false;
    QPoint origin_;
    Zoom zoom_ = Zoom::Fit;
    QRect drawn_;
    QPoint crossAt_;
};

// A sound's waveform: each column the lowest and highest sample it covers,
// and where playing has come to.
class WaveView : public QWidget {
public:
    explicit WaveView(QWidget *parent);
    void SetSamples(std::shared_ptr<const std::vector<std::uint8_t>> samples);
    // The fraction played, or below 0 for none.
    void SetPlayhead(double fraction);
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> samples_;
    double playhead_ = -1;
};

// Lines of text in a fixed-pitch font; only the lines in sight are drawn,
// so that a long text or a hex dump shows at once.
class LinesView : public QAbstractScrollArea {
public:
    explicit LinesView(QWidget *parent);
    void SetLines(QStringList lines);
    const QStringList &Lines() const { return lines_; }
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void UpdateScrollBars();
    QStringList lines_;
    int widest_ = 0; // characters
};

// ENDOOM's 80 by 25 text screen in its colours, scaled to fit.
class EndoomView : public QWidget {
public:
    explicit EndoomView(QWidget *parent);
    void SetScreen(const std::vector<std::uint8_t> &cells); // 4,000 bytes: character, attribute
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<std::uint8_t> cells_;
};

class MessageView : public QLabel {
public:
    explicit MessageView(QWidget *parent);
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent *e) override;
};
