// Sounds and music: the Doom sound format (digitised samples), the PC
// speaker format, MUS and MIDI. Music is measured, not played.
#include "bytes.h"
#include "preview.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace preview {

// Format 3: rate and sample count, then unsigned 8-bit samples. A count
// larger than the entry is believed only as far as the bytes go.
bool DecodeSound(const std::uint8_t *data, std::size_t size, SoundInfo *out)
{
    if (size < 8 || U16(data) != 3)
        return false;
    unsigned rate = U16(data + 2);
    if (rate == 0)
        return false;
    out->rate = rate;
    out->declaredSamples = U32(data + 4);
    std::size_t n = std::min<std::size_t>(out->declaredSamples, size - 8);
    out->samples.assign(data + 8, data + 8 + n);
    return true;
}

// Format 0: a count, then one tone (0-127) per 1/140 s.
bool DecodePcSound(const std::uint8_t *data, std::size_t size, PcSoundInfo *out)
{
    if (size < 4 || U16(data) != 0)
        return false;
    std::size_t n = U16(data + 2);
    if (n == 0 || 4 + n != size)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (data[4 + i] > 127)
            return false;
    out->tones.assign(data + 4, data + 4 + n);
    return true;
}

namespace {

// A variable-length number as MUS delays and MIDI deltas write it: seven
// bits a byte, high bit set on all but the last. False past the end.
bool ReadVarLen(const std::uint8_t *data, std::size_t end, std::size_t *at, std::uint64_t *value)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (*at >= end)
            return false;
        std::uint8_t b = data[(*at)++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

} // namespace

bool DecodeMus(const std::uint8_t *data, std::size_t size, MusicInfo *out)
{
    if (size < 16 || std::memcmp(data, "MUS\x1A", 4) != 0)
        return false;
    std::size_t scoreLength = U16(data + 4), scoreStart = U16(data + 6);
    if (scoreStart > size)
        return false;
    std::size_t end = std::min(size, scoreStart + scoreLength);
    out->midi = false;
    out->tracks = 1;
    out->instruments = static_cast<int>(U16(data + 12));
    // Events until "score end" or the bytes run out; delays in 1/140 s.
    static const int kDataBytes[8] = {1, 1, 1, 1, 2, 0, 0, 0};
    std::uint64_t ticks = 0;
    std::size_t at = scoreStart;
    while (at < end) {
        std::uint8_t event = data[at++];
        int type = (event >> 4) & 7;
        if (type == 6)
            break;
        std::size_t skip = static_cast<std::size_t>(kDataBytes[type]);
        if (type == 1 && at < end && (data[at] & 0x80))
            skip = 2; // a note with its volume
        at += skip;
        if (event & 0x80) {
            std::uint64_t delay = 0;
            if (!ReadVarLen(data, end, &at, &delay))
                break;
            ticks += delay;
        }
    }
    out->seconds = static_cast<double>(ticks) / 140.0;
    return true;
}

bool DecodeMidi(const std::uint8_t *data, std::size_t size, MusicInfo *out)
{
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0 || U32BigEndian(data + 4) < 6)
        return false;
    std::size_t at = 8 + static_cast<std::size_t>(std::min<std::uint32_t>(U32BigEndian(data + 4), 1u << 20));
    unsigned tracksDeclared = (data[10] << 8) | data[11];
    unsigned division = (data[12] << 8) | data[13];
    if (division == 0 || tracksDeclared == 0)
        return false;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos; // tick, microseconds per quarter note
    std::set<int> programs;
    std::uint64_t lastTick = 0;
    int tracks = 0;
    while (at + 8 <= size) {
        std::uint32_t length = U32BigEndian(data + at + 4);
        bool isTrack = std::memcmp(data + at, "MTrk", 4) == 0;
        std::size_t body = at + 8;
        std::size_t end = length > size - body ? size : body + length;
        at = end;
        if (!isTrack)
            continue;
        ++tracks;
        std::uint64_t tick = 0;
        std::uint8_t status = 0;
        std::size_t p = body;
        while (p < end) {
            std::uint64_t delta = 0;
            if (!ReadVarLen(data, end, &p, &delta) || p >= end)
                break;
            tick += delta;
            std::uint8_t b = data[p];
            if (b >= 0x80) {
                status = b;
                ++p;
            } else if (status < 0x80) {
                break; // running status with none to run on
            }
            if (status == 0xFF) {
                if (p >= end)
                    break;
                std::uint8_t type = data[p++];
                std::uint64_t len = 0;
                if (!ReadVarLen(data, end, &p, &len) || len > end - p)
                    break;
                if (type == 0x51 && len == 3)
                    tempos.emplace_back(tick, (data[p] << 16) | (data[p + 1] << 8) | data[p + 2]);
                p += static_cast<std::size_t>(len);
                if (type == 0x2F)
                    break;
                status = 0;
            } else if (status == 0xF0 || status == 0xF7) {
                std::uint64_t len = 0;
                if (!ReadVarLen(data, end, &p, &len) || len > end - p)
                    break;
                p += static_cast<std::size_t>(len);
                status = 0;
            } else if (status >= 0xF0) {
                break; // no other system message belongs in a file
            } else {
                int kind = status >> 4;
                std::size_t n = (kind == 0xC || kind == 0xD) ? 1 : 2;
                if (n > end - p)
                    break;
                if (kind == 0xC)
                    programs.insert(((status & 0x0F) == 9 ? 128 : 0) + (data[p] & 0x7F));
                p += n;
            }
        }
        lastTick = std::max(lastTick, tick);
    }
    if (tracks == 0)
        return false;
    out->midi = true;
    out->tracks = tracks;
    out->instruments = static_cast<int>(programs.size());
    if (division & 0x8000) {
        // Frames per second and ticks per frame.
        int fps = 256 - static_cast<int>(division >> 8);
        int perFrame = static_cast<int>(division & 0xFF);
        out->seconds = fps > 0 && perFrame > 0 ? static_cast<double>(lastTick) / (fps * perFrame) : 0.0;
        return true;
    }
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    double seconds = 0;
    std::uint64_t tick = 0;
    double perQuarter = 500000; // 120 beats a minute until told otherwise
    for (const auto &[at_, tempo] : tempos) {
        if (at_ >= lastTick)
            break;
        seconds += static_cast<double>(at_ - tick) * perQuarter / 1e6 / division;
        tick = at_;
        perQuarter = tempo;
    }
    seconds += static_cast<double>(lastTick - tick) * perQuarter / 1e6 / division;
    out->seconds = seconds;
    return true;
}

} // namespace preview
