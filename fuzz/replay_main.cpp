// Replays inputs through a fuzz target without libFuzzer: each argument is a
// file, or a folder whose files are replayed in name order.
#include "harness.h"

#include <cstdio>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> files;
        struct stat st;
        if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string &n : ListFolder(argv[i]))
                if (n[0] != '.')
                    files.push_back(std::string(argv[i]) + "/" + n);
        } else {
            files.push_back(argv[i]);
        }
        for (const std::string &f : files) {
            bool exists = false;
            std::string bytes = ReadWholeFile(f, &exists);
            if (!exists) {
                std::fprintf(stderr, "cannot read %s\n", f.c_str());
                return 1;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return 0;
}
