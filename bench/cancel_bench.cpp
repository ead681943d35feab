// How soon a build stops after the user cancels it, and what the size of the
// pieces the kernel copies between two looks at the progress window costs
// the build. A 1 GB WAD of 1 MiB entries is built through the window's
// Build button with each piece size, interleaved: once whole (timed), once
// cancelled at a random moment of the copy. The Cancel is delivered from
// another thread, as the window system's input arrives: a click posted to
// the program's event queue, taken up when the build next looks. Timed from
// the moment it is delivered to the moment the Build command returns (the
// temporary file removed, the progress window closed, the main window
// enabled again). Writes back what is dirty before each timed case.
// Usage: drelko_cancel_bench [REPETITIONS] [WAD] [PIECE-KiB...]
//   (default: 9 repetitions; a 1 GB WAD written in the working folder when
//   WAD is missing, removed after; the previous piece of 4096 KiB against
//   the program's own)
#include "drelko.h"
#include "measure.h"
#include "platform/qt/qtaccess.h"
#include "wadkit/copy.h"

#include <QAbstractButton>
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Quiet : UiDriver {
    int MessageBox(HWND, const char *, const char *, UINT) override { return IDOK; }
    void Dialog(HWND dlg, const char *) override { PressDialogButton(dlg, IDCANCEL); }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char kOut[] = "cancel-bench-out.wad";

struct Run {
    double buildMs = 0;             // the Build command, start to return
    double deliveredToSeenMs = -1;  // the Cancel waiting for the build to look
    double deliveredToReturnMs = -1;
    bool cancelled = false;
};

// One build of every entry of `wad`; with `cancelAfterMs` >= 0, a Cancel is
// delivered that long after the Build command starts.
Run BuildOnce(const std::string &wad, double cancelAfterMs)
{
    Run run;
    StartProgramWithoutLoop(ProgramInstance(), false);
    ReadInputResourceFile(wad.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
    SendMessage(MCHandle, WM_COMMAND, IDC_SELECT_ALL, 0);
    SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
    SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, kOut);
    Settle(".");

    std::atomic<bool> stop{false};
    Clock::time_point delivered{}, seen{};
    std::thread canceller;
    Clock::time_point start = Clock::now();
    if (cancelAfterMs >= 0)
        canceller = std::thread([&] {
            auto at = start + std::chrono::microseconds(static_cast<long>(cancelAfterMs * 1000));
            while (Clock::now() < at && !stop.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (stop.load())
                return;
            delivered = Clock::now();
            QMetaObject::invokeMethod(
                qApp,
                [&seen] {
                    if (!BWHandle)
                        return;
                    seen = Clock::now();
                    static_cast<QAbstractButton *>(WidgetOf(GetDlgItem(BWHandle, IDCANCEL)))->click();
                },
                Qt::QueuedConnection);
        });
    SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
    Clock::time_point end = Clock::now();
    stop.store(true);
    if (canceller.joinable())
        canceller.join();
    QCoreApplication::processEvents(); // a Cancel delivered too late goes here
    run.buildMs = Ms(end - start);
    run.cancelled = GetBuildProgress().cancelled;
    if (run.cancelled) {
        run.deliveredToSeenMs = Ms(seen - delivered);
        run.deliveredToReturnMs = Ms(end - delivered);
    }
    std::remove(kOut);
    PlatformResetForTests();
    ResetProgramState();
    return run;
}

void WriteBigWad(const std::string &path)
{
    // 1,024 entries of 1 MiB, one after another as WADs hold them: runs of
    // entries are copied by the kernel a piece at a time.
    if (!MakeSpacedWad(path.c_str(), 1024, 1L << 20, 0)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

void Print(const char *what, const std::vector<double> &v)
{
    if (v.empty()) {
        std::printf("    %-34s none\n", what);
        return;
    }
    Stats s = Of(v);
    std::printf("    %-34s median %8.1f ms   min %8.1f   max %8.1f   (%zu)\n", what, s.median, s.min, s.max, v.size());
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string why;
    if (!PlatformStartup(argc, argv, &why))
        return 2;
    int reps = argc > 1 ? std::atoi(argv[1]) : 9;
    std::string wad = argc > 2 ? argv[2] : "cancel-bench.wad";
    std::vector<std::int64_t> pieces;
    for (int i = 3; i < argc; ++i)
        pieces.push_back(std::atoll(argv[i]) * 1024);
    if (pieces.empty())
        pieces = {4 * 1024 * 1024, kKernelCopyPiece};
    bool written = access(wad.c_str(), R_OK) != 0;
    if (written)
        WriteBigWad(wad);
    Quiet quiet;
    SetUiDriver(&quiet);

    struct Figures {
        std::vector<double> build, seen, returned;
        int missed = 0;
    };
    std::vector<Figures> figures(pieces.size());
    std::mt19937 rng(7);
    double wholeMs = 0;
    for (int rep = 0; rep < reps; ++rep) {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            std::size_t i = rep % 2 ? pieces.size() - 1 - k : k; // interleaved, each order in turn
            SetKernelCopyPiece(pieces[i]);
            Run whole = BuildOnce(wad, -1);
            figures[i].build.push_back(whole.buildMs);
            wholeMs = whole.buildMs;
            // A random moment of the copy: past the listing, before the end.
            std::uniform_real_distribution<double> moment(0.15 * wholeMs, 0.85 * wholeMs);
            Run cancelled = BuildOnce(wad, moment(rng));
            if (!cancelled.cancelled) {
                ++figures[i].missed;
                continue;
            }
            figures[i].seen.push_back(cancelled.deliveredToSeenMs);
            figures[i].returned.push_back(cancelled.deliveredToReturnMs);
        }
    }
    SetKernelCopyPiece(kKernelCopyPiece);
    std::printf("%s, %d repetitions, piece sizes interleaved:\n", wad.c_str(), reps);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::printf("  pieces of %lld KiB%s\n", static_cast<long long>(pieces[i] / 1024),
                    pieces[i] == kKernelCopyPiece ? " (the program's)" : "");
        Print("whole build", figures[i].build);
        Print("Cancel delivered -> seen", figures[i].seen);
        Print("Cancel delivered -> Build returned", figures[i].returned);
        if (figures[i].missed)
            std::printf("    %d builds ended before their Cancel\n", figures[i].missed);
    }
    if (pieces.size() == 2 && !figures[0].build.empty() && !figures[1].build.empty())
        std::printf("  whole build, median ratio %lld KiB / %lld KiB: %.3f\n",
                    static_cast<long long>(pieces[1] / 1024), static_cast<long long>(pieces[0] / 1024),
                    Of(figures[1].build).median / Of(figures[0].build).median);
    if (written)
        std::remove(wad.c_str());
    return 0;
}
