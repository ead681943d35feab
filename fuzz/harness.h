// Shared set-up for the fuzz targets: the program's windows on the headless
// back end, a driver that answers every box, and a scratch folder.
#pragma once

#include "drelko.h"

#include <cstdint>
#include <string>
#include <vector>

struct FuzzHarness {
    std::string dir;                   // scratch folder, emptied between inputs
    std::vector<std::string> &messages; // boxes shown during the current input
    static FuzzHarness &Get();
};

std::string ReadWholeFile(const std::string &path, bool *exists = nullptr);
void WriteWholeFile(const std::string &path, const std::uint8_t *data, std::size_t size);
std::vector<std::string> ListFolder(const std::string &dir);
void EmptyFolder(const std::string &dir);

// Stops the run with a message: a finding.
[[noreturn]] void FuzzFail(const char *what, const std::string &detail = std::string());
