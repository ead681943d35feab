// The window program's entry: bring up the window system, then hand over to
// WinMain. The drelko command starts it when given no arguments.
#include "../drelko.h"
#include "process.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    PrepareProcess();
    std::string why;
    if (!PlatformStartup(argc, argv, &why)) {
        std::fprintf(stderr, "drelko: %s\n", why.c_str());
        return 2;
    }
    // drelko-window FILE.wad lists that WAD at start.
    return WinMain(ProgramInstance(), nullptr, argc > 1 ? argv[1] : "", SW_SHOWNORMAL);
}
