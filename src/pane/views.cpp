// The preview pane's views (see views.h).
#include "views.h"

#include "preview/preview.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The system's fixed-width font, preferring a short list of monospace families. It takes `like`'s
// point size, or 9 when `like` has no point size (Qt gives -1 when a font's size is set in
// pixels).
QFont FixedFont(const QFont &like)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(like.pointSizeF() > 0 ? like.pointSizeF() : 9);
    return f;
}

// The space kept around a picture at 1x and 2x; the cross-hair reaches half of it beyond the
// picture.
constexpr int kMargin = 8;
constexpr int kChecker = 8; // the checkerboard's squares, in screen pixels

// White with grey squares wherever the square's column plus row is odd, counted from r's corner.
// The clip cuts off the squares that overrun the right and bottom edges: in a rectangle 20 pixels
// wide, the square starting at 16 would reach 24.
void FillChecker(QPainter &p, const QRect &r)
{
    p.save();
    p.setClipRect(r);
    p.fillRect(r, QColor(0xFF, 0xFF, 0xFF));
    const QColor dark(0xCC, 0xCC, 0xCC);
    for (int y = r.top(); y <= r.bottom(); y += kChecker)
        for (int x = r.left(); x <= r.right(); x += kChecker)
            if ((((x - r.left()) / kChecker) + ((y - r.top()) / kChecker)) % 2)
                p.fillRect(QRect(x, y, kChecker, kChecker), dark);
    p.restore();
}

} // namespace

// ---- pictures -------------------------------------------------------------------------

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

// When crossHair is set, `origin` is where the cross-hair is drawn, in the picture's own
// coordinates.
void ImageView::SetImage(const QImage &image, bool crossHair, QPoint origin)
{
    image_ = image;
    cross_ = crossHair;
    origin_ = origin;
    UpdateMinimum();
    update();
}

void ImageView::SetZoom(Zoom zoom)
{
    zoom_ = zoom;
    UpdateMinimum();
    update();
}

// The picture's rectangle, grown to take in the origin pixel so that the cross-hair stays in view.
// For example, a 64 by 64 picture with origin (-10, 70) gives a box from (-10, 0) that is 74 wide
// and 71 high.
QRect ImageView::Box() const
{
    QRect box(0, 0, image_.width(), image_.height());
    if (cross_)
        box = box.united(QRect(origin_.x(), origin_.y(), 1, 1));
    return box;
}

// At 1x and 2x the view is as large as the picture, and scrolls.
void ImageView::UpdateMinimum()
{
    // At Fit the minimum is zero, so the scroll area can shrink the view to its viewport. At 1x
    // and 2x the minimum makes the scroll area scroll: a 74 by 71 box at 2x needs 164 by 158.
    int factor = zoom_ == Zoom::Two ? 2 : zoom_ == Zoom::One ? 1 : 0;
    QRect box = Box();
    setMinimumSize(factor ? QSize(box.width() * factor + 2 * kMargin, box.height() * factor + 2 * kMargin)
                          : QSize(0, 0));
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Cleared first, so that a view with no picture reports an empty rectangle.
    drawn_ = QRect();
    if (!image_.isNull() && image_.width() > 0) {
        QRect box = Box();
        double scale = zoom_ == Zoom::Two ? 2 : 1;
        if (zoom_ == Zoom::Fit) {
            // The largest scale at which the whole box fits inside the margins.
            double room = std::min(double(width() - 2 * kMargin) / box.width(), double(height() - 2 * kMargin) / box.height());
            // Enlarged by whole steps, so that every pixel stays square;
            // reduced smoothly.
            scale = room >= 1 ? std::min(std::floor(room), 16.0) : std::max(room, 0.01);
        }
        int boxW = static_cast<int>(std::lround(box.width() * scale));
        int boxH = static_cast<int>(std::lround(box.height() * scale));
        QPoint at((width() - boxW) / 2, (height() - boxH) / 2);
        // At Fit a box wider than the view may start at the edge; at 1x and 2x it keeps at least
        // the margin.
        at.setX(std::max(at.x(), zoom_ == Zoom::Fit ? 0 : kMargin));
        at.setY(std::max(at.y(), zoom_ == Zoom::Fit ? 0 : kMargin));
        // Coordinates are taken relative to the box, so an origin to the left of the picture moves
        // the picture right. With box.x at -10 and scale 2, the picture's column 0 lands 20 pixels
        // in.
        auto toView = [&](int x, int y) {
            return QPoint(at.x() + static_cast<int>(std::lround((x - box.x()) * scale)),
                          at.y() + static_cast<int>(std::lround((y - box.y()) * scale)));
        };
        QPoint tl = toView(0, 0), br = toView(image_.width(), image_.height());
        // Only the picture itself, without the box's extension for the cross-hair.
        drawn_ = QRect(tl, QSize(br.x() - tl.x(), br.y() - tl.y()));
        FillChecker(p, drawn_);
        // Smoothing is used only when reducing; enlarged pixels stay sharp blocks.
        p.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
        p.drawImage(drawn_, image_);
        if (cross_) {
            // Through the middle of the origin's pixel when enlarged.
            int half = scale > 1 ? static_cast<int>(scale) / 2 : 0;
            crossAt_ = toView(origin_.x(), origin_.y()) + QPoint(half, half);
            // The lines run across the box and 4 pixels beyond it on each side.
            QRect around = QRect(at, QSize(boxW, boxH)).adjusted(-kMargin / 2, -kMargin / 2, kMargin / 2, kMargin / 2);
            p.setPen(QPen(QColor(0xFF, 0x00, 0xFF), 1));
            p.drawLine(QPoint(around.left(), crossAt_.y()), QPoint(around.right(), crossAt_.y()));
            p.drawLine(QPoint(crossAt_.x(), around.top()), QPoint(crossAt_.x(), around.bottom()));
        }
    }
    p.end();
    // The callback runs only after the painter has finished.
    if (painted)
        painted();
}

