// DeuTex's conventions, which the comparison allows for and reports:
// - its PNGs are paletted with index 247 marked transparent, so a picture's
//   own index-247 pixels read as transparent there;
// - names holding '\' are saved with '^', and file names are lower case;
// - sprite and graphic offsets are in its wadinfo.txt (and a grAb chunk);
// - sounds are WAV (8-bit mono, all the samples the header counts) and PC
//   speaker sounds a text file of tones, one a line.
#include "deutex_oracle.h"
#include "preview/preview.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <png.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One PNG as read: a palette index for each pixel in row-major order, the 256-entry colour and
// alpha tables, and the grAb offsets when the chunk is present.
struct PalettedPng {
    int width = 0, height = 0;
    std::vector<unsigned char> index;    // per pixel
    std::vector<unsigned char> rgb;      // 256 * 3
    std::vector<unsigned char> alpha;    // 256, 255 where tRNS says nothing
    bool grab = false;
    int left = 0, top = 0;
};

// Returns true only for an 8-bit paletted PNG. libpng reports a read error by longjmp back to the
// setjmp, which leaves ok false and falls through to the cleanup below.
bool ReadPalettedPng(const std::string &path, PalettedPng *out)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        // grAb is not a standard chunk, and libpng would drop it unless asked to keep it, losing
        // the offsets.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>("grAb"), 1);
        png_init_io(png, f);
        png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
            out->width = static_cast<int>(png_get_image_width(png, info));
            out->height = static_cast<int>(png_get_image_height(png, info));
            png_bytepp rows = png_get_rows(png, info);
            out->index.resize(static_cast<std::size_t>(out->width) * out->height);
            for (int y = 0; y < out->height; ++y)
                std::memcpy(&out->index[static_cast<std::size_t>(y) * out->width], rows[y], out->width);
            png_colorp plte = nullptr;
            int n = 0;
            png_get_PLTE(png, info, &plte, &n);
            // Palette slots past the PLTE count stay black.
            out->rgb.assign(768, 0);
            for (int i = 0; i < n && i < 256; ++i) {
                out->rgb[i * 3] = plte[i].red;
                out->rgb[i * 3 + 1] = plte[i].green;
                out->rgb[i * 3 + 2] = plte[i].blue;
            }
            // Indexes past the tRNS count stay fully opaque, as PNG specifies.
            out->alpha.assign(256, 255);
            png_bytep trans = nullptr;
            int ntrans = 0;
            if (png_get_tRNS(png, info, &trans, &ntrans, nullptr))
                for (int i = 0; i < ntrans && i < 256; ++i)
                    out->alpha[i] = trans[i];
            png_unknown_chunkp chunks = nullptr;
            int nchunks = png_get_unknown_chunks(png, info, &chunks);
            for (int i = 0; i < nchunks; ++i)
                if (std::memcmp(chunks[i].name, "grAb", 4) == 0 && chunks[i].size == 8) {
                    const unsigned char *d = chunks[i].data;
                    out->grab = true;
                    out->left = static_cast<int>(static_cast<unsigned>(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3]);
                    out->top = static_cast<int>(static_cast<unsigned>(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7]);
                }
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

struct Wav {
    unsigned rate = 0, channels = 0, bits = 0;
    std::vector<unsigned char> samples;
};

// Walks the RIFF chunks after the 12-byte header and returns true only if a data chunk was found.
// The fmt fields are read little-endian at chunk offsets 10 (channels), 12 (rate) and 22 (bits),
// and the 16-bit ones are masked.
bool ReadWav(const std::string &path, Wav *out)
{
    std::ifstream in(path, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        const auto *p = reinterpret_cast<const unsigned char *>(d.data() + at);
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
    };
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0)
        return false;
    bool data = false;
    for (std::size_t at = 12; at + 8 <= d.size();) {
        std::size_t len = u32(at + 4);
        // A chunk length that runs past the end is clipped to the bytes left, so a truncated file
        // still gives its samples.
        if (len > d.size() - at - 8)
            len = d.size() - at - 8;
        if (d.compare(at, 4, "fmt ") == 0 && len >= 16) {
            out->channels = u32(at + 10) & 0xFFFF;
            out->rate = u32(at + 12);
            out->bits = u32(at + 22) & 0xFFFF;
        } else if (d.compare(at, 4, "data") == 0) {
            out->samples.assign(d.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                d.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
            data = true;
        }
        // RIFF chunks are padded to an even length, so a 5-byte chunk moves at forward by 8 + 5 +
        // 1 = 14.
        at += 8 + len + (len & 1);
    }
    return data;
}

