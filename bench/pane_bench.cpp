// The preview pane's time from a cursor move to the painted pane, on the
// window program's real window and pane: every line of a WAD's input list
// (entries up to 1 MiB; freedoom2.wad by default) a Down key at a time,
// its largest map jumped to between them, and a 100 MB entry in the output
// list taking the focus. Medians of interleaved repetitions with min and
// max, by kind, against the targets: 30 ms for an entry up to 1 MiB, 50 ms
// for the largest map, and the 100 MB entry's hex view at once.
//
//   xvfb-run -a drelko_pane_bench [REPETITIONS] [WAD]
#include "drelko.h"
#include "measure.h"
#include "pane/pane_access.h"
#include "platform/qt/qtaccess.h"
#include "shell/preview_pane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Answers : UiDriver {
    int MessageBox(HWND, const char *text, const char *, UINT) override
    {
        std::fprintf(stderr, "message: %s\n", text);
        return IDOK;
    }
    void Dialog(HWND dlg, const char *) override { PressDialogButton(dlg, IDCANCEL); }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the loop until the pane has painted a preview asked for after
// `before`; the milliseconds from `start`, or -1 after 10 s.
double UntilPainted(std::uint64_t before, double start)
{
    for (;;) {
        PaneState s = PaneStateNow();
        if (s.requested > before && s.paintedGeneration == s.requested)
            return NowMs() - start;
        if (NowMs() - start > 10000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

std::string KindOf(const std::string &describe)
{
    std::size_t comma = describe.find(',');
    return comma == std::string::npos ? describe : describe.substr(0, comma);
}

// A PWAD whose one entry HUGE is 100 MB, a hole in a sparse file.
bool MakeHugeWad(const std::string &path)
{
    const long huge = 100L * 1000 * 1000;
    unsigned char bytes[12 + 16] = {'P', 'W', 'A', 'D', 1, 0, 0, 0, 12, 0, 0, 0};
    long start = 12 + 16;
    for (int i = 0; i < 4; ++i) {
        bytes[12 + i] = static_cast<unsigned char>(start >> (8 * i));
        bytes[16 + i] = static_cast<unsigned char>(huge >> (8 * i));
    }
    std::memcpy(bytes + 20, "HUGE", 4);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    ok = std::fclose(f) == 0 && ok;
    return ok && truncate(path.c_str(), start + huge) == 0;
}

void Report(const char *what, const std::vector<double> &ms, double target)
{
    if (ms.empty())
        return;
    Stats s = Of(ms);
    std::size_t over = 0;
    for (double m : ms)
        over += m > target;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf("%-22s %6zu  median %7.2f ms  min %7.2f  p99 %7.2f  max %8.2f  target %3.0f ms: %zu over\n", what,
                ms.size(), s.median, s.min, p99, s.max, target, over);
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string wad = argc > 2 ? argv[2] : "/usr/share/games/doom/freedoom2.wad";
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/drelko-pane-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    const std::string huge = std::string(tmpl) + "/huge.wad";
    if (!MakeHugeWad(huge))
        return 2;
    Answers user;
    SetUiDriver(&user);
    SetPreviewPaneMaker(&CreatePreviewPane);
    if (StartProgramWithoutLoop(ProgramInstance(), false) != 0 || !PreviewPaneShown())
        return 2;
    FrameOf(Main)->activateWindow();

    // The 100 MB entry in the output list; then the WAD in the input list.
    ReadInputResourceFile(huge.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", huge.c_str());
    SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_SETSEL, TRUE, 0);
    SendMessage(MCHandle, WM_COMMAND, IDC_TRANSFER, 0);
    ReadInputResourceFile(wad.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
    QListView *input = ListViewOf(GetDlgItem(MCHandle, IDC_INPUT_LIST));
    QListView *output = ListViewOf(GetDlgItem(MCHandle, IDC_OUTPUT_LIST));
    output->setCurrentIndex(output->model()->index(0, 0));

    // Each line's size, and the map with the most line definitions (the
    // size of the LINEDEFS right after its marker, from the directory).
    std::vector<std::int32_t> sizes;
    std::vector<std::string> names;
    for (InputResource *p = iroot; p; p = p->next) {
        char name[9];
        CopyResourceName(name, p->rsrc.name);
        sizes.push_back(p->rsrc.length);
        names.push_back(name);
    }
    std::string mapName;
    {
        std::FILE *f = std::fopen(wad.c_str(), "rb");
        WadHead head{};
        std::vector<Resource> dir;
        if (f && ReadWadHead(f, &head) && SeekToDirectory(f))
            for (std::int32_t i = 0; i < head.NumEntries; ++i) {
                Resource r{};
                if (!ReadResource(f, &r))
                    break;
                dir.push_back(r);
            }
        if (f)
            std::fclose(f);
        std::int32_t most = -1;
        for (std::size_t i = 0; i + 2 < dir.size(); ++i)
            if (SameName(dir[i + 2].name, "LINEDEFS") && dir[i + 2].length > most) {
                most = dir[i + 2].length;
                char name[9];
                CopyResourceName(name, dir[i].name);
                mapName = name;
            }
    }
    const int lines = static_cast<int>(sizes.size());
    const int biggestMap = static_cast<int>(std::find(names.begin(), names.end(), mapName) - names.begin());
    if (lines == 0 || biggestMap >= lines) {
        std::fprintf(stderr, "%s: no lines or no map\n", wad.c_str());
        return 2;
    }

    std::map<std::string, std::vector<double>> byKind;
    std::vector<double> all, map, hugeMs;
    std::vector<std::pair<double, std::string>> slowest;
    int failures = 0;
    auto move = [&](QWidget *to, const std::function<void()> &act) {
        std::uint64_t before = PaneStateNow().requested;
        double start = NowMs();
        act();
        double ms = UntilPainted(before, start);
        if (ms < 0)
            ++failures;
        (void)to;
        return ms;
    };
    for (int rep = 0; rep < reps; ++rep) {
        input->setFocus();
        input->setCurrentIndex(input->model()->index(0, 0));
        UntilPainted(0, NowMs());
        for (int line = 1; line < lines; ++line) {
            double ms = move(input, [&] {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(input, &down);
            });
            if (ms >= 0 && sizes[static_cast<std::size_t>(line)] <= (1 << 20)) {
                all.push_back(ms);
                slowest.emplace_back(ms, names[static_cast<std::size_t>(line)] + " (repetition " + std::to_string(rep + 1) + ")");
                byKind[KindOf(PaneStateNow().describe)].push_back(ms);
            }
            if (line % 100 == 50) {
                // The largest map, and back to where the keys were.
                int back = input->currentIndex().row();
                map.push_back(move(input, [&] { input->setCurrentIndex(input->model()->index(biggestMap, 0)); }));
                move(input, [&] { input->setCurrentIndex(input->model()->index(back, 0)); });
            }
            if (line % 500 == 250) {
                hugeMs.push_back(move(output, [&] { output->setFocus(); }));
                move(input, [&] { input->setFocus(); });
            }
        }
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("Preview pane, cursor move to painted pane, %s, %d lines, %d repetitions (%s, load average %.1f)\n",
                wad.c_str(), lines, reps, QGuiApplication::platformName().toStdString().c_str(), load[0]);
    Report("entries up to 1 MiB", all, 30);
    for (const auto &[kind, ms] : byKind)
        Report(("  " + kind).c_str(), ms, 30);
    Report(("largest map " + mapName).c_str(), map, 50);
    Report("100 MB entry (hex)", hugeMs, 30);
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("slowest:");
    for (std::size_t i = 0; i < slowest.size() && i < 8; ++i)
        std::printf(" %s %.1f ms%s", slowest[i].second.c_str(), slowest[i].first, i + 1 < 8 ? "," : "\n");
    if (failures)
        std::printf("%d moves never painted within 10 s\n", failures);
    unlink(huge.c_str());
    rmdir(tmpl);
    return failures ? 1 : 0;
}
