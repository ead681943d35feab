// Every command of the window on WADs of 16,384, 65,536 and 262,144
// entries, driven through the real window procedures on Qt: medians of
// interleaved repetitions with min and max, the growth from each size to
// the next, and peak memory with every entry in both lists.
//
//   drelko_scale_bench [--reps N] [--sizes 16384,65536] [--commands open,transfer,...]
//
// The WADs are made here: blocks of 32 entries, a map marker, its ten
// map-data entries and 21 plain entries.
#include "drelko.h"
#include "measure.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Temporary directory for the generated WADs and out.wad; main sets it before any WAD is made.
std::string g_dir;

// The scripted user. Every message box is recorded except those whose button set (the low four
// bits of the flags) is OK/Cancel, and every box is answered OK. RunOnce treats any recorded
// message as a failed command.
struct Answers : UiDriver {
    std::vector<std::string> messages;
    std::vector<std::string> prompts; // answers, first field then second
    int MessageBox(HWND, const char *text, const char *, UINT flags) override
    {
        if ((flags & 0x000Fu) != MB_OKCANCEL)
            messages.push_back(text);
        return IDOK;
    }
    // Fills the prompt field, and for "String2" the second field as well, from `prompts`; a field
    // without an answer gets an empty string. Then presses OK.
    void Dialog(HWND dlg, const char *name) override
    {
        SetDlgItemText(dlg, IDC_PROMPT_DATA, prompts.size() > 0 ? prompts[0].c_str() : "");
        if (std::strcmp(name, "String2") == 0)
            SetDlgItemText(dlg, IDC_PROMPT_DATA1, prompts.size() > 1 ? prompts[1].c_str() : "");
        PressDialogButton(dlg, IDOK);
    }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};
// Shared with RunOnce, which sets `prompts` just before each command that asks for input.
Answers g_user;

void PutLE32(std::string &s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Prefix followed by the number padded to five digits: ("MAP", 3) gives "MAP00003".
std::string BlockName(const char *prefix, int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "%s%05d", prefix, n);
    return name;
}

