// Build speed against plain copies of the same bytes, side by side in one
// run (medians of interleaved repetitions, with min and max, and the
// ratios), for freedoom2.wad and a 1 GB WAD of 1 MiB entries a byte apart;
// what every entry costs besides its data; then listing hostile
// directories and peak memory against entry size.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DDRELKO_BENCH=ON -DDRELKO_TESTS=OFF
//   cmake --build build/bench --target drelko_bench && build/bench/bench/drelko_bench [REPETITIONS] [PART]
//
// REPETITIONS (default 21) is for freedoom2.wad; the 1 GB WAD gets a
// quarter as many (at least 3), or all of them when it runs alone. PART
// keeps one part: freedoom2, spaced, fixed, memory or hostile (default:
// all of them). The load average is printed with each table.
#include "drelko.h"
#include "measure.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>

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
    int MessageBox(HWND, const char *text, const char *, UINT flags) override
    {
        // The plan is never saved: Discard, so that the program can exit.
        if ((flags & 0x000Fu) == MB_SAVEDISCARDCANCEL)
            return IDNO;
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
    // The window shows the new lists before Build is pressed, as it has
    // long done when a person presses it: their painting is not the build's.
    QCoreApplication::processEvents();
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

double Ms(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The same number of bytes as the built file through a plain 16 KiB
// read/write loop: into a new file, or over an existing one (truncated)
// with a flush to disk.
void PlainCopy(const std::string &source, const std::string &out, long bytes, bool overExisting)
{
    static std::vector<char> buf(16384);
    int in = open(source.c_str(), O_RDONLY);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | (overExisting ? O_TRUNC : O_EXCL), 0644);
    long left = bytes;
    while (left > 0) {
        ssize_t n = read(in, buf.data(), static_cast<size_t>(std::min<long>(left, 16384)));
        if (n <= 0) {
            lseek(in, 0, SEEK_SET);
            continue;
        }
        if (write(fd, buf.data(), static_cast<size_t>(n)) != n)
            std::fprintf(stderr, "plain copy: write failed\n");
        left -= n;
    }
    if (overExisting)
        fsync(fd);
    close(fd);
    close(in);
}

// The floor: the kernel copying the whole source file at once, as cp does.
// Over an existing file, as a safe cp would: into a new file, flushed,
// renamed over the old one, and the rename flushed.
void KernelCopy(const std::string &source, const std::string &out, bool overExisting)
{
    std::string to = overExisting ? out + ".new" : out;
    int in = open(source.c_str(), O_RDONLY);
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    struct stat st;
    fstat(in, &st);
    off_t left = st.st_size;
    while (left > 0) {
        ssize_t n = copy_file_range(in, nullptr, fd, nullptr, static_cast<size_t>(left), 0);
        if (n <= 0)
            break;
        left -= n;
    }
    if (overExisting) {
        fsync(fd);
        if (std::rename(to.c_str(), out.c_str()) != 0)
            std::fprintf(stderr, "kernel copy: rename failed\n");
        int dir = open(g_dir.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(dir);
        close(dir);
    }
    close(fd);
    close(in);
}

// The load average, printed with each table: the figures of a busy
// machine are read with it.
void PrintLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("  load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Build speed against the copies, each case once per repetition, in turn,
// with the source's entries in the output list.
void CompareWithCopies(const char *title, const std::string &source, int reps)
{
    ListAndTransferAll(source.c_str());
    std::string built = g_dir + "/built.wad", existing = g_dir + "/existing.wad", copy = g_dir + "/copy.bin";
    BuildTo(built);
    long bytes = FileSize(built);
    BuildTo(existing);
    const char *names[] = {"build to a new file",       "plain copy to a new file",       "whole-file copy_file_range",
                           "build over an existing file", "plain copy with flush over it", "copy_file_range, flush, rename"};
    // Each case's file is made ready (removed, or there to be replaced),
    // and what waits to be written back is written, before its clock starts.
    struct Case {
        std::function<void()> prepare, run;
    };
    auto press = [](const std::string &out) {
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
    };
    // A new file, and the one it replaces, and some to spare.
    std::size_t takes = 2 * static_cast<std::size_t>(bytes) + (64u << 20);
    auto removed = [takes](const std::string &path) {
        return [path, takes] {
            std::remove(path.c_str());
            Settle(g_dir);
            TouchFreeMemory(takes);
        };
    };
    auto present = [&](const std::string &path) {
        return [&, path] {
            if (FileSize(path) < 0)
                BuildTo(path);
            Settle(g_dir);
            TouchFreeMemory(takes);
        };
    };
    std::vector<Case> cases = {
        {removed(built), [&] { press(built); }},
        {removed(copy), [&] { PlainCopy(source, copy, bytes, false); }},
        {removed(copy), [&] { KernelCopy(source, copy, false); }},
        {present(existing), [&] { press(existing); }},
        {present(existing), [&] { PlainCopy(source, existing, bytes, true); }},
        {present(existing), [&] { KernelCopy(source, existing, true); }},
    };
    std::vector<std::vector<double>> times(cases.size()), cpu(cases.size());
    double loadBefore[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    for (int r = 0; r < reps; ++r)
        for (std::size_t c = 0; c < cases.size(); ++c) {
            cases[c].prepare();
            double cpu0 = CpuMs();
            times[c].push_back(Ms(cases[c].run));
            cpu[c].push_back(CpuMs() - cpu0);
        }
    std::printf("Build of every entry of %s (%ld bytes), %d interleaved repetitions, in one process:\n", title, bytes,
                reps);
    std::printf("  load average before: %.2f %.2f %.2f\n", loadBefore[0], loadBefore[1], loadBefore[2]);
    PrintLoad("after");
    std::vector<double> med;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        Stats st = Of(times[c]);
        med.push_back(st.median);
        std::printf("  %-32s min %8.2f  median %8.2f  max %8.2f ms; cpu median %8.2f ms\n", names[c], st.min,
                    st.median, st.max, Of(cpu[c]).median);
    }
    std::printf("  new file: build / plain copy %.3f, build / whole-file copy_file_range (the floor) %.3f\n",
                med[0] / med[1], med[0] / med[2]);
    std::printf("  existing file: build / plain copy with flush %.3f, build / copy_file_range, flush, rename %.3f\n",
                med[3] / med[4], med[3] / med[5]);
    std::fflush(stdout);
    std::remove(built.c_str());
    std::remove(existing.c_str());
    std::remove(copy.c_str());
}

// What every entry costs besides its data: the build of freedoom2.wad's
// directory alone against the whole build; and, of that, what one build
// costs whatever it holds (the progress window opened, painted at each
// phase and closed), the build of its first record alone; and the
// expansion of the list by itself.
void FixedCost(int reps)
{
    std::string bare = g_dir + "/directory-only.wad", one = g_dir + "/one-record.wad", out = g_dir + "/whole.wad",
                fixedOut = g_dir + "/fixed.wad";
    if (!MakeDirectoryOnly(kSource, bare.c_str()) || !MakeDirectoryOnly(kSource, one.c_str(), 1))
        return;
    auto press = [](const std::string &path) {
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, path.c_str());
        SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
    };
    struct Kind {
        const char *name, *source;
        std::vector<double> ms = {}, cpu = {};
    } kinds[] = {{"whole build", kSource}, {"the directory alone, no data", bare.c_str()},
                 {"its first record alone", one.c_str()}};
    for (int r = 0; r < reps; ++r)
        for (Kind &k : kinds) {
            ListAndTransferAll(k.source);
            std::remove(fixedOut.c_str());
            Settle(g_dir);
            double cpu0 = CpuMs();
            k.ms.push_back(Ms([&] { press(fixedOut); }));
            k.cpu.push_back(CpuMs() - cpu0);
        }
    std::printf("Every entry of freedoom2.wad, %d interleaved repetitions:\n", reps);
    PrintLoad("after");
    for (Kind &k : kinds) {
        Stats st = Of(k.ms);
        std::printf("  %-32s min %8.2f  median %8.2f  max %8.2f ms; cpu median %8.2f ms\n", k.name, st.min, st.median,
                    st.max, Of(k.cpu).median);
    }
    double whole = Of(kinds[0].ms).median, bareMs = Of(kinds[1].ms).median, oneMs = Of(kinds[2].ms).median;
    double wholeCpu = Of(kinds[0].cpu).median, bareCpu = Of(kinds[1].cpu).median, oneCpu = Of(kinds[2].cpu).median;
    std::printf("  fixed cost / whole build %.3f (cpu %.3f); of it, per build %.2f ms, per entry %.2f ms: "
                "per-entry cost / whole build %.3f (cpu %.3f; target under 0.10)\n",
                bareMs / whole, bareCpu / wholeCpu, oneMs, bareMs - oneMs, (bareMs - oneMs) / whole,
                (bareCpu - oneCpu) / wholeCpu);
    // The expansion alone, the part of it that grows with the entries and
    // the same routine the status bar sizes the file by: steadier than a
    // difference of two builds, for comparing one version with another.
    ListAndTransferAll(kSource);
    std::vector<double> plan;
    std::uint32_t entries = 0;
    std::uint64_t fileBytes = 0;
    for (int r = 0; r < 20 * reps; ++r)
        plan.push_back(Ms([&] { MeasureBuild(&entries, &fileBytes); }));
    Stats st = Of(plan);
    std::printf("  the expansion alone (%d times): min %.3f  median %.3f  max %.3f ms; %.0f ns an entry (median)\n",
                20 * reps, st.min, st.median, st.max, entries ? st.median * 1e6 / entries : 0.0);
    std::fflush(stdout);
    for (const std::string &f : {bare, one, out, fixedOut})
        std::remove(f.c_str());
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
        // No progress window in the child: a forked Qt must not run its loop.
        std::remove(out.c_str());
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        BuildWad();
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
    int reps = argc > 1 ? std::atoi(argv[1]) : 21;
    std::string part = argc > 2 ? argv[2] : "all";
    auto wanted = [&part](const char *name) { return part == "all" || part == name; };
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
    // Once the start-up command has made the panel.
    std::function<void()> whenStarted = [&] {
        if (!MCHandle) {
            QTimer::singleShot(0, whenStarted);
            return;
        }
        g_user.messages.clear(); // the start-up notice
        ListAndTransferAll(kSource);
        BuildTo(g_dir + "/built.wad"); // warm the cache and check the build works
        if (!g_user.messages.empty()) {
            std::fprintf(stderr, "build failed: %s\n", g_user.messages.back().c_str());
            status = 1;
        } else {
            if (wanted("freedoom2"))
                CompareWithCopies("freedoom2.wad", kSource, reps);
            std::string spaced = g_dir + "/spaced.wad";
            if (wanted("spaced") && MakeSpacedWad(spaced.c_str(), 1000, 1L << 20, 1))
                CompareWithCopies("1,000 entries of 1 MiB a byte apart", spaced, part == "spaced" ? reps : std::max(3, reps / 4));
            std::remove(spaced.c_str());
            if (wanted("fixed"))
                FixedCost(reps);
            if (wanted("hostile"))
                HostileListing();
            if (wanted("memory")) {
                long small = PeakKiBForEntry(1L << 20), large = PeakKiBForEntry(100L << 20);
                std::printf("peak resident memory growth building one 1 MiB entry: %ld KiB; one 100 MiB entry: %ld KiB\n",
                            small, large);
            }
        }
        SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
    };
    QTimer::singleShot(0, whenStarted);
    WinMain(ProgramInstance(), nullptr, "", SW_SHOWNORMAL);
    std::string cleanup = "rm -rf '" + g_dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        status = 1;
    return status;
}
