// The drelko command used as a hostile user or a careless script would:
// closed standard descriptors, things that are not WADs, plans that never
// end, names that drive the terminal, signals, links, full disks. Each case
// checks the exit status, what was said, and the disk byte for byte.
#include "support.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<Lump> Map(const std::string &marker, const std::string &dataOf)
{
    return Concat({{{marker, ""}}, MapLumps(dataOf)});
}

std::vector<Lump> GlNodes(const std::string &glMarker)
{
    std::vector<Lump> g = {{glMarker, ""}};
    for (const char *n : {"GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS"})
        g.push_back({n, std::string("gl:") + n});
    return g;
}

struct Fixture {
    TempDir dir;
    Lump play{"PLAYPAL", "palette"};
    Fixture()
    {
        WriteFileBytes(dir.File("A.wad"), MakeWad(Concat({Map("E1M1", "E1M1"), Map("E1M2", "E1M2"), {play}})));
        WriteFileBytes(dir.File("gl.wad"), MakeWad(Concat({Map("MAP01", "MAP01"), GlNodes("GL_MAP01")})));
    }
};

std::string Joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += a + " ";
    return s;
}

// Descriptors 0, 1 or 2 closed: the same bytes, whatever the program says.
TEST(CommandLineFaults, ClosedStandardDescriptorsChangeNoByte)
{
    Fixture f;
    const std::vector<std::vector<std::string>> builds = {
        {"build", "OUT.wad", "gl.wad:MAP01=MAP100"}, // warns of the GL nodes left out
        {"build", "OUT.wad", "A.wad:E1M1=FOO"},      // warns of the map left behind
        {"build", "OUT.wad", "A.wad"},
    };
    for (const std::vector<std::string> &args : builds) {
        CommandResult open = RunDrelko(args, f.dir.path);
        ASSERT_EQ(open.status, 0) << open.err;
        std::string expected = ReadFileBytes(f.dir.File("OUT.wad"));
        std::remove(f.dir.File("OUT.wad").c_str());
        for (const std::vector<int> &closed : std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1, 2}}) {
            SCOPED_TRACE(Joined(args) + "closed " + std::to_string(closed.size()));
            RunOptions options;
            options.closed = closed;
            CommandResult r = RunDrelkoWith(args, f.dir.path, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(ReadFileBytes(f.dir.File("OUT.wad")), expected);
            EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"A.wad", "OUT.wad", "gl.wad"}));
            std::remove(f.dir.File("OUT.wad").c_str());
        }
    }
}

