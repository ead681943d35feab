// Playing a sound's samples (see sound.h).
#include "sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

SoundOut::SoundOut(QObject *parent) : QObject(parent) {}

// Stop runs before the members are destroyed. Without it, the sink would be destroyed last, after
// buffer_, which it reads from.
SoundOut::~SoundOut() { Stop(); }

bool SoundOut::Available(QString *why)
{
    // Playing needs a default audio output; the text that goes with a false result is the one the
    // pane shows as its sound note.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        return true;
    *why = QStringLiteral("No audio output device: this machine cannot play the sound.");
    return false;
}

namespace {

// The samples in `format`: each output frame takes the nearest sample in
// time, on every channel.
QByteArray Convert(const std::vector<std::uint8_t> &samples, unsigned rate, const QAudioFormat &format)
{
    // At least one channel, so every frame writes something.
    const int channels = std::max(1, format.channelCount());
    const int bytes = format.bytesPerSample();
    // Frames at the output rate for the same duration. For example, 1000 samples at 11025 Hz
    // played at 44100 Hz give 4000 frames; a rate of 0 gives none.
    const std::size_t frames = rate ? samples.size() * static_cast<std::size_t>(format.sampleRate()) / rate : 0;
    QByteArray out(static_cast<qsizetype>(frames * static_cast<std::size_t>(channels * bytes)), 0);
    char *to = out.data();
    for (std::size_t f = 0; f < frames; ++f) {
        // Each frame takes the sample at or before its time, clamped to the last one. For example,
        // frame 3 at 44100 Hz from 11025 Hz reads sample 3*11025/44100 = 0.
        std::size_t from = std::min(samples.size() - 1, f * rate / static_cast<std::size_t>(format.sampleRate()));
        int centred = static_cast<int>(samples[from]) - 128; // -128 to 127
        for (int c = 0; c < channels; ++c, to += bytes) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8:
                *reinterpret_cast<std::uint8_t *>(to) = samples[from];
                break;
            case QAudioFormat::Int16: {
                // 256 times the centred value spans 16 bits: -128 becomes -32768 and 127 becomes
                // 32512.
                auto v = static_cast<std::int16_t>(centred * 256);
                std::memcpy(to, &v, sizeof v);
                break;
            }
            case QAudioFormat::Int32: {
                // Multiplying by 2^24 spreads the centred value over the full 32-bit range.
                auto v = static_cast<std::int32_t>(centred) * 16777216;
                std::memcpy(to, &v, sizeof v);
                break;
            }
            case QAudioFormat::Float: {
                // Dividing by 128 gives -1.0 up to about 0.992.
                float v = static_cast<float>(centred) / 128.0f;
                std::memcpy(to, &v, sizeof v);
                break;
            }
            // Any other sample format leaves its bytes as the zeros the output was filled with.
            default:
                break;
            }
        }
    }
    return out;
}

} // namespace

bool SoundOut::Play(const std::vector<std::uint8_t> &samples, unsigned rate, QString *why)
{
    // Any sound already playing is stopped first, and its ended callback fires before the new one
    // starts.
    Stop();
    if (!Available(why))
        return false;
    if (samples.empty() || rate == 0) {
        *why = QStringLiteral("The sound has no samples to play.");
        return false;
    }
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(rate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::UInt8);
    // When the device accepts 8-bit mono at the sound's own rate, the bytes are used as they are;
    // otherwise they are converted to the device's preferred format.
    if (device.isFormatSupported(format)) {
        data_ = QByteArray(reinterpret_cast<const char *>(samples.data()), static_cast<qsizetype>(samples.size()));
    } else {
        format = device.preferredFormat();
        data_ = Convert(samples, rate, format);
    }
    // The length comes from the original samples and rate, so Played gives the same fraction
    // whichever format is used.
    seconds_ = static_cast<double>(samples.size()) / rate;
    // buffer_ reads from data_, which is a member so that it lives as long as the sink reads from
    // it.
    buffer_.setData(data_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    // Idle means the buffer has run out, so the sink is stopped. That reaches StoppedState, which
    // calls ended exactly once for a sound that finishes by itself.
    QObject::connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            if (sink_ && state == QAudio::IdleState)
                sink_->stop(); // reaches StoppedState, which ends it
            else if (ended)
                ended();
        }
    });
    sink_->start(&buffer_);
    // A sink that fails to start is stopped at once, which also calls ended.
    if (sink_->error() != QAudio::NoError) {
        *why = QStringLiteral("The audio output would not play the sound.");
        Stop();
        return false;
    }
    return true;
}

// sink_ is moved out first, so Playing and Played see no sink. The sink is disconnected before it
// is stopped, so its StoppedState signal cannot call ended a second time after the call below.
void SoundOut::Stop()
{
    if (sink_) {
        std::unique_ptr<QAudioSink> sink = std::move(sink_);
        sink->disconnect(this);
        sink->stop();
        if (ended)
            ended();
    }
    buffer_.close();
}

// True only while the sink is active; a sink that is idle or suspended does not count.
bool SoundOut::Playing() const { return sink_ && sink_->state() == QAudio::ActiveState; }

double SoundOut::Played() const
{
    if (!sink_ || seconds_ <= 0)
        return 0;
    // Microseconds already sent to the device, divided by the sound's length, then clamped. For
    // example, 0.5 s of a 2 s sound gives 0.25.
    return std::clamp(static_cast<double>(sink_->processedUSecs()) / 1e6 / seconds_, 0.0, 1.0);
}
