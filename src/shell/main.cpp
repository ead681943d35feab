// The drelko command. With arguments it runs on the command line, on the
// headless back end, with no display and no Qt loaded; with none it starts
// the window program installed beside it.
#include "../drelko.h"
#include "process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    PrepareProcess();
    if (argc > 1)
        return RunCommandLine(argc, argv);
    // Beside this program, found through the kernel, never through the
    // environment or the search path.
    char self[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) {
        std::fprintf(stderr, "drelko: cannot find the window program: %s\n", std::strerror(errno));
        return 2;
    }
    std::string path(self, static_cast<std::size_t>(len));
    path = path.substr(0, path.rfind('/') + 1) + "drelko-window";
    char *args[] = {argv[0], nullptr};
    execv(path.c_str(), args);
    std::fprintf(stderr, "drelko: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
}