// --remap renumbers the entries whose source holds a map after them, and
// only those; every new name lies in MAP01 to MAP99.
TEST(CommandLineFaults, RemapRenumbersOnlyMapsWithinMap01To99)
{
    TempDir dir;
    std::vector<Lump> udmf = {{"MYMAP", ""}, {"TEXTMAP", "namespace = \"zdoom\";"}, {"ENDMAP", ""}};
    Lump info{"MAPINFO", "map MAP01 \"Hall\""}, tex{"MAPTEX", "tex"}, pal{"EXMYPAL", "pal"};
    WriteFileBytes(dir.File("m.wad"), MakeWad(Concat({{info}, Map("MAP05", "MAP05"), {tex, pal}, udmf})));
    CommandResult r = RunDrelko({"build", "--remap", "1", "OUT.wad", "m.wad"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Lump> renamedUdmf = udmf;
    renamedUdmf[0].name = "MAP02";
    EXPECT_EQ(ReadFileBytes(dir.File("OUT.wad")),
              ExpectedPwad(Concat({{info}, Map("MAP01", "MAP05"), {tex, pal}, renamedUdmf})));
    std::remove(dir.File("OUT.wad").c_str());

    struct Case {
        std::string start;
        int status;
        std::string err;
    } cases[] = {
        {"0", 2, "drelko: --remap needs a map number from 1 to 99, not \"0\"\nTry 'drelko --help'.\n"},
        {"-1", 2, "drelko: --remap needs a map number from 1 to 99, not \"-1\"\nTry 'drelko --help'.\n"},
        {"100", 2, "drelko: --remap needs a map number from 1 to 99, not \"100\"\nTry 'drelko --help'.\n"},
        {"32766", 2, "drelko: --remap needs a map number from 1 to 99, not \"32766\"\nTry 'drelko --help'.\n"},
        {"99", 2,
         "drelko: --remap 99: the plan's 2 maps would be named up to MAP100; map names go from MAP01 to MAP99\n"
         "Try 'drelko --help'.\n"},
        {"98", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        r = RunDrelko({"build", "--remap", c.start, "OUT.wad", "m.wad"}, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.List().size(), c.status == 0 ? 2u : 1u);
        std::remove(dir.File("OUT.wad").c_str());
    }
}

// An entry renamed away from a map name is written alone, and said so.
TEST(CommandLineFaults, RenamedAwayFromAMapNameSaysSo)
{
    Fixture f;
    for (const char *newName : {"FOO", "e1m1"}) {
        SCOPED_TRACE(newName);
        CommandResult r = RunDrelko({"build", "OUT.wad", std::string("A.wad:E1M1=") + newName}, f.dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, std::string("drelko: \"") + newName +
                             "\" was built without the map data of E1M1: its name is not a map name.\n");
        EXPECT_EQ(ReadFileBytes(f.dir.File("OUT.wad")), ExpectedPwad({{newName, ""}}));
        std::remove(f.dir.File("OUT.wad").c_str());
    }
}

// Plan files that include one another without end, or far too often.
TEST(CommandLineFaults, PlanFilesThatFanOutOrLoopAreRefused)
{
    Fixture f;
    for (int k = 0; k < 8; ++k) {
        std::string text;
        for (int i = 0; i < 10; ++i)
            text += k < 7 ? "@plan" + std::to_string(k + 1) + ".txt\n" : "A.wad:PLAYPAL\n";
        WriteFileBytes(f.dir.File("plan" + std::to_string(k) + ".txt"), text);
    }
    WriteFileBytes(f.dir.File("self.txt"), "A.wad\n@self.txt\n");
    WriteFileBytes(f.dir.File("ping.txt"), "@pong.txt\n");
    WriteFileBytes(f.dir.File("pong.txt"), "@./ping.txt\n");
    struct Case {
        std::string plan, err;
    } cases[] = {
        {"@plan0.txt", "drelko: the plan files expand to more than 1000000 arguments\n"},
        {"@self.txt", "drelko: plan file self.txt includes itself\n"},
        {"@ping.txt", "drelko: plan file ./ping.txt includes itself\n"},
    };
    std::vector<std::string> before = f.dir.List();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plan);
        CommandResult r = RunDrelko({"build", "OUT.wad", c.plan}, f.dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err + "Try 'drelko --help'.\n");
        EXPECT_EQ(f.dir.List(), before);
    }
}

// What is not a regular file is refused before anything is read; messages
// name the file and the system's reason; the disk stays as it was.
TEST(CommandLineFaults, MessagesNameTheFileAndTheReason)
{
    Fixture f;
    ASSERT_EQ(mkfifo(f.dir.File("fifo").c_str(), 0644), 0);
    mkdir(f.dir.File("folder.wad").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        long fileSizeLimit = -1;
    } cases[] = {
        {{"list", "/dev/zero"}, "drelko: Unable to open input file! (/dev/zero: not a regular file)\n"},
        {{"list", "fifo"}, "drelko: Unable to open input file! (fifo: not a regular file)\n"},
        {{"list", "folder.wad"}, "drelko: Unable to open input file! (folder.wad: Is a directory)\n"},
        {{"list", "-l", "fifo"}, "drelko: Unable to open input file! (fifo: not a regular file)\n"},
        {{"build", "OUT.wad", "/dev/zero"}, "drelko: Unable to open input file! (/dev/zero: not a regular file)\n"},
        {{"build", "no/such/folder/OUT.wad", "A.wad"},
         "drelko: Unable to open output WAD file! (no/such/folder/OUT.wad: No such file or directory)\n"},
        {{"build", "folder.wad", "A.wad"}, "drelko: Unable to open output WAD file! (folder.wad: Is a directory)\n"},
        {{"build", "OUT.wad", "A.wad"}, "drelko: Error writing output WAD file! (OUT.wad: File too large)\n", 100},
        {{"extract", "fifo:PLAYPAL"}, "drelko: Unable to open input file! (fifo: not a regular file)\n"},
    };
    std::vector<std::string> before = f.dir.List();
    for (const Case &c : cases) {
        SCOPED_TRACE(Joined(c.args));
        RunOptions options;
        options.fileSizeLimit = c.fileSizeLimit;
        CommandResult r = RunDrelkoWith(c.args, f.dir.path, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(f.dir.List(), before);
    }
}

// Entry names and typed names with control bytes are shown as the list
// shows them: nothing written to standard error can drive a terminal.
TEST(CommandLineFaults, ControlBytesNeverReachTheTerminal)
{
    TempDir dir;
    const std::string hostile = "\x1b]0;X\a\x1b[";
    ASSERT_EQ(hostile.size(), 8u);
    WriteFileBytes(dir.File("h.wad"), Header("PWAD", 1, 12) + DirRecord(12, -5, hostile));
    const std::string shown = "\xE2\x90\x9B]0;X\xE2\x90\x87\xE2\x90\x9B["; // as `list` prints it
    CommandResult listed = RunDrelko({"list", "h.wad"}, dir.path);
    EXPECT_EQ(listed.out, shown + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"build", "OUT.wad", "h.wad"},
         "drelko: Entry \"" + shown + "\" has a negative offset or size in its source WAD!\n"},
        {{"build", "OUT.wad", "h.wad:\x1b[31m"}, "drelko: Entry Not Found! (\xE2\x90\x9B[31m in h.wad)\n"},
        {{"build", "OUT.wad", "\x1b[2J.wad"},
         "drelko: Unable to open input file! (\xE2\x90\x9B[2J.wad: No such file or directory)\n"},
    };
    for (const Case &c : cases) {
        CommandResult r = RunDrelko(c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.err.find_first_of("\x1b\a"), std::string::npos);
    }
}

