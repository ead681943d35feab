// Undo and Redo at 262,144 output entries, through the window on Qt:
// Transfer of every line, then its Undo and Redo in interleaved
// repetitions (medians, min, max, each against the Transfer), timed to when
// the list shows the result; and what the history holds: the bytes of that
// step and of one-line steps (Move Up, Remove, Rename) on the full list.
//
// Then the Transfer that replaces and appends by turns, and a Clear.
//
//   drelko_undo_bench [REPETITIONS] [ENTRIES]
#include "drelko.h"
#include "measure.h"
#include "plan/edit.h"
#include "plan/history.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Answers : UiDriver {
    std::string answer = "NEWNAME";
    int MessageBox(HWND, const char *text, const char *, UINT flags) override
    {
        // The plan is never saved: Discard, so that the program can exit.
        if ((flags & 0x000Fu) == MB_SAVEDISCARDCANCEL)
            return IDNO;
        std::fprintf(stderr, "message: %s\n", text);
        return IDOK;
    }
    void Dialog(HWND dlg, const char *) override
    {
        SetDlgItemText(dlg, IDC_PROMPT_DATA, answer.c_str());
        PressDialogButton(dlg, IDOK);
    }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};
Answers g_user;

void PutLE32(std::string &s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Plain entries of 16 bytes, each its own name: E0000000 on, every
// `stride`th of `entries`.
std::string MakeWad(const std::string &dir, int entries, int stride = 1)
{
    std::string path = dir + "/undo" + std::to_string(entries) + "-" + std::to_string(stride) + ".wad";
    std::string data, directory;
    std::uint32_t pos = 12;
    int count = 0;
    for (int i = 0; i < entries; i += stride, ++count) {
        char name[16];
        std::snprintf(name, sizeof name, "E%07d", i);
        PutLE32(directory, pos);
        PutLE32(directory, 16);
        directory.append(name, 8);
        data.append(16, static_cast<char>('a' + i % 26));
        pos += 16;
    }
    std::string head = "PWAD";
    PutLE32(head, static_cast<std::uint32_t>(count));
    PutLE32(head, pos);
    std::string all = head + data + directory;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(all.data(), 1, all.size(), f) != all.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

double Timed(const std::function<void()> &command)
{
    auto t0 = std::chrono::steady_clock::now();
    command();
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Press(int id) { SendMessage(MCHandle, WM_COMMAND, static_cast<WPARAM>(id), 0); }
int Lines();
// Only `line` selected in the output list (a redone Transfer leaves every line selected).
void SelectOnly(int line)
{
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, FALSE, LBRange(0, Lines()));
    SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, line);
}
int Lines() { return static_cast<int>(SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_GETCOUNT, 0, 0)); }

