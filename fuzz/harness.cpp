/*
 * Starts the program once for all inputs, on the first call to Get, with a UI driver that records
 * each message box and cancels each dialog, then makes a scratch folder. The message list the
 * driver fills is the one targets read and clear through FuzzHarness::messages. The file helpers
 * stop the run through FuzzFail rather than report write errors.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FuzzHarness::messages refers to this vector, so boxes recorded here reach the targets.
std::vector<std::string> g_messages;

struct Driver : UiDriver {
    int MessageBox(HWND, const char *text, const char *, UINT) override
    {
        // A null text is kept as an empty line.
        g_messages.push_back(text ? text : "");
        return IDOK;
    }
    // Cancelling each dialog keeps a run from waiting on input.
    void Dialog(HWND dlg, const char *) override { PressDialogButton(dlg, IDCANCEL); }
    bool OpenFile(const OPENFILENAME &, std::string *) override { return false; }
};

FuzzHarness *Create()
{
    // Static, so the pointer passed to SetUiDriver stays valid for the whole run.
    static Driver driver;
    auto *h = new FuzzHarness{std::string(), g_messages};
    static int argc = 1;
    static char name[] = "drelko-fuzz";
    static char *argv[] = {name, nullptr};
    std::string why;
    if (!PlatformStartup(argc, argv, &why))
        FuzzFail("no window system", why);
    SetUiDriver(&driver);
    if (StartProgramWithoutLoop(ProgramInstance()) != 0)
        FuzzFail("program did not start");
    struct stat st;
    // Prefers /dev/shm when it is a folder, else /tmp.
    std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/drelko-fuzz-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        FuzzFail("mkdtemp failed");
    h->dir = buf.data();
    return h;
}

} // namespace

FuzzHarness &FuzzHarness::Get()
{
    static FuzzHarness *h = Create();
    return *h;
}

std::string ReadWholeFile(const std::string &path, bool *exists)
{
    std::ifstream in(path, std::ios::binary);
    if (exists)
        *exists = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteWholeFile(const std::string &path, const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // A zero size skips fwrite and leaves an empty file; a failed fclose also fails.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        FuzzFail("could not write a scratch file", path);
}

std::vector<std::string> ListFolder(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    // Sorted so that replays run in name order.
    std::sort(names.begin(), names.end());
    return names;
}

void EmptyFolder(const std::string &dir)
{
    for (const std::string &n : ListFolder(dir))
        std::remove((dir + '/').append(n).c_str());
}

void FuzzFail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "FINDING: %s %s\n", what, detail.c_str());
    std::abort();
}
