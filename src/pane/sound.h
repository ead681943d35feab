// Playing a sound's samples on the machine's audio output (Qt Multimedia),
// in the device's own format when it takes no 8-bit samples at the
// sound's rate. Private to src/pane.
#pragma once

#include <QBuffer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAudioSink;

class SoundOut : public QObject {
public:
    explicit SoundOut(QObject *parent);
    ~SoundOut() override;
    // Whether there is a device to play on; if not, why, in a sentence.
    static bool Available(QString *why);
    // Starts playing (unsigned 8-bit samples at `rate`); false, with why, when it cannot.
    bool Play(const std::vector<std::uint8_t> &samples, unsigned rate, QString *why);
    void Stop();
    bool Playing() const;
    // How far playing has come, 0 to 1.
    double Played() const;
    // Called when playing ends by itself or is stopped.
    std::function<void()> ended;

private:
    std::unique_ptr<QAudioSink> sink_;
    QByteArray data_;
    QBuffer buffer_;
    double seconds_ = 0;
};
