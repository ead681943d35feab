// DeuTex as an independent oracle for the preview's decoders: it extracts a
// WAD's pictures, flats and sounds (PNG, WAV and PC speaker text), and each
// is compared with what Drelko decodes from the same entry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct OracleKindResult {
    std::string kind;                  // "sprites", "patches", "graphics", "flats", "sounds"
    std::size_t compared = 0, equal = 0;
    std::vector<std::string> convention; // differ only where DeuTex marks index 247 transparent
    std::vector<std::string> mismatched; // with the first difference
};

struct OracleResult {
    std::string error; // DeuTex could not run, or its output could not be read
    std::vector<OracleKindResult> kinds;
    bool AllAgree() const;
    std::string Summary() const;
};

// Extracts `wad` with DeuTex into `workDir` (which must exist and be empty)
// and compares every `every`-th entry of each kind (1: all of them).
OracleResult CompareWithDeutex(const std::string &wad, const std::string &workDir, std::size_t every);
