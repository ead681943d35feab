// Faults during a build and hostile directories: whatever happens, the
// target is the old file or the whole new one, and nothing else is left.
#include "support.h"

#include <csignal>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

bool IsLeftoverTemp(const std::string &name)
{
    return name.size() == 7 && name.rfind("OUT.WA", 0) == 0 && name[6] >= '0' && name[6] <= '8';
}

// The program killed at random moments during a large build, many times,
// over an existing file and to a name that was free: the target is the old
// file (or no file) or the whole new one, never a part.
TEST(Faults, KilledDuringBuild)
{
    struct Case {
        const char *what;
        bool existing;
    } cases[] = {{"over an existing file", true}, {"to a new name", false}};
    TempDir dir;
    std::string src = dir.File("src.wad"), target = dir.File("OUT.WAD");
    std::vector<Lump> lumps;
    lumps.reserve(6);
    for (int i = 0; i < 6; ++i)
        lumps.push_back({"LUMP" + std::to_string(i), std::string(4u << 20, static_cast<char>('a' + i))});
    WriteFileBytes(src, MakeWad(lumps));
    const std::string expected = ExpectedPwad(lumps);
    const std::string old = "the old file, which must survive";

    std::mt19937 rng(20261212);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int oldSeen = 0, newSeen = 0, leftovers = 0;
        const int runs = 30;
        long buildUs = 0; // measured by the first, unkilled run
        for (int run = 0; run <= runs; ++run) {
            SCOPED_TRACE(run);
            std::remove(target.c_str());
            if (c.existing)
                WriteFileBytes(target, old);
            TestDriver d;
            RunProgram(d, [&] {
                d.boxes.clear();
                TransferAll(src);
                SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.c_str());
                pid_t pid = ForkAlone();
                if (pid == 0) {
                    Press(IDC_BUILD);
                    _exit(d.boxes.empty() ? 0 : 1);
                }
                int status = 0;
                if (run == 0) {
                    timespec t0, t1;
                    clock_gettime(CLOCK_MONOTONIC, &t0);
                    waitpid(pid, &status, 0);
                    clock_gettime(CLOCK_MONOTONIC, &t1);
                    buildUs = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                    return;
                }
                // Anywhere from before the file is created to after the rename.
                long delayUs = std::uniform_int_distribution<long>(0, buildUs + buildUs / 5)(rng);
                timespec ts{delayUs / 1000000, (delayUs % 1000000) * 1000};
                nanosleep(&ts, nullptr);
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
            });
            bool exists = access(target.c_str(), F_OK) == 0;
            std::string now = ReadFileBytes(target);
            if (run == 0) {
                ASSERT_EQ(now, expected);
                continue;
            }
            if (c.existing)
                EXPECT_TRUE(now == old || now == expected) << "neither old nor new: " << now.size() << " bytes";
            else
                EXPECT_TRUE(!exists || now == expected) << "a partial file of " << now.size() << " bytes";
            oldSeen += c.existing ? now == old : !exists;
            newSeen += now == expected;
            for (const std::string &name : dir.List()) {
                if (name == "src.wad" || name == "OUT.WAD")
                    continue;
                EXPECT_TRUE(IsLeftoverTemp(name)) << name;
                ++leftovers;
                std::remove(dir.File(name).c_str());
            }
        }
        // Both outcomes should turn up over the runs; report what was seen.
        std::printf("%s: build takes %ld us; %d killed builds: %s %d, new file whole %d, temporary files left %d\n",
                    c.what, buildUs, runs, c.existing ? "old file kept" : "no file", oldSeen, newSeen, leftovers);
    }
}

