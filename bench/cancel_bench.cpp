// How soon a build stops after the user cancels it: a 1 GB WAD of 1 MiB
// entries is built through the window's Build button, and the progress
// window's Cancel is clicked at a random moment of the copy; the time from
// the click to the end of the build (temporary file removed) is measured.
// Usage: drelko_cancel_bench [WAD] [rounds]  (default: writes a 1 GB WAD in
// the working folder first)
#include "drelko.h"
#include "measure.h"
#include "platform/qt/qtaccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Quiet : UiDriver {
    int MessageBox(HWND, const char *, const char *, UINT) override { return IDOK; }
    void Dialog(HWND dlg, const char *) override { PressDialogButton(dlg, IDCANCEL); }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};

void WriteBigWad(const std::string &path)
{
    const int n = 1024;
    const std::int32_t size = 1 << 20;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::exit(2);
    unsigned char head[12];
    WadHead h{{'I', 'W', 'A', 'D'}, n, 12 + n * size};
    EncodeWadHead(head, &h);
    std::fwrite(head, 1, 12, f);
    std::string block(static_cast<std::size_t>(size), 'x');
    for (int i = 0; i < n; ++i) {
        block[0] = static_cast<char>(i);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    for (int i = 0; i < n; ++i) {
        Resource r{12 + i * size, size, {}};
        std::snprintf(r.name, sizeof r.name, "L%d", i);
        unsigned char rec[16];
        EncodeResource(rec, &r);
        std::fwrite(rec, 1, 16, f);
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string why;
    if (!PlatformStartup(argc, argv, &why))
        return 2;
    std::string wad = argc > 1 ? argv[1] : "cancel-bench.wad";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    if (argc <= 1)
        WriteBigWad(wad);
    Quiet quiet;
    SetUiDriver(&quiet);
    std::mt19937 rng(7);
    std::vector<double> latencies, fullBuild;
    for (int round = 0; round <= rounds; ++round) {
        bool measure = round > 0; // the first build runs whole, for its time
        StartProgramWithoutLoop(ProgramInstance(), false);
        ReadInputResourceFile(wad.c_str());
        std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
        SendMessage(MCHandle, WM_COMMAND, IDC_SELECT_ALL, 0);
        SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, "cancel-bench-out.wad");
        Clock::time_point clicked{};
        int delay = measure ? static_cast<int>(50 + rng() % 400) : 0;
        if (measure)
            QTimer::singleShot(delay, [&] {
                if (!BWHandle)
                    return;
                clicked = Clock::now();
                static_cast<QAbstractButton *>(WidgetOf(GetDlgItem(BWHandle, IDCANCEL)))->click();
            });
        Clock::time_point start = Clock::now();
        SendMessage(MCHandle, WM_COMMAND, IDC_BUILD, 0);
        Clock::time_point end = Clock::now();
        if (!measure)
            fullBuild.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        else if (GetBuildProgress().cancelled)
            latencies.push_back(std::chrono::duration<double, std::milli>(end - clicked).count());
        std::remove("cancel-bench-out.wad");
        PlatformResetForTests();
        ResetProgramState();
    }
    if (latencies.empty()) {
        std::printf("no build was cancelled (the builds ended before the click)\n");
        return 1;
    }
    Stats s = Of(latencies);
    std::printf("whole build of %s: %.0f ms\n", wad.c_str(), fullBuild.front());
    std::printf("cancel to end of build, %zu cancelled builds: min %.1f ms, median %.1f ms, max %.1f ms\n",
                latencies.size(), s.min, s.median, s.max);
    return 0;
}