// A build ended by a signal removes its temporary file and leaves the
// target as it was, with the status a shell expects.
TEST(CommandLineFaults, SignalsRemoveTheTemporaryFile)
{
    TempDir dir;
    // A large source, sparse so it costs no disk: the build is caught while
    // it writes.
    const int entries = 1400;
    const std::int32_t size = 1 << 20;
    std::string directory;
    for (int i = 0; i < entries; ++i)
        directory += DirRecord(12 + i * size, size, "E" + std::to_string(i));
    std::int32_t dirAt = 12 + entries * size;
    int fd = open(dir.File("big.wad").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string head = Header("PWAD", entries, dirAt);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, directory.data(), directory.size(), dirAt), static_cast<ssize_t>(directory.size()));
    close(fd);
    for (bool replacing : {false, true})
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::to_string(sig) + (replacing ? " over an existing file" : " to a new file"));
            if (replacing)
                WriteFileBytes(dir.File("OUT.wad"), "old");
            std::vector<std::string> before = dir.List();
            pid_t pid = fork();
            if (pid == 0) {
                if (chdir(dir.path.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
                    _exit(127);
                execl(DRELKO_COMMAND, DRELKO_COMMAND, "build", "OUT.wad", "big.wad", static_cast<char *>(nullptr));
                _exit(127);
            }
            // Caught with the temporary file on disk.
            bool caught = false;
            int status = 0;
            for (;;) {
                struct stat st;
                if (stat(dir.File("OUT.WA0").c_str(), &st) == 0) {
                    kill(pid, SIGSTOP);
                    caught = stat(dir.File("OUT.WA0").c_str(), &st) == 0;
                    kill(pid, sig);
                    kill(pid, SIGCONT);
                    break;
                }
                if (waitpid(pid, &status, WNOHANG) == pid)
                    break;
                usleep(200);
            }
            waitpid(pid, &status, 0);
            ASSERT_TRUE(caught) << "the build ended before it could be caught";
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            EXPECT_EQ(dir.List(), before);
            if (replacing) {
                EXPECT_EQ(ReadFileBytes(dir.File("OUT.wad")), "old");
                std::remove(dir.File("OUT.wad").c_str());
            }
        }
}

// The window program ends as the command does on SIGTERM and SIGHUP.
TEST(CommandLineFaults, WindowProgramEndsCleanlyOnSignals)
{
    std::string window = DRELKO_COMMAND;
    window = window.substr(0, window.rfind('/') + 1) + "drelko-window";
    for (int sig : {SIGTERM, SIGHUP}) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (!freopen("/dev/null", "w", stderr))
                _exit(127);
            execl(window.c_str(), window.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // Sent once the program has taken the signal over, never before.
        auto caught = [&] {
            std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
            std::size_t at = status.find("SigCgt:\t");
            return at != std::string::npos &&
                   (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (sig - 1) & 1) != 0;
        };
        int status = 0;
        while (!caught() && waitpid(pid, &status, WNOHANG) == 0)
            usleep(1000);
        kill(pid, sig);
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    }
}

