// Every picture, flat and sound of the given WADs (freedoom1 and freedoom2
// by default) decoded by the preview and compared with DeuTex's extraction,
// pixel for pixel and sample for sample. Prints the full result; exits 1 on
// any mismatch.
#include "../tests/deutex_oracle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> wads(argv + 1, argv + argc);
    if (wads.empty())
        wads = {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"};
    bool agree = true;
    for (const std::string &wad : wads) {
        char dir[] = "/tmp/drelko-oracle-XXXXXX";
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            return 1;
        }
        auto t0 = std::chrono::steady_clock::now();
        OracleResult r = CompareWithDeutex(wad, dir, 1);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s (%.1f s with the extraction):\n%s\n", wad.c_str(), s, r.Summary().c_str());
        agree = agree && r.AllAgree();
        std::string rm = std::string("rm -rf '") + dir + "'";
        if (std::system(rm.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir);
    }
    std::printf("%s\n", agree ? "all agree" : "MISMATCHES");
    return agree ? 0 : 1;
}
