// The drelko command on large plans and on a listing of millions of records,
// process to process, side by side with a floor in one run:
// medians of interleaved repetitions, min and max, peak memory, ratios.
//   - a plan of 10,000 SPECs against a 70,000-entry WAD, against a plan of
//     one SPEC taking the same WAD whole (the WAD read once either way);
//   - `drelko list` of a 100 MB file of zeros (6.5 million empty records),
//     against `wc -c` of the same file.
// Run it through bench/plan_bench.
#include "measure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string g_dir;

long Run(std::vector<std::string> args) { return RunProgram(std::move(args), g_dir); }

void Write(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

std::string Le32(std::uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// A WAD of n entries of 4 bytes each, named E0 … E(n-1).
void MakeWad(const std::string &path, int n)
{
    std::string data, dir;
    for (int i = 0; i < n; ++i) {
        std::string name = "E" + std::to_string(i);
        name.resize(8, '\0');
        dir += Le32(static_cast<std::uint32_t>(12 + 4 * i)) + Le32(4) + name;
        data += "data";
    }
    Write(path, "PWAD" + Le32(static_cast<std::uint32_t>(n)) + Le32(static_cast<std::uint32_t>(12 + data.size())) + data +
                    dir);
}

struct Case {
    const char *name;
    std::function<long()> run;
    std::vector<double> ms;
    long peakKiB = 0;
};

} // namespace

int main(int argc, char **argv)
{
    int reps = argc > 1 ? std::atoi(argv[1]) : 11;
    std::string drelko = DRELKO_COMMAND;
    char tmpl[] = "/tmp/drelko-plan-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    g_dir = tmpl;
    MakeWad(g_dir + "/big.wad", 70000);
    std::string plan;
    for (int i = 0; i < 10000; ++i)
        plan += "big.wad:E" + std::to_string(i * 7) + "\n";
    Write(g_dir + "/many.plan", plan);
    {
        std::FILE *f = std::fopen((g_dir + "/zeros.wad").c_str(), "wb");
        if (!f || ftruncate(fileno(f), 100 * 1000 * 1000) != 0)
            return 2;
        std::fclose(f);
    }
    std::vector<Case> cases = {
        {"build, 10,000 SPECs of a 70,000-entry WAD", [&] {
             std::remove((g_dir + "/a.wad").c_str());
             return Run({drelko, "build", "a.wad", "@many.plan"});
         }},
        {"build, the same WAD whole (one SPEC)", [&] {
             std::remove((g_dir + "/b.wad").c_str());
             return Run({drelko, "build", "b.wad", "big.wad"});
         }},
        {"list, 100 MB of zeros", [&] { return Run({drelko, "list", "zeros.wad"}); }},
        {"wc -c, 100 MB of zeros", [&] { return Run({"/usr/bin/wc", "-c", "zeros.wad"}); }},
    };
    for (int r = 0; r < reps; ++r)
        for (Case &c : cases) {
            auto t0 = std::chrono::steady_clock::now();
            long peak = c.run();
            c.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (peak < 0) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
            c.peakKiB = std::max(c.peakKiB, peak);
        }
    std::printf("%d interleaved repetitions, process to process:\n", reps);
    std::vector<double> med;
    for (Case &c : cases) {
        Stats s = Of(c.ms);
        med.push_back(s.median);
        std::printf("  %-44s min %8.1f  median %8.1f  max %8.1f ms   peak %7.1f MB\n", c.name, s.min, s.median, s.max,
                    static_cast<double>(c.peakKiB) / 1024);
    }
    std::printf("  10,000 SPECs / one SPEC: %.2f (target: 10,000 SPECs within 1 s: %s)\n", med[0] / med[1],
                med[0] <= 1000 ? "met" : "NOT met");
    std::printf("  list of zeros / wc -c: %.1f (target: within 5 s and 160 MB: %s)\n", med[2] / med[3],
                med[2] <= 5000 && cases[2].peakKiB <= 160 * 1024 ? "met" : "NOT met");
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
