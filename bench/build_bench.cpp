// Build speed against a plain copy, and peak memory against entry size.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DDRELKO_BENCH=ON -DDRELKO_TESTS=OFF
//   cmake --build build/bench --target drelko_bench && build/bench/bench/drelko_bench
#include "drelko.h"

#include <QTimer>

#include <chrono>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <vector>
#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const kSource = "/usr/share/games/doom/freedoom2.wad";
std::string g_dir;

struct QuietUser : UiDriver {
    std::vector<std::string> messages;
    int MessageBox(HWND, const char *text, const char *, UINT) override
    {
        messages.push_back(text);
        return IDOK;
    }
    void Dialog(HWND dlg, const char *) override { PressDialogButton(dlg, IDCANCEL); }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};
QuietUser g_user;

void ListAndTransferAll(const char *wad)
{
    SendMessage(MCHandle, WM_COMMAND, IDC_CLEAR, 0);
    ReadInputResourceFile(wad);
    std::snprintf(LastWad, sizeof LastWad, "%s", wad);
    SendMessage(MCHandle, WM_COMMAND, IDC_SELECT_ALL, 0);
    SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
}

void BuildTo(const std::string &out)
{
    std::remove(out.c_str());
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
    SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
}

long FileSize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void BM_BuildFreedoom2(benchmark::State &state)
{
    std::string out = g_dir + "/built.wad";
    for (auto _ : state)
        BuildTo(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(out));
    if (!g_user.messages.empty())
        state.SkipWithError(g_user.messages.back().c_str());
}

// Over an existing file: written under a free name, flushed to disk, renamed.
void BM_BuildOverExisting(benchmark::State &state)
{
    std::string out = g_dir + "/built.wad";
    for (auto _ : state) {
        state.PauseTiming();
        if (FileSize(out) < 0)
            BuildTo(out);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        state.ResumeTiming();
        SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FileSize(out));
    if (!g_user.messages.empty())
        state.SkipWithError(g_user.messages.back().c_str());
}