// A file that appears under a free target name while the build runs is
// never overwritten: the build fails as a taken name does, and leaves
// nothing of its own behind.
TEST(Faults, TargetAppearingDuringBuildIsKept)
{
    TempDir dir;
    std::string src = dir.File("src.wad"), target = dir.File("OUT.WAD");
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "palette"}, {"COLORMAP", "colormap"}}));
    const std::string theirs = "written by someone else meanwhile";
    struct AppearingDriver : TestDriver {
        std::string target, bytes;
        void TextChanged(HWND hwnd, const char *text) override
        {
            TestDriver::TextChanged(hwnd, text);
            if (access(target.c_str(), F_OK) != 0)
                WriteFileBytes(target, bytes);
        }
    } d;
    d.target = target;
    d.bytes = theirs;
    RunProgram(d, [&] {
        TransferAll(src);
        d.boxes.clear();
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.c_str());
        Press(IDC_BUILD);
        EXPECT_EQ(d.BoxTexts(), std::vector<std::string>{"Unable to open output WAD file!"});
    });
    EXPECT_EQ(ReadFileBytes(target), theirs);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"OUT.WAD", "src.wad"}));
}

TEST(Faults, SourceReplacedOrUnreadableTargets)
{
    TempDir dir;
    std::string src = dir.File("src.wad"), target = dir.File("out.wad");
    WriteFileBytes(src, MakeWad({{"PLAYPAL", "palette-one"}, {"COLORMAP", "colormap-one"}}));
    TestDriver d;
    RunProgram(d, [&] {
        d.boxes.clear();
        TransferAll(src);
        // Replaced by another WAD with a different layout: what the list
        // promised is read from where the list says, or the build fails.
        WriteFileBytes(src, MakeWad({{"X", std::string(5, 'x')}}));
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, target.c_str());
        Press(IDC_BUILD);
        EXPECT_EQ(d.BoxTexts(), (std::vector<std::string>{"Unable to read input file"}));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"src.wad"}));

        // An existing target without any access rights is replaced whole,
        // never opened and truncated in place.
        WriteFileBytes(src, MakeWad({{"PLAYPAL", "palette-one"}, {"COLORMAP", "colormap-one"}}));
        WriteFileBytes(target, "locked");
        chmod(target.c_str(), 0);
        d.boxes.clear();
        Press(IDC_BUILD);
        EXPECT_TRUE(d.boxes.empty());
    });
    chmod(target.c_str(), 0644);
    EXPECT_EQ(ReadFileBytes(target), ExpectedPwad({{"PLAYPAL", "palette-one"}, {"COLORMAP", "colormap-one"}}));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.wad", "src.wad"}));
}

// Hostile directories are listed or refused by what the file really holds.
TEST(Faults, HostileDirectories)
{
    std::string records = DirRecord(0, 0, "A") + DirRecord(0, 0, "THINGS") + DirRecord(0, 0, "B");
    std::string million = Header("IWAD", 1000003, 12) + DirRecord(0, 0, "FIRST");
    million.reserve(million.size() + 16u * 1000002u);
    for (int i = 0; i < 1000000; ++i)
        million += DirRecord(12, 0x7FFFFFFF, i % 2 ? "SEGS" : "BLOCKMAP");
    million += DirRecord(0, 0, "LAST") + DirRecord(0, 0, "REALLY");
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> lines;
        const char *message;
    } cases[] = {
        {"two billion entries claimed", Header("IWAD", 2000000000, 12) + records, {"A", "B"}, nullptr},
        {"negative count", Header("IWAD", -2000000000, 12) + records, {"A", "B"}, nullptr},
        {"directory near the 2 GiB limit", Header("IWAD", 3, 0x7FFFFFF0) + records, {}, "Can't find WAD Directory!"},
        {"a million map-data records", million, {"FIRST", "LAST", "REALLY"}, nullptr},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.File("hostile.wad");
        WriteFileBytes(path, c.bytes);
        TestDriver d;
        RunProgram(d, [&] {
            d.boxes.clear();
            ReadInputResourceFile(path.c_str());
            EXPECT_EQ(ListLines(IDC_INPUT_LIST), c.lines);
            EXPECT_EQ(d.BoxTexts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        });
    }
}

} // namespace