// ---- sounds ---------------------------------------------------------------------------

WaveView::WaveView(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(64);
}

void WaveView::SetSamples(std::shared_ptr<const std::vector<std::uint8_t>> samples)
{
    // The vector is shared with the outcome through the shared pointer; SetSamples makes no copy
    // of the samples.
    samples_ = std::move(samples);
    // A new sound starts with no playhead; -1 hides it.
    playhead_ = -1;
    update();
}

void WaveView::SetPlayhead(double fraction)
{
    playhead_ = fraction;
    update();
}

void WaveView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x10, 0x18, 0x20));
    const int w = width(), h = height(), mid = h / 2;
    p.setPen(QColor(0x40, 0x50, 0x60));
    p.drawLine(0, mid, w, mid);
    // With no samples or no width, only the middle line is drawn.
    if (samples_ && !samples_->empty() && w > 0) {
        const std::vector<std::uint8_t> &s = *samples_;
        const std::size_t n = s.size();
        p.setPen(QColor(0x60, 0xE0, 0x90));
        for (int x = 0; x < w; ++x) {
            // Column x covers samples [from, to) and always at least one. With 1000 samples in 300
            // columns, column 0 covers 0 to 3; with 100 samples in 300 columns, column 0 covers
            // sample 0 alone.
            std::size_t from = n * static_cast<std::size_t>(x) / static_cast<std::size_t>(w);
            std::size_t to = std::max(from + 1, n * static_cast<std::size_t>(x + 1) / static_cast<std::size_t>(w));
            // `to` is capped at n, and `from` stays below n because x is less than w, so the range
            // stays inside the vector.
            auto [lo, hi] = std::minmax_element(s.begin() + static_cast<std::ptrdiff_t>(from),
                                                s.begin() + static_cast<std::ptrdiff_t>(std::min(to, n)));
            // Unsigned samples: 128 is silence, at the middle line.
            int top = mid - (static_cast<int>(*hi) - 128) * (h - 2) / 256;
            // At a height of 64 the middle is 32: a sample of 255 reaches row 2 and a sample of 0
            // reaches row 63.
            int bottom = mid - (static_cast<int>(*lo) - 128) * (h - 2) / 256;
            p.drawLine(x, top, x, bottom);
        }
        if (playhead_ >= 0) {
            // A playhead of 1 lands at x = w, just past the last column.
            int x = static_cast<int>(playhead_ * w);
            p.setPen(QColor(0xFF, 0xFF, 0xFF));
            p.drawLine(x, 0, x, h);
        }
    }
    p.end();
    if (painted)
        painted();
}

// ---- text and hex -----------------------------------------------------------------------

LinesView::LinesView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // A fixed-width font, so the widest line's character count times the width of '0' gives the
    // width of the text.
    setFont(FixedFont(font()));
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void LinesView::SetLines(QStringList lines)
{
    lines_ = std::move(lines);
    // Counted in QChars, not in pixels.
    widest_ = 0;
    for (const QString &l : lines_)
        widest_ = std::max(widest_, static_cast<int>(l.size()));
    // New content starts scrolled to the top left.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
}