// The file DeuTex writes for an entry: lower case, '\' as '^'.
std::string FileName(const std::string &name)
{
    // "STFST01" becomes "stfst01", and a name holding '\', such as "A\B", becomes "a^b".
    std::string s;
    for (char c : name)
        s += c == '\\' ? '^' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Listed {
    std::string name;
    bool hasOffsets = false;
    int left = 0, top = 0;
};

// wadinfo.txt's sections: [name] then one entry a line, maybe with offsets.
std::map<std::string, std::vector<Listed>> ReadWadInfo(const std::string &path)
{
    // Keyed by the section name between the brackets. Lines before any section go under the empty
    // name, and lines starting with '#' are skipped.
    std::map<std::string, std::vector<Listed>> out;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // "[flats]" gives "flats". Without a ']', find returns npos and the rest of the line
            // is taken.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        std::istringstream words(line);
        Listed e;
        words >> e.name;
        // Offsets count only when both numbers parse; a line with only a name leaves hasOffsets
        // false.
        if (words >> e.left >> e.top)
            e.hasOffsets = true;
        out[section].push_back(e);
    }
    return out;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool RunDeutex(const std::string &wad, const std::string &dir, std::string *why)
{
    // DeuTex wants a main game WAD, which it looks for first in the current
    // folder: the WAD itself stands in for it. It changes the letter case of
    // some paths, so every path it is given is relative and lower case.
    std::string outDir = dir + "/out";
    mkdir(outDir.c_str(), 0777);
    // Which name the second link gets depends only on whether the path contains "2.wad".
    bool doom2 = wad.find("2.wad") != std::string::npos;
    // Both links point at the same WAD. symlink fails if a link of that name already exists, so
    // workDir must start empty.
    for (const char *name : {"/in.wad", doom2 ? "/doom2.wad" : "/doom.wad"})
        if (symlink(wad.c_str(), (dir + name).c_str()) != 0) {
            *why = "cannot link " + dir + name;
            return false;
        }
    // Flushing before fork keeps pending buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child works inside dir, so the relative "out" and "in.wad" resolve there. Its stdout
        // goes to /dev/null, and any failure in this setup exits with 127.
        if (chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execl("/usr/games/deutex", "deutex", "-png", "-overwrite", "-dir", "out", "-sprites", "-patches",
              "-graphics", "-flats", "-sounds", "-xtract", "in.wad", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    // Only a normal exit with status 0 counts as success. A failed fork, a death by signal or any
    // nonzero exit, 127 included, sets *why.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "deutex failed on " + wad;
        return false;
    }
    return true;
}

std::string At(int x, int y)
{
    char buf[32];
    // At(3, 7) gives "(3,7)".
    std::snprintf(buf, sizeof buf, "(%d,%d)", x, y);
    return buf;
}

// "" when equal; "convention" when only DeuTex's index 247 differs; else the
// first difference.
std::string ComparePicture(const preview::Preview &p, const PalettedPng &d, const Listed &listed, bool flat)
{
    // Flats must decode as Flat, and every other kind may be Picture or RawScreen. The checks run
    // in the order kind, size, offsets, pixels, and the first failure is returned.
    bool kindOk = flat ? p.kind == preview::Kind::Flat
                       : p.kind == preview::Kind::Picture || p.kind == preview::Kind::RawScreen;
    if (!kindOk)
        return std::string("decoded as ") + preview::KindName(p.kind);
    if (p.image.width != d.width || p.image.height != d.height)
        return "size " + std::to_string(p.image.width) + "x" + std::to_string(p.image.height) + " against " +
               std::to_string(d.width) + "x" + std::to_string(d.height);
    // Offsets are compared only when the wadinfo.txt line gave them.
    if (listed.hasOffsets && (p.leftOffset != listed.left || p.topOffset != listed.top))
        return "offsets " + std::to_string(p.leftOffset) + "," + std::to_string(p.topOffset) + " against " +
               std::to_string(listed.left) + "," + std::to_string(listed.top);
    bool convention = false;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * d.width + x;
            unsigned char di = d.index[i];
            bool theirsOpaque = d.alpha[di] != 0;
            const unsigned char *ours = &p.image.rgba[i * 4];
            bool oursOpaque = ours[3] != 0;
            // A pixel is excused only when ours is opaque, DeuTex's is transparent, and both our
            // index and DeuTex's index are 247. If the decoder kept no indexes, this case never
            // applies.
            if (oursOpaque && !theirsOpaque && !p.image.indexes.empty() && p.image.indexes[i] == 247 && di == 247) {
                convention = true;
                continue;
            }
            if (oursOpaque != theirsOpaque)
                return std::string("transparency at ") + At(x, y);
            // Colours are compared only where both sides are opaque. Ours is RGBA at 4 bytes a
            // pixel; theirs is looked up through the palette at 3 bytes an entry.
            if (oursOpaque && std::memcmp(ours, &d.rgb[di * 3u], 3) != 0)
                return "colour at " + At(x, y);
        }
    // "convention" is returned only when no pixel gave a real mismatch, since any mismatch returns
    // earlier.
    return convention ? "convention" : "";
}

} // namespace