// Help for each command, "--" before names that look like options or plan
// files, a plan with a byte order mark, a plan from standard input, help
// that cannot be written, and new names the builder could not write as typed.
TEST(CommandLineFaults, Conventions)
{
    Fixture f;
    WriteFileBytes(f.dir.File("@odd.wad"), MakeWad({{"ODD", "odd"}}));
    WriteFileBytes(f.dir.File("bom.txt"), "\xEF\xBB\xBF" "A.wad:PLAYPAL\r\n# done\r\n");
    for (const char *command : {"build", "list", "extract"}) {
        CommandResult r = RunDrelko({command, "--help"}, f.dir.path);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind("Usage: drelko list", 0), 0u) << command;
    }
    RunOptions full;
    full.outputFile = "/dev/full";
    CommandResult r = RunDrelkoWith({"--help"}, f.dir.path, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "drelko: cannot write to standard output: No space left on device\n");

    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::vector<Lump> built;
    } builds[] = {
        {{"build", "OUT.wad", "--", "@odd.wad"}, "", {{"ODD", "odd"}}},
        {{"build", "OUT.wad", "@bom.txt"}, "", {f.play}},
        {{"build", "OUT.wad", "@-"}, "A.wad:PLAYPAL=PAL2\n", {{"PAL2", f.play.data}}},
    };
    for (const Case &c : builds) {
        SCOPED_TRACE(Joined(c.args));
        RunOptions options;
        options.input = c.input;
        r = RunDrelkoWith(c.args, f.dir.path, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(f.dir.File("OUT.wad")), ExpectedPwad(c.built));
        std::remove(f.dir.File("OUT.wad").c_str());
    }
    for (const std::string &newName : std::vector<std::string>{"LONGNAME9", "TWO WORD", "BELL\a"}) {
        SCOPED_TRACE(newName);
        r = RunDrelko({"build", "OUT.wad", "A.wad:PLAYPAL=" + newName}, f.dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("a new name has 1 to 8 characters, without spaces or control characters"),
                  std::string::npos);
    }
    EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"@odd.wad", "A.wad", "bom.txt", "gl.wad"}));
}

// A target that is a symbolic link: the file it points at is replaced (or
// made, for a dangling link), the link stays, and so do the permissions.
TEST(CommandLineFaults, OutputThroughASymbolicLink)
{
    Fixture f;
    mkdir(f.dir.File("real").c_str(), 0755);
    WriteFileBytes(f.dir.File("real/mod.wad"), "old");
    chmod(f.dir.File("real/mod.wad").c_str(), 0640);
    ASSERT_EQ(symlink("real/mod.wad", f.dir.File("link.wad").c_str()), 0);
    ASSERT_EQ(symlink("real/new.wad", f.dir.File("dangling.wad").c_str()), 0);
    std::string expected = ExpectedPwad({f.play});
    for (const char *link : {"link.wad", "dangling.wad"}) {
        SCOPED_TRACE(link);
        CommandResult r = RunDrelko({"build", link, "A.wad:PLAYPAL"}, f.dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(lstat(f.dir.File(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(ReadFileBytes(f.dir.File(link)), expected);
    }
    struct stat st;
    ASSERT_EQ(stat(f.dir.File("real/mod.wad").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(TempDir::ListOf(f.dir.File("real")), (std::vector<std::string>{"mod.wad", "new.wad"}));
}

// On a terminal, the progress line is cleared before a message, and not
// drawn again after it.
TEST(CommandLineFaults, ProgressLineNeverSharesAMessage)
{
    TempDir dir;
    // Many small entries, and a last one past the end of the file: the
    // build fails at its end. Progress shows only after half a second, so
    // the WAD grows until the build lasts that long on this machine.
    std::string screen;
    int status = 0;
    for (int entries = 50000; entries <= 3200000; entries *= 2) {
        std::string data(static_cast<std::size_t>(entries), 'x'), directory;
        directory.reserve(static_cast<std::size_t>(entries + 1) * 16);
        for (int i = 0; i < entries; ++i)
            directory += DirRecord(12 + i, 1, "L" + std::to_string(i));
        directory += DirRecord(1 << 30, 1, "LOST");
        std::string wad = Header("PWAD", entries + 1, 12 + entries);
        wad += data;
        wad += directory;
        WriteFileBytes(dir.File("long.wad"), wad);
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0)
                _exit(127);
            execl(DRELKO_COMMAND, DRELKO_COMMAND, "build", "OUT.wad", "long.wad", static_cast<char *>(nullptr));
            _exit(127);
        }
        screen.clear();
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            screen.append(buf, static_cast<std::size_t>(n));
        }
        waitpid(pid, &status, 0);
        close(master);
        if (screen.find("\r[") != std::string::npos)
            break;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::size_t bar = screen.find("\r[");
    ASSERT_NE(bar, std::string::npos) << "no progress was drawn: " << screen;
    std::size_t message = screen.find("drelko: Unable to read input file");
    ASSERT_NE(message, std::string::npos) << screen;
    ASSERT_GT(message, bar);
    EXPECT_EQ(screen.substr(message - 4, 4), "\r\033[K") << screen;
    EXPECT_EQ(screen.find("\r[", message), std::string::npos) << screen;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"long.wad"});
}

} // namespace
