// The name rules, the name copy and the records' byte layout.
#include "support.h"
#include "wadkit/namemap.h"

#include <cstring>
#include <new>

namespace {

// Builds the fixed 8-byte name field that the name functions take: it keeps at most 8 characters
// and pads with zero bytes, so "E1M1" becomes "E1M1" plus four zeros, and "ABCDEFGHI" becomes
// "ABCDEFGH" with no terminator.
std::string Field(const char *s)
{
    std::string f(s, std::min<std::size_t>(std::strlen(s), 8));
    f.resize(8, '\0');
    return f;
}

// A value whose copies fail on demand, as memory running out would make
// the table's growth fail.
struct FragileValue {
    // Shared by every instance, so while it is set, every copy anywhere throws; the test must
    // clear it before it can return.
    static inline bool failing = false;
    int v = 0;
    FragileValue() = default;
    explicit FragileValue(int value) : v(value) {}
    // Only copying can fail; construction from an int and assignment never throw, so just the
    // copies the table makes while inserting or growing fail.
    FragileValue(const FragileValue &o) : v(o.v)
    {
        if (failing)
            throw std::bad_alloc();
    }
    FragileValue &operator=(const FragileValue &o) = default;
};

// A name table that cannot grow keeps every name it had, and grows later.
TEST(Names, TableThatCannotGrowKeepsItsNames)
{
    NameMap<FragileValue> map;
    std::uint64_t key = 1;
    // Up to the size at which the next name makes the table grow.
    std::vector<std::uint64_t> keys;
    // Keys run 1, 10, 37, 118 and so on, strictly increasing and far from overflow after 32 steps.
    // After the loop, `key` holds the 33rd value, which is not yet inserted.
    for (int i = 0; i < 32; ++i, key = key * 3 + 7) {
        map.Insert(key, FragileValue(i));
        keys.push_back(key);
    }
    FragileValue::failing = true;
    EXPECT_THROW(map.Insert(key, FragileValue(99)), std::bad_alloc);
    EXPECT_THROW(map.Reserve(1000), std::bad_alloc);
    // Cleared before any ASSERT can leave the test early, so a failed assertion here cannot make
    // later tests throw.
    FragileValue::failing = false;
    ASSERT_EQ(map.Size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_NE(map.Find(keys[i]), nullptr) << i;
        EXPECT_EQ(map.Find(keys[i])->v, static_cast<int>(i));
    }
    // `.second` is true only for a key not already present, which shows the failed insert left
    // nothing half-added.
    EXPECT_TRUE(map.Insert(key, FragileValue(99)).second);
    EXPECT_EQ(map.Find(key)->v, 99);
    EXPECT_EQ(map.Size(), keys.size() + 1);
}

TEST(Names, MapMarkerAndMapData)
{
    struct Case {
        const char *name;
        bool marker;
        bool mapData;
    } cases[] = {
        {"E1M1", true, false},     {"EXMY", true, false},     {"MAP01", true, false},   {"map07", true, false},
        {"e1m1", false, false},    {"EMAP", false, false},    {"E", false, false},      {"THINGS", false, true},
        {"SEGS2", false, true},    {"SSECTORS", false, true}, {"SECTORS", false, true}, {"things", false, true},
        {"BLOCKMAP", false, true}, {"PLAYPAL", false, false}, {"REJEC", false, false},  {"MAp", true, false},
    };
    for (const Case &c : cases) {
        std::string f = Field(c.name);
        // Both functions return an int, so the expected flag is compared as 1 or 0. Short names
        // such as "E" are still passed as full 8-byte fields.
        EXPECT_EQ(IsMapMarker(f.data()), c.marker ? 1 : 0) << c.name;
        EXPECT_EQ(IsMapData(f.data()), c.mapData ? 1 : 0) << c.name;
    }
    // The second and fourth bytes are never looked at, zero or not.
    const char zeroes[8] = {'E', 0, 'M', 0, 0, 0, 0, 0};
    EXPECT_EQ(IsMapMarker(zeroes), 1);
}

TEST(Names, PrefixAndSameName)
{
    struct Case {
        const char *text;
        const char *name;
        bool prefix;
    } prefixes[] = {
        {"", "ANYTHING", true},       {"e1", "E1M1", true},      {"E1M1", "e1m1", true},
        {"SECTORS", "SSECTORS", false}, {"SECTORS", "SECTORS", true}, {"SEGS", "SEGS2", true},
        {"ABCDEFGHI", "ABCDEFGH", false}, {"ABCDEFGH", "ABCDEFGH", true}, {"E1M1X", "E1M1", false},
    };
    for (const auto &c : prefixes) {
        std::string f = Field(c.name);
        // The cases show these rules: empty text matches any name, case is ignored, and text
        // longer than the name (such as "E1M1X" or "ABCDEFGHI") never matches.
        EXPECT_EQ(NamePrefixMatch(c.text, f.data()), c.prefix ? 1 : 0) << c.text << " / " << c.name;
    }
    struct Same {
        const char *a, *b;
        bool same;
    } sames[] = {
        {"E1M1", "e1m1", true}, {"E1M1", "E1M10", false}, {"PLAYPAL", "PLAYPAL", true},
        {"ABCDEFGH", "abcdefgh", true}, {"A", "B", false},
    };
    for (const auto &c : sames) {
        std::string a = Field(c.a), b = Field(c.b);
        // "E1M1" differs from "E1M10" because Field keeps all five bytes, and the comparison
        // ignores case.
        EXPECT_EQ(SameName(a.data(), b.data()), c.same ? 1 : 0) << c.a << " / " << c.b;
    }
    // Bytes after the first zero play no part.
    const char a[8] = {'A', 'B', 0, 'X', 'X', 0, 0, 0};
    const char b[8] = {'a', 'b', 0, 'Y', 0, 0, 0, 0};
    EXPECT_EQ(SameName(a, b), 1);
}

TEST(Names, CopyResourceNameTerminatesAndKeepsBytes)
{
    char dst[10];
    // Pre-filling with 'z' makes any byte the copy leaves unwritten visible.
    std::memset(dst, 'z', sizeof dst);
    CopyResourceName(dst, "ABCDEFGH");
    EXPECT_STREQ(dst, "ABCDEFGH");
    EXPECT_EQ(dst[9], 'z'); // nothing beyond the ninth byte is touched

    const char inner[8] = {'A', 0, 'Q', 'R', 0, 0, 0, 0};
    CopyResourceName(dst, inner);
    EXPECT_STREQ(dst, "A");
    // All 8 source bytes are copied, even after an inner zero, and byte 8 is always set to zero.
    EXPECT_EQ(std::memcmp(dst, inner, 8), 0);
    EXPECT_EQ(dst[8], 0);
}

TEST(Records, LittleEndianRoundTrip)
{
    TempDir dir;
    std::string path = dir.File("rec.bin");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    // A count with four distinct bytes exposes the byte order. Negative values check signed
    // fields, and 0x7FFFFFFF is the largest 32-bit start.
    WadHead h{{'P', 'W', 'A', 'D'}, 0x01020304, -2};
    Resource r{0x7FFFFFFF, -1, {'M', 'A', 'P', '0', '1', 0, 0, 0}};
    ASSERT_EQ(WriteWadHead(f, &h), 1);
    ASSERT_EQ(WriteResource(f, &r), 1);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(path), Header("PWAD", 0x01020304, -2) + DirRecord(0x7FFFFFFF, -1, "MAP01"));

    f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    WadHead h2{};
    Resource r2{};
    ASSERT_EQ(ReadWadHead(f, &h2), 1);
    ASSERT_EQ(ReadResource(f, &r2), 1);
    // The file holds only one header and one record, so this read reaches end of file and must
    // report 0.
    EXPECT_EQ(ReadResource(f, &r2), 0); // nothing more: a short read fails
    std::fclose(f);
    EXPECT_EQ(h2.NumEntries, 0x01020304);
    EXPECT_EQ(h2.FirstEntry, -2);
    EXPECT_EQ(r2.start, 0x7FFFFFFF);
    EXPECT_EQ(r2.length, -1);
    EXPECT_EQ(std::memcmp(r2.name, r.name, 8), 0);
}

} // namespace
