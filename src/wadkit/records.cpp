// WAD records on disk, and the name rules every part shares.
#include "../drelko.h"
#include "namemap.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

const char *const PartNames[10] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                   "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"};

// Assembles the four bytes with the least significant first, so {0x10,0x00,0x00,0x00} gives 16 on
// any host. The shifts are done on unsigned values, and only the final cast turns a set top bit
// into a negative value.
static std::int32_t GetLE32(const unsigned char *p)
{
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// The inverse of GetLE32: it writes the low byte first, and a negative value goes out as its
// two's-complement bytes, so -1 becomes four 0xFF bytes.
static void PutLE32(unsigned char *p, std::int32_t value)
{
    auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Returns 1 only when a whole header was read; on a short read *h is left as it was. The signature
// is copied as four raw bytes with no terminator.
int ReadWadHead(std::FILE *f, WadHead *h)
{
    unsigned char b[WAD_HEAD_SIZE];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return 0;
    std::memcpy(h->sig, b, 4);
    h->NumEntries = GetLE32(b + 4);
    h->FirstEntry = GetLE32(b + 8);
    return 1;
}

void EncodeWadHead(unsigned char *b, const WadHead *h)
{
    std::memcpy(b, h->sig, 4);
    PutLE32(b + 4, h->NumEntries);
    PutLE32(b + 8, h->FirstEntry);
}

int WriteWadHead(std::FILE *f, const WadHead *h)
{
    unsigned char b[WAD_HEAD_SIZE];
    EncodeWadHead(b, h);
    return std::fwrite(b, 1, sizeof b, f) == sizeof b ? 1 : 0;
}

int ReadResource(std::FILE *f, Resource *r)
{
    unsigned char b[RESOURCE_SIZE];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return 0;
    DecodeResource(b, r);
    return 1;
}

// Fields sit at offsets 0, 4 and 8 for start, length and name. The name is eight raw bytes that
// need not end in a NUL, so printing goes through CopyResourceName.
void DecodeResource(const unsigned char *b, Resource *r)
{
    r->start = GetLE32(b);
    r->length = GetLE32(b + 4);
    std::memcpy(r->name, b + 8, 8);
}

void EncodeResource(unsigned char *b, const Resource *r)
{
    PutLE32(b, r->start);
    PutLE32(b + 4, r->length);
    std::memcpy(b + 8, r->name, 8);
}

int WriteResource(std::FILE *f, const Resource *r)
{
    unsigned char b[RESOURCE_SIZE];
    EncodeResource(b, r);
    return std::fwrite(b, 1, sizeof b, f) == sizeof b ? 1 : 0;
}

int ReadLong(std::FILE *f, std::int32_t *v)
{
    unsigned char b[4];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return 0;
    *v = GetLE32(b);
    return 1;
}

int SeekTo(std::FILE *f, std::int64_t offset)
{
    // A negative offset is refused here, before the cast to off_t could pass it on to fseeko.
    if (offset < 0)
        return 0;
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int SeekToDirectory(std::FILE *f)
{
    std::int32_t dir;
    // Reads the directory offset from header bytes 8 to 11 and seeks there. Each step runs only if
    // the one before succeeded, and a directory offset read as negative makes the last SeekTo
    // return 0.
    return SeekTo(f, 8) && ReadLong(f, &dir) && SeekTo(f, dir) ? 1 : 0;
}

// ---- names ----------------------------------------------------------------------

static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// dst must hold nine bytes. Exactly eight are copied, so the bytes after a shorter name's NUL are
// copied too, and dst[8] ends the string.
void CopyResourceName(char *dst, const char *src)
{
    std::memcpy(dst, src, 8);
    dst[8] = 0;
}

// A case-blind prefix test: "lin" matches "LINEDEFS". Text longer than eight characters, or longer
// than the name up to its NUL, fails. Empty text matches every name.
int NamePrefixMatch(const char *text, const char *name)
{
    std::size_t len = std::strlen(text);
    if (len > 8)
        return 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (name[i] == 0)
            return 0;
        if (UpperAscii(name[i]) != UpperAscii(text[i]))
            return 0;
    }
    return 1;
}

// Compares up to eight bytes without regard to case and stops at a NUL both sides share, so
// "THINGS\0x" and "things\0y" are the same name.
int SameName(const char *a, const char *b)
{
    for (int i = 0; i < 8; ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return 0;
        if (a[i] == 0)
            return 1;
    }
    return 1;
}

int IsMapMarker(const char *name)
{
    // "MAP" matches in any case. The other form needs an upper-case 'E' at index 0 and 'M' at
    // index 2, and index 1 is not checked.
    if (UpperAscii(name[0]) == 'M' && UpperAscii(name[1]) == 'A' && UpperAscii(name[2]) == 'P')
        return 1;
    return name[0] == 'E' && name[2] == 'M' ? 1 : 0;
}

// A part name's key (NameKey), with the mask of the bytes it compares.
struct PartKey {
    std::uint64_t key, mask;
};

static const std::array<PartKey, 10> kPartKeys = [] {
    std::array<PartKey, 10> keys{};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::size_t len = std::strlen(PartNames[k]);
        // The mask keeps the low 8*len bits: for "SEGS" (4 letters) it is 0xFFFFFFFF, and for an
        // 8-letter name it is all ones.
        std::uint64_t mask = len >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * len)) - 1;
        keys[k] = PartKey{NameKey(PartNames[k]), mask};
    }
    return keys;
}();

int IsMapData(const char *name)
{
    // Asked of every entry a build writes: the first letter rules out most,
    // and a name begins with a part's name when its first bytes are the
    // part's, in any case.
    switch (UpperAscii(name[0])) {
    // These seven letters are the first letters of the ten part names. A name such as MAP01
    // returns 0 here without a key being computed.
    case 'B': case 'L': case 'N': case 'R': case 'S': case 'T': case 'V':
        break;
    default:
        return 0;
    }
    std::uint64_t key = NameKey(name);
    for (const PartKey &p : kPartKeys)
        if ((key & p.mask) == p.key)
            return 1;
    return 0;
}

std::FILE *OpenSourceWad(const char *path, std::string *why)
{
    // Opened non-blocking so that the open does not wait on a FIFO or device before the
    // regular-file check below. On every failure *why gets a message, the descriptor is closed and
    // nullptr is returned.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno;
        *why = fstat(fd, &st) != 0 ? std::strerror(err) : S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        close(fd);
        return nullptr;
    }
    // Blocking mode is restored before the stream is made, so later freads wait for data as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the FILE takes over fd, and closing the stream also closes the descriptor.
    std::FILE *f = fdopen(fd, "rb");
    if (!f) {
        *why = std::strerror(errno);
        close(fd);
    }
    return f;
}
