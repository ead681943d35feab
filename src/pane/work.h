// What the preview pane's worker threads do: read an entry, decode it, and
// make what the pane's views show. No widget is touched here. Private to
// src/pane.
#pragma once

#include "pane.h"
#include "preview/preview.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct Job {
    std::uint64_t generation = 0;
    PaneEntry entry;
    QSize mapRoom; // what a map is drawn to fit
};

struct Outcome {
    std::uint64_t generation = 0;
    PaneEntry entry;
    bool loaded = false;
    preview::Kind kind = preview::Kind::Hex;
    QString describe;
    QImage image; // a picture, or a map drawn
    bool offsets = false;
    QPoint origin;
    std::shared_ptr<const preview::MapInfo> map; // drawn again when the pane is resized
    std::shared_ptr<const std::vector<std::uint8_t>> samples;
    unsigned rate = 0;
    QStringList lines;                // text or hex
    std::vector<std::uint8_t> screen; // ENDOOM
    QString message;                  // what the message view says
};

// Reads and decodes the job's entry; safe on any thread.
Outcome Work(const Job &job);
// The map drawn as large as fits in `room`, in its own proportions.
QImage MapImage(const preview::MapInfo &map, QSize room);