bool OracleResult::AllAgree() const
{
    // False on any error, and also for any kind with a mismatch or with nothing compared, so a WAD
    // with no sprites at all fails the check.
    if (!error.empty())
        return false;
    for (const OracleKindResult &k : kinds)
        if (!k.mismatched.empty() || k.compared == 0)
            return false;
    return true;
}

std::string OracleResult::Summary() const
{
    if (!error.empty())
        return error + "\n";
    std::string s;
    for (const OracleKindResult &k : kinds) {
        // One line per kind, followed by an indented line for each entry excused by index 247 and
        // for each mismatch.
        s += k.kind + ": " + std::to_string(k.compared) + " compared, " + std::to_string(k.equal) + " equal, " +
             std::to_string(k.convention.size()) + " differ only by DeuTex's index-247 transparency, " +
             std::to_string(k.mismatched.size()) + " mismatched\n";
        for (const std::string &n : k.convention)
            s += "  index 247: " + n + "\n";
        for (const std::string &n : k.mismatched)
            s += "  MISMATCH: " + n + "\n";
    }
    return s;
}

OracleResult CompareWithDeutex(const std::string &wad, const std::string &workDir, std::size_t every)
{
    OracleResult result;
    if (!RunDeutex(wad, workDir, &result.error))
        return result;
    const std::string out = workDir + "/out";
    // An empty map means the file was missing or held no sections.
    auto info = ReadWadInfo(out + "/wadinfo.txt");
    if (info.empty()) {
        result.error = "no wadinfo.txt from deutex";
        return result;
    }
    for (const char *kind : {"sprites", "patches", "graphics", "flats", "sounds"}) {
        OracleKindResult k;
        k.kind = kind;
        // Indexing with [] adds an empty list for a section DeuTex did not write, which leaves
        // that kind with 0 compared.
        const std::vector<Listed> &entries = info[kind];
        // Entries 0, every, 2*every and so on are taken: with every = 3 over 10 entries, those are
        // 0, 3, 6 and 9.
        for (std::size_t i = 0; i < entries.size(); i += every) {
            const Listed &e = entries[i];
            preview::EntryData data;
            std::string why;
            // An entry our loader cannot read is counted as both compared and mismatched.
            if (!preview::LoadEntry(wad, e.name, -1, -1, &data, &why)) {
                k.mismatched.push_back(e.name + ": " + why);
                ++k.compared;
                continue;
            }
            preview::Preview p = preview::Decode(data);
            std::string base = out + "/" + kind + "/" + FileName(e.name);
            std::string diff;
            if (std::string(kind) == "sounds") {
                Wav w;
                // A sound with a .wav file is compared as digital audio; otherwise its .txt file
                // of tones is read.
                if (Exists(base + ".wav")) {
                    if (!ReadWav(base + ".wav", &w))
                        diff = "unreadable WAV";
                    else if (p.kind != preview::Kind::Sound)
                        diff = std::string("decoded as ") + preview::KindName(p.kind);
                    else if (w.channels != 1 || w.bits != 8 || w.rate != p.sound.rate)
                        diff = "rate " + std::to_string(p.sound.rate) + " against " + std::to_string(w.rate);
                    else if (w.samples != p.sound.samples)
                        diff = "samples differ (" + std::to_string(p.sound.samples.size()) + " against " +
                               std::to_string(w.samples.size()) + ")";
                } else {
                    std::ifstream in(base + ".txt");
                    std::vector<unsigned char> tones;
                    int t = 0;
                    // Each number read is cast to a byte. Reading stops at the first thing that is
                    // not a number.
                    while (in >> t)
                        tones.push_back(static_cast<unsigned char>(t));
                    // Only a read that ran to end of file is accepted. A missing file, or text
                    // that is not a number, leaves eof false.
                    if (!in.eof())
                        diff = "unreadable tones";
                    else if (p.kind != preview::Kind::PcSound)
                        diff = std::string("decoded as ") + preview::KindName(p.kind);
                    else if (tones != p.pcSound.tones)
                        diff = "tones differ";
                }
            } else {
                PalettedPng png;
                if (!ReadPalettedPng(base + ".png", &png))
                    diff = "no readable " + base + ".png";
                else
                    diff = ComparePicture(p, png, e, std::string(kind) == "flats");
            }
            // Every entry that reaches this point is counted once, and counts as equal only when
            // diff is empty.
            ++k.compared;
            if (diff.empty())
                ++k.equal;
            else if (diff == "convention")
                k.convention.push_back(e.name);
            else
                k.mismatched.push_back(e.name + ": " + diff);
        }
        result.kinds.push_back(k);
    }
    return result;
}
