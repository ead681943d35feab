// The drelko command, process to process, side by side in one run with the
// tools people use instead: medians of interleaved repetitions, with min
// and max, and the ratios.
//   - E1M1 as MAP01 plus PLAYPAL from freedoom1.wad: `drelko build` against
//     extracting and composing the same PWAD with deutex;
//   - every entry of freedoom2.wad, and of a 1 GB WAD of 1,000 entries of
//     1 MiB a byte apart: `drelko build` against `cp` of the file and the
//     kernel's whole-file copy (in this process: the floor) to a new file,
//     and over an existing file against `cp` to a new name, flushed and
//     renamed over it.
// Run it through bench/cli_bench, which installs deutex:
//   bench/cli_bench [REPETITIONS] [all|deutex|freedoom2|spaced]
// REPETITIONS (default 21) is for the small cases; the 1 GB WAD gets a
// quarter as many (at least 3), or all of them when it runs alone. With
// DRELKO_BASELINE naming another build of drelko (an older commit's), its
// builds run in the same interleaved run, so that before and after are
// measured under the same load. The load average is printed with each table.
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <utility>
#include <vector>

namespace {

const std::string kFreedoom1 = "/usr/share/games/doom/freedoom1.wad";
const std::string kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";
const std::string kDeutex = "/usr/games/deutex";
std::string g_dir;

// Runs a program to its end, its output discarded; false unless it exits 0.
bool Run(std::vector<std::string> args, const std::string &cwd = g_dir) { return RunProgram(std::move(args), cwd) >= 0; }

void Shell(const std::string &cmd)
{
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

struct Case {
    const char *name;
    std::function<void()> prepare;
    std::function<bool()> run;
    std::vector<double> ms = {}, cpu = {};
};

// Each case once per repetition, in turn; then the table. Each case finds
// `takes` bytes of memory just touched (see TouchFreeMemory). False when a
// case failed.
bool RunCases(std::vector<Case> &cases, int reps, std::size_t takes)
{
    // Each repetition takes the cases in a new order (the same orders from
    // run to run), so that every case follows every other about as often:
    // what a case leaves behind (a gigabyte of page cache freed or still
    // held, a file to replace) weighs on all of them alike. Starting each
    // repetition one case further on kept every case after the same one.
    std::mt19937 order(19);
    std::vector<std::size_t> turn(cases.size());
    for (int r = 0; r < reps; ++r) {
        for (std::size_t k = 0; k < turn.size(); ++k)
            turn[k] = k;
        std::shuffle(turn.begin(), turn.end(), order);
        for (std::size_t k : turn) {
            Case &c = cases[k];
            c.prepare();
            Settle(g_dir); // what the case before left to write back is written
            TouchFreeMemory(takes);
            double cpu0 = CpuMs();
            auto t0 = std::chrono::steady_clock::now();
            bool ok = c.run();
            c.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            c.cpu.push_back(CpuMs() - cpu0);
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return false;
            }
        }
    }
    for (Case &c : cases) {
        Stats st = Of(c.ms);
        std::printf("  %-40s min %8.2f  median %8.2f  max %8.2f ms; cpu median %8.2f ms\n", c.name, st.min, st.median,
                    st.max, Of(c.cpu).median);
    }
    return true;
}

double Median(const Case &c) { return Of(c.ms).median; }
double CpuMedian(const Case &c) { return Of(c.cpu).median; }

// The kernel copying the whole file at once, in this process.
bool KernelCopy(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat st;
    bool ok = in >= 0 && out >= 0 && fstat(in, &st) == 0;
    for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        ok = n > 0;
        left -= n;
    }
    close(in);
    return close(out) == 0 && ok;
}

