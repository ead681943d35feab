// What the preview pane's worker threads do (see work.h).
#include "work.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies a preview::Image into a QImage one row at a time through scanLine, reading width*4 bytes
// per row, so rgba must hold at least width*height*4 bytes. It returns a null image when either
// side is zero or negative, or when the QImage cannot be allocated. The result is converted to
// premultiplied ARGB32 for drawing.
QImage ToQImage(const preview::Image &img)
{
    if (img.width <= 0 || img.height <= 0)
        return {};
    QImage q(img.width, img.height, QImage::Format_RGBA8888);
    if (q.isNull())
        return {};
    const std::size_t row = static_cast<std::size_t>(img.width) * 4;
    for (int y = 0; y < img.height; ++y)
        std::memcpy(q.scanLine(y), img.rgba.data() + static_cast<std::size_t>(y) * row, row);
    return q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage MapImage(const preview::MapInfo &map, QSize room)
{
    int w = 0, h = 0;
    preview::MapImageSize(map, preview::kMapImageSide, &w, &h);
    // The smaller of the two ratios keeps the whole map inside the room, and a room side below 16
    // counts as 16. For example, a 512 by 256 map in a 300 by 400 room gives min(0.586, 1.5625),
    // which draws it at 300 by 150.
    double scale = std::min(static_cast<double>(std::max(room.width(), 16)) / w,
                            static_cast<double>(std::max(room.height(), 16)) / h);
    // Each side is rounded and kept at 1 pixel or more.
    int fw = std::max(1, static_cast<int>(std::lround(w * scale)));
    int fh = std::max(1, static_cast<int>(std::lround(h * scale)));
    return ToQImage(preview::RenderMap(map, fw, fh));
}

namespace {

// Lines as the text view shows them: tabs to the next column of 8.
QStringList TextLines(const std::string &text)
{
    // A final newline leaves an empty last piece, which is dropped, so "a\nb\n" gives two lines
    // and empty text gives none.
    QStringList lines = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        // Lines ending in CRLF lose their carriage return.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Lines without tabs are kept as they are rather than rebuilt.
        if (!line.contains(QLatin1Char('\t')))
            continue;
        QString out;
        for (QChar c : line) {
            if (c == QLatin1Char('\t'))
                out += QString(8 - out.size() % 8, QLatin1Char(' '));
            else
                out += c;
        }
        line = out;
    }
    return lines;
}

QString MusicText(const preview::MusicInfo &m)
{
    QString s = m.midi ? QStringLiteral("MIDI music") : QStringLiteral("MUS music");
    s += QStringLiteral("\n%1 seconds").arg(m.seconds, 0, 'f', 1);
    s += QStringLiteral("\n%1 instruments").arg(m.instruments);
    if (m.midi)
        s += QStringLiteral(", %1 tracks").arg(m.tracks);
    return s;
}

} // namespace

Outcome Work(const Job &job)
{
    Outcome o;
    // The job's generation and entry are copied first, so every outcome, including a failed one,
    // carries them.
    o.generation = job.generation;
    o.entry = job.entry;
    try {
        preview::EntryData data;
        std::string why;
        if (!preview::LoadEntry(job.entry.wad, job.entry.name, job.entry.start, job.entry.length, &data, &why)) {
            // On a failed load, loaded stays false and message holds the reason.
            o.message = QString::fromStdString(why);
            return o;
        }
        preview::Preview p = preview::Decode(data);
        o.loaded = true;
        o.kind = p.kind;
        o.describe = QString::fromStdString(preview::Describe(p));
        switch (p.kind) {
        case preview::Kind::Map:
            // The map is kept shared in the outcome so it can be drawn again later, and it is
            // drawn now to fit job.mapRoom.
            o.map = std::make_shared<const preview::MapInfo>(std::move(p.map));
            o.image = MapImage(*o.map, job.mapRoom);
            break;
        case preview::Kind::Sound:
            o.rate = p.sound.rate;
            o.samples = std::make_shared<const std::vector<std::uint8_t>>(std::move(p.sound.samples));
            break;
        case preview::Kind::Text:
            o.lines = TextLines(p.text);
            break;
        case preview::Kind::Hex:
            o.lines = TextLines(preview::HexDump(p.bytes));
            break;
        case preview::Kind::Endoom:
            o.screen = std::move(p.bytes);
            break;
        case preview::Kind::Music:
            o.message = MusicText(p.music);
            break;
        case preview::Kind::PcSound:
            // The seconds are the tone count divided by 140, to two places, so 280 tones show as
            // 2.00 seconds.
            o.message = QStringLiteral("PC speaker sound\n%1 tones, %2 seconds")
                            .arg(p.pcSound.tones.size())
                            .arg(static_cast<double>(p.pcSound.tones.size()) / 140.0, 0, 'f', 2);
            break;
        case preview::Kind::Empty:
            o.message = QStringLiteral("A marker: it holds no data.");
            break;
        // Any other kind is tried as a picture. If PictureOf fails, the image stays null and the
        // message empty.
        default: {
            preview::Image image;
            if (preview::PictureOf(p, preview::kMapImageSide, &image)) {
                o.image = ToQImage(image);
                o.offsets = p.hasOffsets;
                o.origin = QPoint(p.leftOffset, p.topOffset);
            }
            break;
        }
        }
    } catch (const std::exception &) {
        o.loaded = false;
        o.message = QStringLiteral("Not enough memory to show this entry.");
    }
    return o;
}
