// How long the preview takes to read and decode an entry, without the
// pane: every entry of freedoom1.wad and freedoom2.wad (maps drawn at
// 800x600 as well), repeated and interleaved; and a 100 MB entry, whose
// start is shown at once. Prints per kind the min, median and max over
// entries of each entry's median time, and the slowest entries.
#include "measure.h"
#include "preview/preview.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Milliseconds from `a` to `b`, kept as a double so that sub-millisecond times survive.
double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One directory record of a WAD, with its time from each repetition and the kind the preview
// decoded it as; `kind` stays Hex until the first timed pass sets it.
struct Entry {
    std::string wad, name;
    std::int64_t start, length;
    std::vector<double> times;
    preview::Kind kind = preview::Kind::Hex;
};

// Reads the 12-byte header, then the whole directory in one read of 16-byte records (offset,
// length, eight-byte name). The result is empty if the file does not open, and also if the header
// or the directory comes up short.
std::vector<Entry> Directory(const std::string &wad)
{
    std::vector<Entry> out;
    std::FILE *f = std::fopen(wad.c_str(), "rb");
    if (!f)
        return out;
    unsigned char head[12];
    if (std::fread(head, 1, 12, f) == 12) {
        auto le = [](const unsigned char *p) {
            // The top byte is shifted as unsigned, so a byte of 0x80 or more can reach bit 31
            // without overflowing a signed int.
            return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24);
        };
        std::int32_t n = le(head + 4), at = le(head + 8);
        std::vector<unsigned char> dir(static_cast<std::size_t>(n) * 16);
        if (fseek(f, at, SEEK_SET) == 0 && std::fread(dir.data(), 1, dir.size(), f) == dir.size())
            for (std::int32_t i = 0; i < n; ++i) {
                const unsigned char *r = dir.data() + i * 16;
                // Nine zeroed bytes, so a name that fills all eight still ends.
                char name[9] = {};
                std::memcpy(name, r + 8, 8);
                out.push_back({wad, name, le(r), le(r + 4), {}, preview::Kind::Hex});
            }
    }
    std::fclose(f);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<Entry> entries;
    // A WAD that cannot be opened adds no entries and is not reported.
    for (const char *wad : {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"}) {
        std::vector<Entry> d = Directory(wad);
        entries.insert(entries.end(), d.begin(), d.end());
    }
    // One entry of 100 MB.
    std::string big = "/tmp/drelko-preview-bench.wad";
    {
        std::FILE *f = std::fopen(big.c_str(), "wb");
        // 100 << 20 is 104,857,600 bytes, so the directory starts at 12 + 104,857,600 =
        // 104,857,612.
        const std::int32_t size = 100 << 20;
        unsigned char head[12] = {'P', 'W', 'A', 'D', 1, 0, 0, 0};
        std::int32_t dir = 12 + size;
        std::memcpy(head + 8, &dir, 4);
        std::fwrite(head, 1, 12, f);
        // A hundred blocks of 1 MiB fill exactly `size` bytes.
        std::vector<unsigned char> block(1 << 20, 0x5A);
        for (int i = 0; i < 100; ++i)
            std::fwrite(block.data(), 1, block.size(), f);
        // The one directory record: data at offset 12, `size` bytes long, named HUGE padded with
        // NULs to eight bytes.
        std::int32_t rec[2] = {12, size};
        std::fwrite(rec, 1, 8, f);
        std::fwrite("HUGE\0\0\0\0", 1, 8, f);
        std::fclose(f);
    }
    // It goes last so that `entries.back()` is this entry when the report comes.
    entries.push_back({big, "HUGE", 12, 100 << 20, {}, preview::Kind::Hex});

    // Each repetition goes through every entry before the next one starts, so a slow stretch of
    // the machine falls on many entries and not on the repetitions of one.
    for (int r = 0; r < reps; ++r)
        for (Entry &e : entries) {
            auto t0 = std::chrono::steady_clock::now();
            preview::EntryData data;
            std::string why;
            // Any entry that fails to load ends the run with exit 1.
            if (!preview::LoadEntry(e.wad, e.name, e.start, e.length, &data, &why)) {
                std::fprintf(stderr, "%s: %s\n", e.name.c_str(), why.c_str());
                return 1;
            }
            preview::Preview p = preview::Decode(data);
            // Only maps pay for rendering inside the timed span.
            if (p.kind == preview::Kind::Map)
                (void)preview::RenderMap(p.map, 800, 600);
            e.times.push_back(Ms(t0, std::chrono::steady_clock::now()));
            // Every pass overwrites the kind; the last pass's kind is the one reported.
            e.kind = p.kind;
        }
    unlink(big.c_str());

    std::map<std::string, std::vector<double>> byKind;
    std::vector<std::pair<double, std::string>> slowest;
    for (const Entry &e : entries) {
        // Each entry gives one number, the median of its repetitions; the per-kind min, median and
        // max are then taken over these numbers.
        double median = Of(e.times).median;
        byKind[preview::KindName(e.kind)].push_back(median);
        slowest.emplace_back(median, e.name + " (" + preview::KindName(e.kind) + ", " + std::to_string(e.length) +
                                         " bytes, " + e.wad.substr(e.wad.rfind('/') + 1) + ")");
    }
    std::printf("read and decode, ms per entry (median of %d interleaved repetitions), over entries:\n", reps);
    std::printf("%-18s %7s %9s %9s %9s\n", "kind", "entries", "min", "median", "max");
    for (const auto &[kind, times] : byKind) {
        Stats s = Of(times);
        std::printf("%-18s %7zu %9.3f %9.3f %9.3f\n", kind.c_str(), times.size(), s.min, s.median, s.max);
    }
    Stats huge = Of(entries.back().times);
    std::printf("the 100 MB entry (%s): min %.3f, median %.3f, max %.3f ms\n", preview::KindName(entries.back().kind),
                huge.min, huge.median, huge.max);
    // Reverse iterators sort from slowest down; pairs compare time first, then label.
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("slowest:\n");
    for (std::size_t i = 0; i < 8 && i < slowest.size(); ++i)
        std::printf("  %9.3f ms  %s\n", slowest[i].first, slowest[i].second.c_str());
    return 0;
}