// A file on disk under its name, as a careful cp would leave it.
bool FlushAndRename(const std::string &from, const std::string &to)
{
    int fd = open(from.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    close(fd);
    ok = ok && std::rename(from.c_str(), to.c_str()) == 0;
    int dir = open(g_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && fsync(dir) == 0;
    close(dir);
    return ok;
}

// The load average, printed with each table: the figures of a busy
// machine are read with it.
void PrintLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("  load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Every entry of `wad` by drelko (and by the build in `baseline`, when
// given, in the same interleaved run) against cp, to a new file and over
// an existing one.
bool CompareWithCp(const std::string &drelko, const std::string &baseline, const char *title, const std::string &wad,
                   int reps)
{
    std::string built = g_dir + "/all.wad", copy = g_dir + "/copy.wad", existing = g_dir + "/existing.wad";
    auto removed = [](const std::string &path) { return [path] { std::remove(path.c_str()); }; };
    auto present = [&](const std::string &path) {
        return [&, path] {
            if (access(path.c_str(), F_OK) != 0)
                Shell("cp '" + wad + "' '" + path + "'");
        };
    };
    std::vector<Case> cases = {
        {"drelko build, new file", removed(built), [&] { return Run({drelko, "build", built, wad}); }, {}},
        {"cp, new file", removed(copy), [&] { return Run({"/bin/cp", wad, copy}); }, {}},
        {"whole-file copy_file_range (no process)", removed(copy), [&] { return KernelCopy(wad, copy); }, {}},
        {"drelko build over an existing file", present(existing),
         [&] { return Run({drelko, "build", existing, wad}); }, {}},
        {"cp to a new name, fsync, rename over it", present(existing),
         [&] {
             std::string fresh = existing + ".new";
             std::remove(fresh.c_str());
             return Run({"/bin/cp", wad, fresh}) && FlushAndRename(fresh, existing);
         },
         {}},
    };
    if (!baseline.empty()) {
        cases.push_back({"baseline build, new file", removed(built), [&] { return Run({baseline, "build", built, wad}); }, {}});
        cases.push_back({"baseline build over an existing file", present(existing),
                         [&] { return Run({baseline, "build", existing, wad}); }, {}});
    }
    std::printf("Every entry of %s, %d interleaved repetitions, process to process:\n", title, reps);
    PrintLoad("before");
    struct stat st {};
    if (stat(wad.c_str(), &st) != 0)
        return false;
    // A new file, and the one it replaces, and some to spare.
    if (!RunCases(cases, reps, 2 * static_cast<std::size_t>(st.st_size) + (64u << 20)))
        return false;
    PrintLoad("after");
    std::printf("  new file: drelko / cp %.3f (cpu %.3f), drelko / whole-file copy_file_range %.3f (cpu %.3f)\n",
                Median(cases[0]) / Median(cases[1]), CpuMedian(cases[0]) / CpuMedian(cases[1]),
                Median(cases[0]) / Median(cases[2]), CpuMedian(cases[0]) / CpuMedian(cases[2]));
    std::printf("  existing file: drelko / (cp, fsync, rename) %.3f (cpu %.3f)\n", Median(cases[3]) / Median(cases[4]),
                CpuMedian(cases[3]) / CpuMedian(cases[4]));
    if (!baseline.empty()) {
        std::printf("  baseline, new file: baseline / cp %.3f (cpu %.3f); drelko / baseline %.3f (cpu %.3f)\n",
                    Median(cases[5]) / Median(cases[1]), CpuMedian(cases[5]) / CpuMedian(cases[1]),
                    Median(cases[0]) / Median(cases[5]), CpuMedian(cases[0]) / CpuMedian(cases[5]));
        std::printf("  baseline, existing file: baseline / (cp, fsync, rename) %.3f (cpu %.3f); drelko / baseline %.3f "
                    "(cpu %.3f)\n",
                    Median(cases[6]) / Median(cases[4]), CpuMedian(cases[6]) / CpuMedian(cases[4]),
                    Median(cases[3]) / Median(cases[6]), CpuMedian(cases[3]) / CpuMedian(cases[6]));
    }
    std::fflush(stdout);
    for (const std::string &f : {built, copy, existing})
        std::remove(f.c_str());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::atoi(argv[1]) : 21;
    // Which tables: all, or only one of deutex, freedoom2, spaced.
    std::string only = argc > 2 ? argv[2] : "all";
    std::string drelko = DRELKO_COMMAND;
    const char *baselineEnv = std::getenv("DRELKO_BASELINE");
    std::string baseline = baselineEnv ? baselineEnv : "";
    char tmpl[] = "/tmp/drelko-cli-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    g_dir = tmpl;
    bool ok = true;
    if (only == "all" || only == "deutex") {
        Shell("mkdir -p '" + g_dir + "/iwad' && ln -s '" + kFreedoom1 + "' '" + g_dir + "/iwad/doom.wad'");
        Shell("printf '[levels]\\nMAP01 = e1m1\\n[lumps]\\nPLAYPAL\\n' > '" + g_dir + "/job.txt'");
        std::vector<Case> cases = {
            {"drelko build, two entries",
             [] { std::remove((g_dir + "/two.wad").c_str()); },
             [&] {
                 return Run({drelko, "build", "two.wad", "--remap", "1", kFreedoom1 + ":E1M1", kFreedoom1 + ":PLAYPAL"});
             },
             {}},
            {"deutex extract and build",
             [] { Shell("rm -rf '" + g_dir + "/x' '" + g_dir + "/deutex.wad' && mkdir '" + g_dir + "/x'"); },
             [] {
                 return Run({kDeutex, "-doom", "iwad", "-dir", "x", "-levels", "-lumps", "-xtract", kFreedoom1}) &&
                        Run({kDeutex, "-doom", "iwad", "-dir", "x", "-build", "job.txt", "deutex.wad"});
             },
             {}},
        };
        std::printf("E1M1 as MAP01 and PLAYPAL from freedoom1.wad, %d interleaved repetitions, process to process:\n",
                    reps);
        ok = RunCases(cases, reps, 64u << 20);
        if (ok)
            std::printf("  deutex / drelko, two entries: %.1f times (target at least 5)\n",
                        Median(cases[1]) / Median(cases[0]));
    }
    if (ok && (only == "all" || only == "freedoom2"))
        ok = CompareWithCp(drelko, baseline, "freedoom2.wad", kFreedoom2, reps);
    if (ok && (only == "all" || only == "spaced")) {
        std::string spaced = g_dir + "/spaced.wad";
        ok = MakeSpacedWad(spaced.c_str(), 1000, 1L << 20, 1) &&
             CompareWithCp(drelko, baseline, "1,000 entries of 1 MiB a byte apart", spaced,
                           only == "spaced" ? reps : std::max(3, reps / 4));
    }
    Shell("rm -rf '" + g_dir + "'");
    return ok ? 0 : 1;
}