// The same number of bytes through a plain 16 KiB read/write loop, with
// the flush to disk the builder also does (arg 1) or without it (arg 0).
void BM_PlainCopy(benchmark::State &state)
{
    std::string built = g_dir + "/built.wad", out = g_dir + "/copy.bin";
    long bytes = FileSize(built);
    std::vector<char> buf(16384);
    for (auto _ : state) {
        int in = open(kSource, O_RDONLY);
        std::remove(out.c_str()); // a new file each time, as the build writes
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        long left = bytes;
        while (left > 0) {
            ssize_t n = read(in, buf.data(), static_cast<size_t>(std::min<long>(left, 16384)));
            if (n <= 0) {
                lseek(in, 0, SEEK_SET);
                continue;
            }
            if (write(fd, buf.data(), static_cast<size_t>(n)) != n)
                state.SkipWithError("write failed");
            left -= n;
        }
        if (state.range(0))
            fsync(fd);
        close(fd);
        close(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// Medians of several runs: single runs of disk-bound work are noisy here.
BENCHMARK(BM_BuildFreedoom2)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(7);
BENCHMARK(BM_BuildOverExisting)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(7);
BENCHMARK(BM_PlainCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(7);

struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

long VmKiB(const char *field)
{
    long value = -1;
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, std::strlen(field)) == 0)
                value = std::strtol(line + std::strlen(field), nullptr, 10);
        std::fclose(f);
    }
    return value;
}

// Growth of peak resident memory in a child that builds a PWAD holding one entry of
// `size` bytes.
long PeakKiBForEntry(long size)
{
    std::string src = g_dir + "/one-entry.wad", out = g_dir + "/one-out.wad";
    {
        std::FILE *f = std::fopen(src.c_str(), "wb");
        auto le = [&](std::int32_t v) {
            unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
            std::fwrite(b, 1, 4, f);
        };
        std::fwrite("PWAD", 1, 4, f);
        le(1);
        le(static_cast<std::int32_t>(12 + size));
        std::vector<char> block(1 << 20, 'x');
        for (long left = size; left > 0; left -= static_cast<long>(block.size()))
            std::fwrite(block.data(), 1, static_cast<size_t>(std::min<long>(left, static_cast<long>(block.size()))), f);
        le(12);
        le(static_cast<std::int32_t>(size));
        std::fwrite("BIGLUMP\0", 1, 8, f);
        std::fclose(f);
    }
    ListAndTransferAll(src.c_str());
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Start the peak over from what the child holds now, then build.
        if (std::FILE *c = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", c);
            std::fclose(c);
        }
        long base = VmKiB("VmRSS:");
        BuildTo(out);
        long peak = FileSize(out) == 12 + size + 16 ? VmKiB("VmHWM:") - base : -1;
        if (write(fds[1], &peak, sizeof peak) != sizeof peak)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long peak = -1;
    if (read(fds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::remove(src.c_str());
    std::remove(out.c_str());
    return peak;
}

std::string Rec16(std::int32_t start, std::int32_t length, const char *name)
{
    std::string r(16, '\0');
    for (int i = 0; i < 4; ++i) {
        r[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(start) >> (8 * i));
        r[static_cast<std::size_t>(4 + i)] = static_cast<char>(static_cast<std::uint32_t>(length) >> (8 * i));
    }
    std::memcpy(&r[8], name, std::min<std::size_t>(std::strlen(name), 8));
    return r;
}

// Listing hostile directories: wall time and growth of peak memory, each in a child.
void HostileListing()
{
    auto head = [](std::int32_t count, std::int32_t dir) {
        return std::string("IWAD") + Rec16(count, dir, "").substr(0, 8);
    };
    std::string three = Rec16(0, 0, "A") + Rec16(0, 0, "THINGS") + Rec16(0, 0, "B");
    std::string million = head(1000002, 12);
    for (int i = 0; i < 1000000; ++i)
        million += Rec16(12, 0x7FFFFFFF, i % 2 ? "SEGS" : "BLOCKMAP");
    million += Rec16(0, 0, "LAST") + Rec16(0, 0, "REALLY");
    std::string manyListed = head(1000000, 12);
    for (int i = 0; i < 1000000; ++i)
        manyListed += Rec16(0, 0, ("L" + std::to_string(i)).c_str());
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"two billion entries claimed over 3 records", head(2000000000, 12) + three},
        {"negative count over 3 records", head(-2000000000, 12) + three},
        {"directory offset near 2 GiB", head(3, 0x7FFFFFF0) + three},
        {"a million map-data records", million},
        {"a million listed records (for scale)", manyListed},
    };
    std::string path = g_dir + "/hostile.wad";
    for (const Case &c : cases) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_t pid = fork();
        if (pid == 0) {
            if (std::FILE *cr = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", cr);
                std::fclose(cr);
            }
            long base = VmKiB("VmRSS:");
            auto t0 = std::chrono::steady_clock::now();
            ReadInputResourceFile(path.c_str());
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            long lines = static_cast<long>(SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_GETCOUNT, 0, 0));
            double result[3] = {ms, static_cast<double>(VmKiB("VmHWM:") - base), static_cast<double>(lines)};
            if (write(fds[1], result, sizeof result) != sizeof result)
                _exit(1);
            _exit(0);
        }
        close(fds[1]);
        double result[3] = {-1, -1, -1};
        if (read(fds[0], result, sizeof result) != sizeof result)
            result[0] = -1;
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        std::printf("listing %-45s %9zu bytes: %8.1f ms, peak memory +%6.0f KiB, %7.0f lines\n", c.what,
                    c.bytes.size(), result[0], result[1], result[2]);
    }
    std::remove(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/drelko-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    g_dir = tmpl;
    SetUiDriver(&g_user);
    int status = 0;
    QTimer::singleShot(0, [&] {
        g_user.messages.clear(); // the start-up notice
        ListAndTransferAll(kSource);
        BuildTo(g_dir + "/built.wad"); // warm the cache and check the build works
        if (!g_user.messages.empty()) {
            std::fprintf(stderr, "build failed: %s\n", g_user.messages.back().c_str());
            status = 1;
        } else {
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            double build = reporter.times["BM_BuildFreedoom2"], replace = reporter.times["BM_BuildOverExisting"];
            double copySync = reporter.times["BM_PlainCopy/1"], copy = reporter.times["BM_PlainCopy/0"];
            std::printf("\nmedians: build to a new file %.1f ms, plain copy %.1f ms; "
                        "build over an existing file %.1f ms, plain copy with flush %.1f ms\n",
                        build, copy, replace, copySync);
            if (build > 0 && copySync > 0 && copy > 0 && replace > 0)
                std::printf("new file: build / plain copy %.2f; existing file: build / plain copy with flush %.2f "
                            "(target: at most 1.50)\n",
                            build / copy, replace / copySync);
            long small = PeakKiBForEntry(1L << 20), large = PeakKiBForEntry(100L << 20);
            HostileListing();
            std::printf("peak resident memory growth building one 1 MiB entry: %ld KiB; one 100 MiB entry: %ld KiB\n",
                        small, large);
        }
        SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
    });
    WinMain(ProgramInstance(), nullptr, "", SW_SHOWNORMAL);
    std::string cleanup = "rm -rf '" + g_dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        status = 1;
    return status;
}