void LinesView::UpdateScrollBars()
{
    QFontMetrics fm(font());
    int lineHeight = std::max(1, fm.height());
    // The vertical scroll bar counts whole lines. For example, 100 lines with 20 showing give a
    // range of 0 to 80.
    int shown = std::max(1, viewport()->height() / lineHeight);
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(lines_.size()) - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    // Four pixels of margin on each side, to match the text's starting x of 4 in paintEvent.
    int width = widest_ * fm.horizontalAdvance(QLatin1Char('0')) + 2 * 4;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fm.horizontalAdvance(QLatin1Char('0')));
}

void LinesView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The ranges depend on the viewport's size, so they are worked out again after each resize.
    UpdateScrollBars();
}

void LinesView::keyPressEvent(QKeyEvent *e)
{
    // setValue clamps to the scroll bar's range, so Up at the top and PageDown near the end stay
    // in bounds.
    QScrollBar *v = verticalScrollBar();
    switch (e->key()) {
    case Qt::Key_Home:
        v->setValue(0);
        return;
    case Qt::Key_End:
        v->setValue(v->maximum());
        return;
    case Qt::Key_PageUp:
        v->setValue(v->value() - v->pageStep());
        return;
    case Qt::Key_PageDown:
        v->setValue(v->value() + v->pageStep());
        return;
    case Qt::Key_Up:
        v->setValue(v->value() - 1);
        return;
    case Qt::Key_Down:
        v->setValue(v->value() + 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void LinesView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    QFontMetrics fm(font());
    const int lineHeight = std::max(1, fm.height());
    const int first = verticalScrollBar()->value();
    const int x = 4 - horizontalScrollBar()->value();
    p.setPen(palette().color(QPalette::Text));
    // Drawing starts at the first line that is scrolled into view and stops at the viewport's
    // bottom edge.
    for (int i = first, y = 0; i < lines_.size() && y < viewport()->height(); ++i, y += lineHeight)
        p.drawText(x, y + fm.ascent(), lines_[i]);
    p.end();
    if (painted)
        painted();
}

// ---- ENDOOM ---------------------------------------------------------------------------

namespace {

// The text-mode character set: what each byte draws, as Unicode.
const char16_t kCodePage437[256] = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022', u'\u25D8', u'\u25CB',
    u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C', u'\u25BA', u'\u25C4', u'\u2195', u'\u203C',
    u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8', u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194',
    u'\u25B2', u'\u25BC', u' ',    u'!',    u'"',    u'#',    u'$',    u'%',    u'&',    u'\'',
    u'(',    u')',    u'*',    u'+',    u',',    u'-',    u'.',    u'/',    u'0',    u'1',
    u'2',    u'3',    u'4',    u'5',    u'6',    u'7',    u'8',    u'9',    u':',    u';',
    u'<',    u'=',    u'>',    u'?',    u'@',    u'A',    u'B',    u'C',    u'D',    u'E',
    u'F',    u'G',    u'H',    u'I',    u'J',    u'K',    u'L',    u'M',    u'N',    u'O',
    u'P',    u'Q',    u'R',    u'S',    u'T',    u'U',    u'V',    u'W',    u'X',    u'Y',
    u'Z',    u'[',    u'\\',   u']',    u'^',    u'_',    u'`',    u'a',    u'b',    u'c',
    u'd',    u'e',    u'f',    u'g',    u'h',    u'i',    u'j',    u'k',    u'l',    u'm',
    u'n',    u'o',    u'p',    u'q',    u'r',    u's',    u't',    u'u',    u'v',    u'w',
    u'x',    u'y',    u'z',    u'{',    u'|',    u'}',    u'~',    u'\u2302', u'\u00C7', u'\u00FC',
    u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7', u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF',
    u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5', u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2',
    u'\u00FB', u'\u00F9', u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA', u'\u00BF', u'\u2310',
    u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB', u'\u2591', u'\u2592', u'\u2593', u'\u2502',
    u'\u2524', u'\u2561', u'\u2562', u'\u2556', u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C',
    u'\u255B', u'\u2510', u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567', u'\u2568', u'\u2564',
    u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B', u'\u256A', u'\u2518', u'\u250C', u'\u2588',
    u'\u2584', u'\u258C', u'\u2590', u'\u2580', u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3',
    u'\u00B5', u'\u03C4', u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248', u'\u00B0', u'\u2219',
    u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// Unpacks the colour that preview::TextColour gives for the index, with red in bits 16 to 23,
// green in 8 to 15 and blue in 0 to 7.
QColor Colour(int index)
{
    std::uint32_t rgb = preview::TextColour(index);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A straight mix of the two colours: t of 0 gives a, and t of 1 gives b.
QColor Blend(const QColor &a, const QColor &b, double t)
{
    return QColor(static_cast<int>(a.red() * (1 - t) + b.red() * t), static_cast<int>(a.green() * (1 - t) + b.green() * t),
                  static_cast<int>(a.blue() * (1 - t) + b.blue() * t));
}

} // namespace

EndoomView::EndoomView(QWidget *parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

void EndoomView::SetScreen(const std::vector<std::uint8_t> &cells)
{
    // The cells are copied, so the view keeps its own screen.
    cells_ = cells;
    update();
}

void EndoomView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    constexpr int kCols = 80, kRows = 25;
    // Two bytes per cell, 4000 in all; a shorter screen leaves the view blank.
    if (cells_.size() >= kCols * kRows * 2) {
        // Cells of the text mode's proportion (8 by 16), as large as fit.
        double cell = std::min(double(width()) / (kCols * 8), double(height()) / (kRows * 16));
        int cw = std::max(1, static_cast<int>(cell * 8)), ch = std::max(2, static_cast<int>(cell * 16));
        QPoint at((width() - cw * kCols) / 2, (height() - ch * kRows) / 2);
        QFont f = FixedFont(font());
        // The text is 7/8 of the cell's height. Its width is then stretched so that an 'M' fills
        // the cell: for example, a cell 8 wide and an 'M' 10 wide give a stretch of 80.
        f.setPixelSize(std::max(1, ch * 7 / 8));
        f.setStretch(std::clamp(static_cast<int>(100.0 * cw / std::max(1, QFontMetrics(f).horizontalAdvance(QLatin1Char('M')))), 25, 400));
        p.setFont(f);
        QFontMetrics fm(f);
        for (int row = 0; row < kRows; ++row)
            for (int col = 0; col < kCols; ++col) {
                // The even byte is the character and the odd byte its attribute.
                std::uint8_t c = cells_[static_cast<std::size_t>(row * kCols + col) * 2];
                std::uint8_t a = cells_[static_cast<std::size_t>(row * kCols + col) * 2 + 1];
                QRect r(at.x() + col * cw, at.y() + row * ch, cw, ch);
                // The low four bits choose one of 16 foreground colours; bits 4 to 6 choose one of
                // 8 background colours.
                QColor fg = Colour(a & 15), bg = Colour((a >> 4) & 7); // the top bit blinks
                p.fillRect(r, bg);
                // Blocks and shades are drawn, so that they meet their neighbours.
                switch (c) {
                // These bytes fill all of the cell, its lower half, its left half, its right half
                // or its upper half. The halves are split so that they cover odd widths and
                // heights without a gap.
                case 0xDB: p.fillRect(r, fg); continue;
                case 0xDC: p.fillRect(r.adjusted(0, ch / 2, 0, 0), fg); continue;
                case 0xDD: p.fillRect(r.adjusted(0, 0, -(cw - cw / 2), 0), fg); continue;
                case 0xDE: p.fillRect(r.adjusted(cw / 2, 0, 0, 0), fg); continue;
                case 0xDF: p.fillRect(r.adjusted(0, 0, 0, -(ch - ch / 2)), fg); continue;
                // These bytes fill the cell with the foreground mixed into the background at 25,
                // 50 or 75 percent.
                case 0xB0: p.fillRect(r, Blend(bg, fg, 0.25)); continue;
                case 0xB1: p.fillRect(r, Blend(bg, fg, 0.5)); continue;
                case 0xB2: p.fillRect(r, Blend(bg, fg, 0.75)); continue;
                // These bytes leave just the background.
                case 0x00:
                case 0x20:
                case 0xFF: continue;
                default: break;
                }
                p.setPen(fg);
                // Every other byte is drawn as its character from the table, centred in the cell.
                p.drawText(r, Qt::AlignCenter, QString(QChar(kCodePage437[c])));
            }
    }
    p.end();
    if (painted)
        painted();
}

// ---- messages -------------------------------------------------------------------------

MessageView::MessageView(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(12);
}

void MessageView::paintEvent(QPaintEvent *e)
{
    // The label paints first and the callback follows, as in the other views.
    QLabel::paintEvent(e);
    if (painted)
        painted();
}