void Print(const char *what, const std::vector<double> &ms, double against)
{
    Stats s = Of(ms);
    std::printf("  %-34s min %8.1f  median %8.1f  max %8.1f ms   x%.2f of Transfer\n", what, s.min, s.median, s.max,
                s.median / against);
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::atoi(argv[1]) : 7;
    int entries = argc > 2 ? std::atoi(argv[2]) : 262144;
    char tmpl[] = "/tmp/drelko-undo-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    std::string dir = tmpl;
    setenv("XDG_STATE_HOME", dir.c_str(), 1); // this run's journal, removed at exit
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    std::string wad = MakeWad(dir, entries);
    SetUiDriver(&g_user);
    if (StartProgramWithoutLoop(ProgramInstance()) != 0)
        return 2;

    ReadInputResourceFile(wad.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
    std::vector<double> transfer, undo, redo;
    long rssEmpty = VmKiB("VmRSS:");
    std::size_t stepBytes = 0;
    long rssAfterTransfer = 0;
    for (int r = 0; r < reps; ++r) {
        Press(IDC_SELECT_ALL);
        if (r == 0) {
            transfer.push_back(Timed([] { Press(IDC_TRANSFER); }));
            stepBytes = PlanHistoryBytes();
            rssAfterTransfer = VmKiB("VmRSS:");
        } else {
            // Back to the empty plan, then the same Transfer again.
            UndoPlan();
            QApplication::processEvents();
            transfer.push_back(Timed([] { Press(IDC_TRANSFER); }));
        }
        if (Lines() != entries) {
            std::fprintf(stderr, "transfer gave %d lines\n", Lines());
            return 1;
        }
        undo.push_back(Timed([] { UndoPlan(); }));
        if (Lines() != 0)
            return 1;
        redo.push_back(Timed([] { RedoPlan(); }));
        if (Lines() != entries)
            return 1;
    }
    double t = Of(transfer).median;
    std::printf("Undo/Redo of a Transfer of every line, %d output entries, %d repetitions\n", entries, reps);
    Print("Transfer (Select All done)", transfer, t);
    Print("Undo of the Transfer", undo, t);
    Print("Redo of the Transfer", redo, t);

    // What one-line changes on the full list cost the history.
    std::size_t before = PlanHistoryBytes();
    SelectOnly(entries / 2);
    double up = Timed([] { MoveOutputUp(); });
    std::size_t afterMove = PlanHistoryBytes();
    SelectOnly(entries / 3);
    double rename = Timed([] { Press(IDC_RENAME); });
    std::size_t afterRename = PlanHistoryBytes();
    SelectOnly(entries / 4);
    double remove = Timed([] { RemoveOutput(); });
    std::size_t afterRemove = PlanHistoryBytes();
    double undoRemove = Timed([] { UndoPlan(); });
    std::printf("History memory\n");
    std::printf("  step of the Transfer: %zu bytes (%.1f per entry); process grew %ld KiB with the list and its step\n",
                stepBytes, static_cast<double>(stepBytes) / entries, rssAfterTransfer - rssEmpty);
    std::printf("  Move Up of one line:  %zu bytes, %.1f ms\n", afterMove - before, up);
    std::printf("  Rename of one line:   %zu bytes, %.1f ms\n", afterRename - afterMove, rename);
    std::printf("  Remove of one line:   %zu bytes, %.1f ms (its Undo %.1f ms)\n", afterRemove - afterRename, remove,
                undoRemove);
    // The hardest Transfer to undo: over a plan holding every other name,
    // it replaces and appends by turns.
    // (The other names come from a WAD of their own: a selection of every
    // other line is slow in Qt's selection model, whatever the plan.)
    Press(IDC_CLEAR);
    std::string halfWad = MakeWad(dir, entries, 2);
    ReadInputResourceFile(halfWad.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", halfWad.c_str());
    Press(IDC_SELECT_ALL);
    Press(IDC_TRANSFER);
    ReadInputResourceFile(wad.c_str());
    std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
    Press(IDC_SELECT_ALL);
    std::size_t beforeMixed = PlanHistoryBytes();
    double mixed = Timed([] { Press(IDC_TRANSFER); });
    std::size_t mixedBytes = PlanHistoryBytes() - beforeMixed;
    std::vector<double> mixedUndo, mixedRedo;
    for (int r = 0; r < reps; ++r) {
        mixedUndo.push_back(Timed([] { UndoPlan(); }));
        if (Lines() != (entries + 1) / 2)
            return 1;
        mixedRedo.push_back(Timed([] { RedoPlan(); }));
        if (Lines() != entries)
            return 1;
    }
    std::printf("Transfer of every line over a plan of every other one (replacing and appending by turns): %.1f ms\n",
                mixed);
    Print("Undo of that Transfer", mixedUndo, t);
    Print("Redo of that Transfer", mixedRedo, t);
    std::printf("  its step: %zu bytes (%.1f per entry)\n", mixedBytes, static_cast<double>(mixedBytes) / entries);
    std::vector<double> clearUndo, clearRedo;
    for (int r = 0; r < reps; ++r) {
        Press(IDC_CLEAR);
        clearUndo.push_back(Timed([] { UndoPlan(); }));
        if (Lines() != entries)
            return 1;
        clearRedo.push_back(Timed([] { RedoPlan(); }));
        UndoPlan();
    }
    Print("Undo of a Clear of the whole list", clearUndo, t);
    Print("Redo of that Clear", clearRedo, t);
    MarkPlanSaved();
    SendMessage(Main, WM_COMMAND, CM_EXIT, 0);
    std::string cmd = "rm -rf '" + dir + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