// A WAD of `entries` entries in blocks of 32, each with 64 bytes of data.
std::string MakeScaleWad(int entries)
{
    std::string path = g_dir + "/scale" + std::to_string(entries) + ".wad";
    std::string data, dir;
    // Offset of the next entry's data, starting after the 12-byte header; once every entry is
    // added, it is where the directory begins.
    std::uint32_t pos = 12;
    auto add = [&](const std::string &name, std::uint32_t size) {
        // Zero-size entries (the map markers) get offset 0.
        PutLE32(dir, size ? pos : 0);
        PutLE32(dir, size);
        std::string n = name.substr(0, 8);
        n.resize(8, '\0');
        dir += n;
        // The fill byte depends on the offset, so neighbouring entries hold different bytes.
        data.append(size, static_cast<char>('a' + (pos % 26)));
        pos += size;
    };
    for (int b = 0; b < entries / 32; ++b) {
        add(BlockName("MAP", b), 0);
        for (const char *part : PartNames)
            add(part, 64);
        for (int k = 0; k < 21; ++k)
            add(BlockName(k < 10 ? "L" : "X", b * 21 + k).substr(0, 8), 64);
    }
    std::string head = "IWAD";
    PutLE32(head, static_cast<std::uint32_t>(entries));
    // The directory offset is `pos` because the data follows the header with no gap.
    PutLE32(head, pos);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::string all = head + data + dir;
    if (!f || std::fwrite(all.data(), 1, all.size(), f) != all.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

// Runs a command and lets the window show its result: the time a person
// waits for it.
double Timed(const std::function<void()> &command)
{
    auto t0 = std::chrono::steady_clock::now();
    command();
    // A single pass of the event loop, so the list updates the command queued are part of its
    // time.
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Sends the window the WM_COMMAND that a click on button `id` would.
void Press(int id) { SendMessage(MCHandle, WM_COMMAND, static_cast<WPARAM>(id), 0); }

int Lines(int id) { return static_cast<int>(SendDlgItemMessage(MCHandle, id, LB_GETCOUNT, 0, 0)); }

// The order in which rows are reported. RunOnce always times open, selectall, transfer, build and
// clear; `which` only decides selectrange, findentry, remap and buildremapped.
const char *const kCommands[] = {"open",  "selectall", "transfer", "selectrange", "findentry",
                                  "build", "remap",     "buildremapped", "clear"};

// One pass of the commands over one WAD; times by command.
std::map<std::string, double> RunOnce(const std::string &wad, int entries, const std::vector<std::string> &which)
{
    auto wanted = [&](const char *c) { return std::find(which.begin(), which.end(), c) != which.end(); };
    std::map<std::string, double> t;
    std::string out = g_dir + "/out.wad";
    std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
    t["open"] = Timed([&] { ReadInputResourceFile(wad.c_str()); });
    t["selectall"] = Timed([] { Press(IDC_SELECT_ALL); });
    t["transfer"] = Timed([] { Press(IDC_TRANSFER); });
    if (wanted("selectrange")) {
        // Selects from the first marker to the last plain entry: 16,384 entries make 512 blocks,
        // so the last name is X(512 * 21 - 1) = "X10751".
        g_user.prompts = {BlockName("MAP", 0), BlockName("X", (entries / 32) * 21 - 1)};
        t["selectrange"] = Timed([] { Press(IDC_SELECT_RANGE); });
    }
    if (wanted("findentry")) {
        // Searches for the last plain entry of the directory.
        g_user.prompts = {BlockName("X", (entries / 32) * 21 - 1)};
        t["findentry"] = Timed([] { Press(IDC_FIND_ENTRY); });
    }
    auto build = [&] {
        // Removed first, so every build writes a new file.
        std::remove(out.c_str());
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        return Timed([] { Press(IDC_BUILD); });
    };
    t["build"] = build();
    if (wanted("remap") || wanted("buildremapped")) {
        // Selects every output line before remapping; processEvents lets the selection reach the
        // list before the timed command.
        SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SELITEMRANGE, TRUE, LBRange(0, Lines(IDC_OUTPUT_LIST)));
        QApplication::processEvents();
        g_user.prompts = {"1"};
        t["remap"] = Timed([] { Press(IDC_REMAP); });
        t["buildremapped"] = build();
    }
    // Empties both lists and the input root, so the next pass starts from nothing; the clearing is
    // timed as well.
    t["clear"] = Timed([] {
        Press(IDC_CLEAR);
        SendDlgItemMessage(MCHandle, IDC_INPUT_LIST, LB_RESETCONTENT, 0, 0);
        ClearInputRoot();
    });
    std::remove(out.c_str());
    // A message recorded in any pass ends the whole benchmark with exit 1, showing the last
    // message.
    if (!g_user.messages.empty()) {
        std::fprintf(stderr, "a command failed: %s\n", g_user.messages.back().c_str());
        std::exit(1);
    }
    return t;
}

// Splits on commas and drops empty items: "a,,b," gives a and b.
std::vector<std::string> Split(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // The last argument is 0, so offscreen is used only when no platform is already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int reps = 5;
    std::vector<std::string> sizes = {"16384", "65536", "262144"};
    std::vector<std::string> commands(std::begin(kCommands), std::end(kCommands));
    long memoryOnly = 0;
    // Options are read in pairs; a final option without a value, and any unknown option, are
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--reps")
            reps = std::atoi(argv[i + 1]);
        else if (a == "--sizes")
            sizes = Split(argv[i + 1]);
        else if (a == "--commands")
            commands = Split(argv[i + 1]);
        else if (a == "--memory")
            memoryOnly = std::atol(argv[i + 1]);
    }
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/drelko-scale-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    g_dir = tmpl;
    SetUiDriver(&g_user);
    if (StartProgramWithoutLoop(ProgramInstance(), false) != 0)
        return 2;
    int status = 0;
    // Memory mode: details go to stderr, and only the peak goes to stdout for the parent to read.
    if (memoryOnly) {
        // Every entry in both lists, shown, then a build: the peak.
        std::string wad = MakeScaleWad(static_cast<int>(memoryOnly));
        std::snprintf(LastWad, sizeof LastWad, "%s", wad.c_str());
        // Resident size before the WAD is opened, as the baseline for the later readings.
        long base = VmKiB("VmRSS:");
        ReadInputResourceFile(wad.c_str());
        QApplication::processEvents();
        long listed = VmKiB("VmRSS:");
        Press(IDC_SELECT_ALL);
        Press(IDC_TRANSFER);
        QApplication::processEvents();
        long transferred = VmKiB("VmRSS:");
        std::string out = g_dir + "/out.wad";
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, out.c_str());
        Press(IDC_BUILD);
        QApplication::processEvents();
        std::fprintf(stderr, "resident: at start %ld KiB, listed %ld, transferred %ld, after the build %ld, peak %ld\n",
                     base, listed, transferred, VmKiB("VmRSS:"), VmKiB("VmHWM:"));
        std::printf("%ld\n", VmKiB("VmHWM:"));
    } else {
        std::map<std::string, std::string> wads;
        // Each size's WAD is made once, before any timing.
        for (const std::string &s : sizes)
            wads[s] = MakeScaleWad(std::atoi(s.c_str()));
        std::map<std::string, std::map<std::string, std::vector<double>>> times; // size, command
        // Each repetition runs every size in turn, so the sizes share the machine's ups and downs.
        for (int r = 0; r < reps; ++r)
            for (const std::string &s : sizes)
                for (auto &[cmd, ms] : RunOnce(wads[s], std::atoi(s.c_str()), commands))
                    times[s][cmd].push_back(ms);
        std::printf("%-14s", "command");
        for (const std::string &s : sizes)
            std::printf(" | %-27s", (s + " entries: min/median/max ms").c_str());
        std::printf(" | growth per 4x\n");
        for (const char *cmd : kCommands) {
            if (std::find(commands.begin(), commands.end(), cmd) == commands.end())
                continue;
            std::printf("%-14s", cmd);
            std::vector<double> medians;
            for (const std::string &s : sizes) {
                Stats st = Of(times[s][cmd]);
                medians.push_back(st.median);
                std::printf(" | %7.1f %8.1f %8.1f    ", st.min, st.median, st.max);
            }
            std::printf(" |");
            for (std::size_t i = 1; i < medians.size(); ++i)
                std::printf(" %.2f", medians[i - 1] > 0 ? medians[i] / medians[i - 1] : 0.0);
            std::printf("\n");
        }
        // Peak memory in a fresh process per size.
        for (const std::string &s : sizes) {
            // A fresh process per size, so each peak is not raised by the larger runs before it.
            std::string cmd = std::string("'") + argv[0] + "' --memory " + s;
            if (std::FILE *p = popen(cmd.c_str(), "r")) {
                long kib = -1;
                // A child that prints nothing leaves -1 KiB, which shows as -0.0 MiB.
                if (std::fscanf(p, "%ld", &kib) != 1)
                    kib = -1;
                pclose(p);
                std::printf("peak memory with %s entries in both lists, after a build: %.1f MiB\n", s.c_str(),
                            static_cast<double>(kib) / 1024.0);
            }
        }
    }
    // Removes the temporary directory; the exit status is 1 only if that removal fails.
    std::string cleanup = "rm -rf '" + g_dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        status = 1;
    return status;
}
