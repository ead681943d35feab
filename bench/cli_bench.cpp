// The drelko command, process to process, side by side in one run with the
// tools people use instead: medians of interleaved repetitions, with min
// and max, and the ratios.
//   - E1M1 as MAP01 plus PLAYPAL from freedoom1.wad: `drelko build` against
//     extracting and composing the same PWAD with deutex;
//   - every entry of freedoom2.wad: `drelko build` against `cp` of the file.
// Run it through bench/cli_bench, which installs deutex.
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
#include <vector>

namespace {

const std::string kFreedoom1 = "/usr/share/games/doom/freedoom1.wad";
const std::string kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";
const std::string kDeutex = "/usr/games/deutex";
std::string g_dir;

// Runs a program to its end, its output discarded; false unless it exits 0.
bool Run(std::vector<std::string> args, const std::string &cwd = g_dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Shell(const std::string &cmd)
{
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

struct Case {
    const char *name;
    std::function<void()> prepare;
    std::function<bool()> run;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::atoi(argv[1]) : 21;
    std::string drelko = DRELKO_COMMAND;
    char tmpl[] = "/tmp/drelko-cli-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    g_dir = tmpl;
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
        {"drelko build, all of freedoom2",
         [] { std::remove((g_dir + "/all.wad").c_str()); },
         [&] { return Run({drelko, "build", "all.wad", kFreedoom2}); },
         {}},
        {"cp freedoom2.wad",
         [] { std::remove((g_dir + "/copy.wad").c_str()); },
         [] { return Run({"/bin/cp", kFreedoom2, "copy.wad"}); },
         {}},
    };
    for (int r = 0; r < reps; ++r)
        for (Case &c : cases) {
            c.prepare();
            auto t0 = std::chrono::steady_clock::now();
            bool ok = c.run();
            c.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
        }
    std::printf("%d interleaved repetitions, process to process:\n", reps);
    std::vector<double> med;
    for (Case &c : cases) {
        std::sort(c.ms.begin(), c.ms.end());
        med.push_back(c.ms[c.ms.size() / 2]);
        std::printf("  %-32s min %7.2f  median %7.2f  max %7.2f ms\n", c.name, c.ms.front(), med.back(), c.ms.back());
    }
    std::printf("  deutex / drelko, two entries: %.1f times (target at least 5)\n", med[1] / med[0]);
    std::printf("  drelko / cp, all of freedoom2: %.2f (target at most 1.2)\n", med[2] / med[3]);
    Shell("rm -rf '" + g_dir + "'");
    return 0;
}
