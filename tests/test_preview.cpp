// The preview's decoders: what each entry is taken for, pictures and maps
// decoded from bytes built here, hostile bytes refused, DeuTex's extraction
// of freedoom2 matched on a sample, and `drelko show`.
#include "deutex_oracle.h"
#include "preview/preview.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <png.h>
#include <sys/stat.h>

namespace {

using preview::Kind;
using preview::Namespace;

// Copies each char of the string into a byte, so test strings built with embedded zero bytes pass
// through whole; the size comes from the string, not from a terminator.
std::vector<std::uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

// Writes the low 16 bits of v low byte first. For example, 300 gives 0x2C then 0x01, and -2 gives
// 0xFE then 0xFF, which is how negative offsets reach the picture header.
std::string Le16(int v)
{
    std::string s(2, '\0');
    s[0] = static_cast<char>(v & 0xFF);
    s[1] = static_cast<char>((v >> 8) & 0xFF);
    return s;
}

// One run of pixels in a picture column. delta is written unchanged as the post's first byte, and
// pixels holds palette indexes whose count must fit in one byte.
struct Post {
    int delta;
    std::string pixels;
};

// A picture in the Doom format: header, column offsets, each column's posts.
std::string MakePicture(int w, int h, int left, int top, const std::vector<std::vector<Post>> &columns)
{
    // Body holds the posts of all columns, and at collects where each column starts. Offsets are
    // counted from the entry's first byte: 8 header bytes, then 4 per column offset, then the body
    // written so far. With two columns, the first column starts at 16.
    std::string body;
    std::vector<std::size_t> at;
    for (const auto &col : columns) {
        at.push_back(8 + 4 * columns.size() + body.size());
        // Each post is written as delta, count, a pad byte, the pixels and a second pad byte, so a
        // post of n pixels takes n + 4 bytes.
        for (const Post &p : col) {
            body += static_cast<char>(p.delta);
            body += static_cast<char>(p.pixels.size());
            body += '\0';
            body += p.pixels;
            body += '\0';
        }
        // 0xFF closes the column. A column with no posts is this single byte.
        body += '\xFF';
    }
    // Header is width, height, left offset and top offset, 16 bits each. The column offset table
    // follows it directly, then the body, matching the offsets counted above.
    std::string s = Le16(w) + Le16(h) + Le16(left) + Le16(top);
    for (std::size_t a : at)
        s += Le32(static_cast<std::int32_t>(a));
    return s + body;
}

// Red is the index itself, so every index gets its own colour and a decoded pixel can be traced
// back to its index. Index 0x10, for example, becomes (16, 239, 8).
preview::Palette TestPalette()
{
    preview::Palette p;
    for (int i = 0; i < 256; ++i) {
        p.rgb[i * 3] = static_cast<std::uint8_t>(i);
        p.rgb[i * 3 + 1] = static_cast<std::uint8_t>(255 - i);
        p.rgb[i * 3 + 2] = static_cast<std::uint8_t>(i / 2);
    }
    return p;
}

// Builds the entry the way a loaded one would look, with size taken from the bytes and the test
// palette attached, then runs the same Decode the reader uses.
preview::Preview DecodeBytes(const std::string &name, Namespace ns, const std::string &bytes)
{
    preview::EntryData e;
    e.name = name;
    e.ns = ns;
    e.bytes = Bytes(bytes);
    e.size = e.bytes.size();
    e.palette = TestPalette();
    return preview::Decode(e);
}

// Sound header is format 3, sample rate, then the sample count as 32 bits, which may differ from
// the number of samples appended. For example, Sound(11025, 11025, 11025 bytes) is 8 + 11025 =
// 11033 bytes.
std::string Sound(int rate, std::uint32_t declared, const std::string &samples)
{
    return Le16(3) + Le16(rate) + Le32(static_cast<std::int32_t>(declared)) + samples;
}

std::string Midi()
{
    // One track: tempo 1 s a quarter note, a program change, a note of 96
    // ticks (one quarter note at division 96), end.
    std::string track = std::string("\x00\xFF\x51\x03\x0F\x42\x40", 7) + std::string("\x00\xC0\x05", 3) +
                        std::string("\x00\x90\x40\x40", 4) + std::string("\x60\x80\x40\x00", 4) +
                        std::string("\x00\xFF\x2F\x00", 4);
    // MIDI lengths are big-endian, the reverse of the WAD's own numbers.
    auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Header chunk: format 0, one track, division 0x60 = 96 ticks a quarter note. That puts the
    // track length at bytes 18 to 21, which the hostile-bytes test overwrites.
    return std::string("MThd") + be32(6) + std::string("\x00\x00\x00\x01\x00\x60", 6) + "MTrk" + be32(track.size()) +
           track;
}

std::string Mus()
{
    // Two instruments; a note with a delay of 140 ticks (1 s), a release, the end.
    std::string score = std::string("\x90\x3C", 2) + std::string("\x81\x0C", 2) + std::string("\x00\x3C", 2) + "\x60";
    // MUS header: score length, score start 20 (16 header bytes plus two 2-byte instruments), one
    // primary and no secondary channels, two instruments, a zero, then the instruments 30 and 40.
    // The delay bytes 0x81 0x0C read as 1 × 128 + 12 = 140.
    return std::string("MUS\x1A", 4) + Le16(static_cast<int>(score.size())) + Le16(20) + Le16(1) + Le16(0) + Le16(2) +
           Le16(0) + Le16(30) + Le16(40) + score;
}

TEST(Preview, EachKindFromBytesAndNamespace)
{
    // Two columns: column 0 holds three pixels from row 0, column 1 holds one pixel from row 1.
    // Its first 14 bytes stop inside the column offset table, which gives the broken sprite below.
    std::string picture = MakePicture(2, 3, 1, 2, {{{0, "abc"}}, {{1, "d"}}});
    // The PNG is made by the code under test, written to a file and read back, so its bytes are
    // whatever WritePng produces.
    std::string png;
    {
        TempDir dir;
        preview::Image img;
        img.width = 2;
        img.height = 1;
        img.rgba = {1, 2, 3, 255, 4, 5, 6, 0};
        std::string why;
        ASSERT_TRUE(preview::WritePng(dir.File("a.png"), img, false, 0, 0, &why)) << why;
        png = ReadFileBytes(dir.File("a.png"));
    }
    // 4096 bytes is a 64x64 flat. The cases show that this size alone makes a flat only inside the
    // flats namespace, while 8192 bytes passes as a taller flat there and 4000 bytes is refused.
    std::string binary(4096, '\x01');
    std::string text = "namespace = \"zdoom\";\nthing { x = 1; }\n";
    struct Case {
        const char *what;
        std::string name;
        Namespace ns;
        std::string bytes;
        Kind kind;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"sprite", "TROOA1", Namespace::Sprites, picture, Kind::Picture, ""},
        {"graphic outside any namespace", "STBAR", Namespace::None, picture, Kind::Picture, ""},
        {"broken sprite", "TROOA1", Namespace::Sprites, picture.substr(0, 14), Kind::Hex, "Not a picture"},
        {"flat", "FLOOR", Namespace::Flats, binary, Kind::Flat, ""},
        {"tall flat", "FLOOR", Namespace::Flats, std::string(8192, '\x02'), Kind::Flat, ""},
        {"odd-sized flat", "FLOOR", Namespace::Flats, std::string(4000, '\x02'), Kind::Hex, "Not a flat"},
        {"flat-sized data outside the flats", "FLOOR", Namespace::None, binary, Kind::Hex, ""},
        {"full screen", "HELP", Namespace::None, std::string(64000, '\x03'), Kind::RawScreen, ""},
        {"PNG", "LOGO", Namespace::None, png, Kind::Png, ""},
        {"PNG among the sprites", "TROOA1", Namespace::Sprites, png, Kind::Png, ""},
        {"palettes", "PLAYPAL", Namespace::None, std::string(768 * 14, '\x04'), Kind::Palette, ""},
        {"short palette", "PLAYPAL", Namespace::None, std::string(700, '\x04'), Kind::Hex, "Not a palette"},
        {"colormap", "COLORMAP", Namespace::None, std::string(256 * 34, '\x05'), Kind::Colormap, ""},
        {"end screen", "ENDOOM", Namespace::None, std::string(4000, '\x06'), Kind::Endoom, ""},
        {"end screen of the wrong size", "ENDOOM", Namespace::None, std::string(3999, '\x06'), Kind::Hex, ""},
        {"sound", "DSPISTOL", Namespace::None, Sound(11025, 4, "\x80\x90\xA0\xB0"), Kind::Sound, ""},
        {"sound whose count lies", "DSPISTOL", Namespace::None, Sound(11025, 4000000, "\x80\x90"), Kind::Sound,
         "the header says 4000000 samples, the entry holds 2"},
        {"PC speaker sound", "DPPISTOL", Namespace::None, Le16(0) + Le16(3) + std::string("\x10\x00\x20", 3), Kind::PcSound, ""},
        {"MIDI", "D_RUNNIN", Namespace::None, Midi(), Kind::Music, ""},
        {"MUS", "D_E1M1", Namespace::None, Mus(), Kind::Music, ""},
        {"UDMF text", "TEXTMAP", Namespace::None, text, Kind::Text, ""},
        {"a sound's name does not make it one", "DSPISTOL", Namespace::None, "just words\n", Kind::Text, ""},
        {"UTF-8 text", "LANGUAGE", Namespace::None, "caf\xC3\xA9\n", Kind::Text, ""},
        {"broken UTF-8", "LANGUAGE", Namespace::None, "caf\xC3(\n", Kind::Hex, ""},
        {"marker", "F_START", Namespace::None, "", Kind::Empty, ""},
        {"anything else", "GENMIDI", Namespace::None, std::string("\x00\x01\x02\xFE", 4), Kind::Hex, ""},
    };
    // A refused entry must keep every byte for the hex view, and the note says why it was refused
    // where the case expects one.
    for (const Case &c : cases) {
        preview::Preview p = DecodeBytes(c.name, c.ns, c.bytes);
        EXPECT_EQ(p.kind, c.kind) << c.what << ": taken for " << preview::KindName(p.kind);
        EXPECT_EQ(p.note, c.note) << c.what;
        if (p.kind == Kind::Hex) {
            EXPECT_EQ(p.bytes.size(), c.bytes.size()) << c.what;
        }
    }
}

// The reader takes each entry's namespace as the build and the input list
// do (alternative and nested markers included, a marker itself in none),
// and draws with the entry's own palette, else that of the last WAD the
// window noted as opened: reading an entry of another WAD changes nothing.
TEST(Preview, ReaderNamespacesAndPalettes)
{
    TempDir dir;
    const std::string flat(4096, '\x07');
    const std::string picture = MakePicture(1, 1, 0, 0, {{{0, "\x07"}}});
    const std::string wad = dir.File("marked.wad");
    // Covers nested markers (F1 inside FF), alternative marker names (FF, SS), an end marker of
    // another namespace (F_END inside P_START), and an unknown marker (X_START).
    WriteFileBytes(wad, MakeWad({{"FF_START", ""}, {"F1_START", ""}, {"NUKAGE1", flat}, {"F1_END", ""},
                                 {"SLIME", flat}, {"FF_END", ""}, {"AFTER", flat},
                                 {"SS_START", ""}, {"TROOA1", picture}, {"S_END", ""},
                                 {"P_START", ""}, {"WALL", picture}, {"F_END", ""}, {"WALL2", picture}, {"P_END", ""},
                                 {"X_START", ""}, {"STBAR", picture}}));
    struct Row {
        const char *name;
        Namespace ns;
    } rows[] = {{"FF_START", Namespace::None}, {"F1_START", Namespace::None}, {"NUKAGE1", Namespace::Flats},
                {"SLIME", Namespace::Flats},   {"FF_END", Namespace::None},   {"AFTER", Namespace::None},
                {"TROOA1", Namespace::Sprites}, {"WALL", Namespace::Patches},
                {"WALL2", Namespace::Patches}, // another namespace's end marker closes nothing
                {"STBAR", Namespace::None}};
    for (const Row &r : rows) {
        preview::EntryData e;
        std::string why;
        ASSERT_TRUE(preview::LoadEntry(wad, r.name, -1, -1, &e, &why)) << why;
        EXPECT_EQ(static_cast<int>(e.ns), static_cast<int>(r.ns)) << r.name;
    }

    // Two palettes whose bytes run seed, seed+1 and so on, wrapping at 256. The first 768 bytes
    // are different for seeds 1 and 50, so the palette used shows which WAD it came from.
    auto playpal = [](std::uint8_t seed) {
        std::string pal(768 * 2, '\0');
        for (std::size_t i = 0; i < pal.size(); ++i)
            pal[i] = static_cast<char>(seed + i);
        return pal;
    };
    const std::string withA = dir.File("a.wad"), withB = dir.File("b.wad"), without = dir.File("none.wad");
    WriteFileBytes(withA, MakeWad({{"PLAYPAL", playpal(1)}, {"WALL", picture}}));
    WriteFileBytes(withB, MakeWad({{"PLAYPAL", playpal(50)}, {"WALL", picture}}));
    WriteFileBytes(without, MakeWad({{"WALL", picture}}));
    auto paletteOf = [](const std::string &path) {
        preview::EntryData e;
        std::string why;
        EXPECT_TRUE(preview::LoadEntry(path, "WALL", -1, -1, &e, &why)) << why;
        // Returns both the palette bytes and the path recorded in paletteFrom, so the test also
        // checks where the palette was taken from.
        return std::make_pair(std::string(e.palette.rgb.begin(), e.palette.rgb.end()), e.paletteFrom);
    };
    // A WAD with a PLAYPAL uses only its first palette, whatever was noted before.
    EXPECT_EQ(paletteOf(withB).first, playpal(50).substr(0, 768)) << "its own first palette";
    preview::NotePaletteOf(withA);
    EXPECT_EQ(paletteOf(without), std::make_pair(playpal(1).substr(0, 768), withA));
    // Reading an entry of b.wad does not count as opening it, so without still draws with a.wad's
    // palette.
    paletteOf(withB); // read, not opened
    preview::NotePaletteOf(without); // opened, but has none
    // Noting a WAD that has no PLAYPAL keeps the last palette that was noted.
    EXPECT_EQ(paletteOf(without), std::make_pair(playpal(1).substr(0, 768), withA));
    preview::NotePaletteOf(withB);
    EXPECT_EQ(paletteOf(without), std::make_pair(playpal(50).substr(0, 768), withB));
}

TEST(Preview, DescriptionsSayWhatAPersonNeeds)
{
    std::string picture = MakePicture(2, 3, 1, -2, {{{0, "a"}}, {}});
    EXPECT_EQ(preview::Describe(DecodeBytes("TROOA1", Namespace::Sprites, picture)),
              "picture, " + std::to_string(picture.size()) + " bytes, 2x3, offsets 1,-2");
    // 11025 samples at 11025 Hz is 1.000 s, and the entry is the 8-byte header plus the samples.
    EXPECT_EQ(preview::Describe(DecodeBytes("DSPISTOL", Namespace::None, Sound(11025, 11025, std::string(11025, 'x')))),
              "sound, 11033 bytes, 11025 Hz, 11025 samples, 1.000 s");
    // One quarter note of 96 ticks at 1,000,000 µs a quarter note gives 1.0 s. The program change
    // is the one instrument counted.
    EXPECT_EQ(preview::Describe(DecodeBytes("D_RUNNIN", Namespace::None, Midi())),
              "music, " + std::to_string(Midi().size()) + " bytes, MIDI, 1.0 s, 1 instruments, 1 tracks");
    EXPECT_EQ(preview::Describe(DecodeBytes("D_E1M1", Namespace::None, Mus())),
              "music, " + std::to_string(Mus().size()) + " bytes, MUS, 1.0 s, 2 instruments");
    // 16384 = 128 × 128, so a flat's side is taken from its size.
    EXPECT_EQ(preview::Describe(DecodeBytes("FLOOR", Namespace::Flats, std::string(16384, 'a'))),
              "flat, 16384 bytes, 128x128");
    // Three lines, though there is no final newline.
    EXPECT_EQ(preview::Describe(DecodeBytes("DEHACKED", Namespace::None, "a\nb\nc")), "text, 5 bytes, 3 lines");
    // 14 tones reported as 0.100 s means 140 tones a second.
    EXPECT_EQ(preview::Describe(DecodeBytes("DPPISTOL", Namespace::None, Le16(0) + Le16(14) + std::string(14, '\x20'))),
              "PC speaker sound, 18 bytes, 14 tones, 0.100 s");
}

TEST(Preview, PictureColumnsPostsAndOffsets)
{
    // Column 0: rows 0-1, a gap, row 3. Column 1: a post running past the
    // bottom, clipped. Column 2: a tall picture's second post, counted from
    // the first post's top (delta 2 after 2: row 4).
    std::string bytes = MakePicture(3, 5, -7, 300, {{{0, "\x10\x11"}, {3, "\x12"}}, {{3, "\x20\x21\x22"}},
                                                    {{2, "\x30"}, {2, "\x31"}}});
    preview::Image img;
    int left = 0, top = 0;
    preview::Palette pal = TestPalette();
    ASSERT_TRUE(preview::DecodePicture(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), pal, &img,
                                       &left, &top));
    EXPECT_EQ(left, -7);
    EXPECT_EQ(top, 300);
    ASSERT_EQ(img.width, 3);
    ASSERT_EQ(img.height, 5);
    const int T = -1; // transparent
    // Column 1's third pixel would fall on row 5 of a 5-row picture and is dropped. Column 2's
    // second post has delta 2, not above the first's 2, so it is placed 2 + 2 = row 4.
    const int expected[5][3] = {{0x10, T, T}, {0x11, T, T}, {T, T, 0x30}, {0x12, 0x20, T}, {T, 0x21, 0x31}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * 3 + x;
            // Transparent pixels are checked only by alpha, since no index is promised for them.
            if (expected[y][x] == T) {
                EXPECT_EQ(img.rgba[i * 4 + 3], 0) << x << "," << y;
                continue;
            }
            int idx = expected[y][x];
            EXPECT_EQ(img.indexes[i], idx) << x << "," << y;
            // Each drawn pixel's colour must be the palette entry of the index stored for it, with
            // full alpha.
            EXPECT_EQ(img.rgba[i * 4], pal.rgb[idx * 3]);
            EXPECT_EQ(img.rgba[i * 4 + 1], pal.rgb[idx * 3 + 1]);
            EXPECT_EQ(img.rgba[i * 4 + 2], pal.rgb[idx * 3 + 2]);
            EXPECT_EQ(img.rgba[i * 4 + 3], 255);
        }
}

TEST(Preview, HostileBytesAreRefusedNotTrusted)
{
    // Layout of good: 16 bytes of header and table, then each column is 7 bytes (delta, count,
    // pad, 2 pixels, pad, 0xFF), for 30 bytes in all.
    std::string good = MakePicture(2, 2, 0, 0, {{{0, "ab"}}, {{0, "cd"}}});
    // Overwrites bytes in place, so the entry keeps its length and only the named field changes.
    auto with = [&](std::size_t at, const std::string &bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
    };
    // Width 100 would need a 400-byte column table in a 30-byte entry. Offset 9 points into the
    // table itself. Cutting 3 bytes drops column 1's last pixel, pad and end. Byte 17 is column
    // 0's first post count, raised to 240.
    const std::vector<Case> pictures = {
        {"column table past the end", with(0, Le16(100))},
        {"zero width", with(0, Le16(0))},
        {"zero height", with(2, Le16(0))},
        {"negative width", with(0, Le16(-2))},
        {"huge dimensions", with(0, Le16(32767) + Le16(32767))},
        {"column offset outside the entry", with(8, Le32(5000))},
        {"column offset inside the table", with(8, Le32(9))},
        {"post running off the end", good.substr(0, good.size() - 3)},
        {"column without its end", good.substr(0, good.size() - 1)},
        {"post longer than the entry", with(16 + 1, "\xF0")},
    };
    // Every refusal must end in the same note, whatever kind the entry then falls back to.
    for (const Case &c : pictures) {
        preview::Preview p = DecodeBytes("TROOA1", Namespace::Sprites, c.bytes);
        EXPECT_NE(p.kind, Kind::Picture) << c.what;
        EXPECT_EQ(p.note, "Not a picture") << c.what;
    }
    // Every column sharing one column of 255-pixel posts at the same top:
    // refused, without drawing them all.
    std::string shared = Le16(4096) + Le16(1000) + Le16(0) + Le16(0);
    for (int x = 0; x < 4096; ++x)
        shared += Le32(8 + 4 * 4096);
    for (int i = 0; i < 2000; ++i)
        shared += std::string("\x00\xFF\x00", 3) + std::string(255, 'x') + '\0';
    shared += '\xFF';
    EXPECT_NE(DecodeBytes("TROOA1", Namespace::Sprites, shared).kind, Kind::Picture);

    // A sound is believed only as far as its bytes go.
    preview::SoundInfo s;
    std::string lying = Sound(11025, 0xFFFFFFFFu, "\x01\x02\x03");
    // The declared count is reported as written, while the samples are only the three bytes
    // present.
    ASSERT_TRUE(preview::DecodeSound(reinterpret_cast<const std::uint8_t *>(lying.data()), lying.size(), &s));
    EXPECT_EQ(s.samples, Bytes("\x01\x02\x03"));
    EXPECT_EQ(s.declaredSamples, 0xFFFFFFFFu);

    // Music cut short or with lengths that lie still measures what is there.
    std::string midi = Midi();
    std::string lyingTrack = midi;
    // Byte 18 is the top byte of the track length, so the length becomes about 0x7F000000.
    lyingTrack[18] = '\x7F'; // the track's length: about 2 GB
    // The first 30 bytes hold the header and only the tempo event and part of the program change.
    // Both inputs must decode, and neither may run longer than the full one-second tune.
    for (const std::string &m : {midi.substr(0, 30), lyingTrack}) {
        preview::MusicInfo info;
        EXPECT_TRUE(preview::DecodeMidi(reinterpret_cast<const std::uint8_t *>(m.data()), m.size(), &info));
        EXPECT_LE(info.seconds, 1.0);
    }
    std::string mus = Mus();
    // Byte 4 is the low byte of the score length, making it 255 where only 7 score bytes exist.
    // The whole one-second score is still measured.
    mus[4] = '\xFF'; // score length past the end
    preview::MusicInfo info;
    EXPECT_TRUE(preview::DecodeMus(reinterpret_cast<const std::uint8_t *>(mus.data()), mus.size(), &info));
    EXPECT_DOUBLE_EQ(info.seconds, 1.0);

    // Broken maps: lines naming missing vertices are counted, not drawn.
    preview::MapLumps lumps;
    // Two vertices, (0,0) and (64,0), 4 bytes each.
    lumps.vertexes = Bytes(Le16(0) + Le16(0) + Le16(64) + Le16(0));
    // Two 14-byte linedefs: v1, v2, six zero bytes, front side 0, no back side. The second names
    // vertex 9, which does not exist. The trailing 3 bytes are too short for a third record and
    // are not counted.
    lumps.linedefs = Bytes(Le16(0) + Le16(1) + std::string(6, '\0') + Le16(0) + Le16(0xFFFF) + Le16(0) + Le16(9) +
                           std::string(6, '\0') + Le16(0) + Le16(0xFFFF) + "xyz");
    preview::MapInfo map;
    ASSERT_TRUE(preview::DecodeBinaryMap(lumps, &map));
    EXPECT_EQ(map.linedefs, 2u);
    EXPECT_EQ(map.lines.size(), 1u);
    EXPECT_EQ(map.badLines, 1u);
    // An unclosed block, a missing namespace, a stray brace, and an unterminated string: each must
    // be refused outright.
    for (const char *bad : {"namespace = \"doom\"; vertex { x = 1;", "vertex { x = 1; }", "namespace = \"doom\"; } {",
                            "namespace = \"doom\"; linedef { v1 = \"unterminated; }"}) {
        preview::MapInfo m;
        EXPECT_FALSE(preview::DecodeTextMap(reinterpret_cast<const std::uint8_t *>(bad), std::strlen(bad), &m)) << bad;
    }
}

TEST(Preview, TextMapDrawnAndCounted)
{
    // A square room of four one-sided lines split by a two-sided line, with
    // comments, a thing and a sector; then a million more lines of vertices.
    std::string text = "// a room\nnamespace = \"zdoom\";\n/* block\ncomment */\n"
                       "vertex { x = 0.0; y = 0.0; } vertex { x = 128.0; y = 0.0; }\n"
                       "vertex { x = 128.0; y = -64; } vertex { x = 0; y = -64.0; }\n"
                       "linedef { v1 = 0; v2 = 1; sidefront = 0; }\nlinedef { v1 = 1; v2 = 2; sidefront = 0; }\n"
                       "linedef { v1 = 2; v2 = 3; sidefront = 0; }\nlinedef { v1 = 3; v2 = 0; sidefront = 0; }\n"
                       "linedef { v1 = 0; v2 = 2; sidefront = 0; sideback = 1; twosided = true; }\n"
                       "thing { x = 64.0; y = -32.0; type = 1; }\nsector { texturefloor = \"FLOOR\"; }\n";
    preview::MapInfo m;
    ASSERT_TRUE(preview::DecodeTextMap(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), &m));
    EXPECT_STREQ(m.format, "UDMF");
    EXPECT_EQ(m.linedefs, 5u);
    EXPECT_EQ(m.things, 1u);
    EXPECT_EQ(m.sectors, 1u);
    EXPECT_EQ(m.vertices, 4u);
    // Only the line with twosided = true counts. sideback alone is present on it too, so this does
    // not show which of the two decides.
    EXPECT_EQ(std::count_if(m.lines.begin(), m.lines.end(), [](const preview::MapLine &l) { return l.twoSided; }), 1);
    // The bounds come from the vertices: x from 0 to 128, y from -64 to 0.
    EXPECT_EQ(m.minX, 0);
    EXPECT_EQ(m.maxX, 128);
    EXPECT_EQ(m.minY, -64);
    EXPECT_EQ(m.maxY, 0);

    // Drawn 2:1 to fit; the corners of the room are where the margin puts them.
    int w = 0, h = 0;
    // The room is 128 by 64, so fitting it in 200 gives 200 by 100.
    preview::MapImageSize(m, 200, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    preview::Image img = preview::RenderMap(m, w, h);
    auto rgb = [&](int x, int y) {
        const std::uint8_t *p = &img.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // Pixel (0,0) lies in the margin, so it is ground. (100,4) samples the middle of the top wall.
    const int ground = rgb(0, 0), wall = rgb(100, 4);
    EXPECT_NE(wall, ground);
    // Middles of the bottom, left and right walls.
    for (auto [x, y] : {std::pair{100, 95}, {9, 50}, {191, 50}})
        EXPECT_EQ(rgb(x, y), wall) << x << "," << y;
    // The diagonal: one other colour, lighter than the walls.
    std::set<int> others;
    int diagonal = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rgb(x, y) != wall && rgb(x, y) != ground) {
                others.insert(rgb(x, y));
                ++diagonal;
            }
    ASSERT_EQ(others.size(), 1u);
    EXPECT_GT(diagonal, 150);
    // Comparing the low byte compares blue only, which is what makes the diagonal the lighter line
    // here.
    EXPECT_GT(*others.begin() & 0xFF, wall & 0xFF) << "two-sided lines are the lighter";

    // A million lines: read in one pass.
    std::string big = "namespace = \"doom\";\nvertex {\n";
    // A million repeats of the same key in one block. The vertex still ends up as (1, -2.5), and
    // one pass over the text must be enough.
    for (int i = 0; i < 1000000; ++i)
        big += "x = 1;\n";
    big += "y = -2.5; }\nvertex { x = 3; y = 4; } linedef { v1 = 0; v2 = 1; }";
    preview::MapInfo b;
    ASSERT_TRUE(preview::DecodeTextMap(reinterpret_cast<const std::uint8_t *>(big.data()), big.size(), &b));
    EXPECT_EQ(b.vertices, 2u);
    ASSERT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.lines[0].x1, 1);
    EXPECT_EQ(b.lines[0].y1, -2.5);
    EXPECT_EQ(b.lines[0].x2, 3);
}

// MAP01 of freedoom2, as the directory's bytes give it.
TEST(Preview, Freedoom2MapFromItsLines)
{
    std::string wad = ReadFileBytes(kFreedoom2);
    std::vector<DirEntry> dir = ReadDirectory(wad);
    std::size_t marker = 0;
    // If MAP01 is absent, marker ends at dir.size() and the assertion below fails before any index
    // is used.
    while (marker < dir.size() && dir[marker].name != "MAP01")
        ++marker;
    ASSERT_LT(marker + 10, dir.size());
    std::string lines, vertexes, things, sectors;
    // A Doom-format map's lumps follow its marker, so the ten entries after it are searched by
    // name.
    for (std::size_t i = marker + 1; i <= marker + 10; ++i) {
        if (dir[i].name == "LINEDEFS")
            lines = EntryData(wad, dir[i]);
        if (dir[i].name == "VERTEXES")
            vertexes = EntryData(wad, dir[i]);
        if (dir[i].name == "THINGS")
            things = EntryData(wad, dir[i]);
        if (dir[i].name == "SECTORS")
            sectors = EntryData(wad, dir[i]);
    }
    // Little-endian signed 16 bits, the form of vertex coordinates.
    auto s16 = [](const std::string &s, std::size_t at) {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
    };
    int minX = 32767, maxX = -32768, minY = 32767, maxY = -32768;
    // Bounds are taken only over vertices that some linedef uses, 14 bytes a linedef. The decoder
    // must agree, so vertices no line touches cannot widen the map.
    for (std::size_t i = 0; i + 14 <= lines.size(); i += 14)
        for (std::size_t end : {0u, 2u}) {
            // Vertex indexes are read back as unsigned, so indexes above 32767 still reach the
            // right vertex.
            std::size_t v = static_cast<std::uint16_t>(s16(lines, i + end));
            minX = std::min<int>(minX, s16(vertexes, v * 4));
            maxX = std::max<int>(maxX, s16(vertexes, v * 4));
            minY = std::min<int>(minY, s16(vertexes, v * 4 + 2));
            maxY = std::max<int>(maxY, s16(vertexes, v * 4 + 2));
        }

    preview::EntryData e;
    std::string why;
    // Asked for in lower case, the entry is still found.
    ASSERT_TRUE(preview::LoadEntry(kFreedoom2, "map01", -1, -1, &e, &why)) << why;
    preview::Preview p = preview::Decode(e);
    ASSERT_EQ(p.kind, Kind::Map);
    EXPECT_STREQ(p.map.format, "Doom");
    // Record sizes of the Doom format: 14 bytes a linedef, 10 a thing, 26 a sector. Every linedef
    // must also be drawn, since this map names no missing vertex.
    EXPECT_EQ(p.map.linedefs, lines.size() / 14);
    EXPECT_EQ(p.map.lines.size(), lines.size() / 14);
    EXPECT_EQ(p.map.things, things.size() / 10);
    EXPECT_EQ(p.map.sectors, sectors.size() / 26);
    EXPECT_EQ(p.map.minX, minX);
    EXPECT_EQ(p.map.maxX, maxX);
    EXPECT_EQ(p.map.minY, minY);
    EXPECT_EQ(p.map.maxY, maxY);

    // The map's data entries are data, not maps.
    ASSERT_TRUE(preview::LoadEntry(kFreedoom2, "THINGS", -1, -1, &e, &why)) << why;
    EXPECT_NE(preview::Decode(e).kind, Kind::Map);
}

TEST(Preview, AgreesWithDeutexOnASampleOfFreedoom2)
{
    TempDir dir;
    OracleResult r = CompareWithDeutex(kFreedoom2, dir.path, 20);
    ASSERT_TRUE(r.error.empty()) << r.error;
    // Five kinds are compared, each with more than ten entries and no mismatch. The summary lists
    // any mismatch that is found.
    ASSERT_EQ(r.kinds.size(), 5u);
    for (const OracleKindResult &k : r.kinds) {
        EXPECT_GT(k.compared, 10u) << k.kind;
        EXPECT_TRUE(k.mismatched.empty()) << r.Summary();
    }
}

struct ReadPng {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // Uses libpng's simplified API. On any failure, width and height stay 0 and rgba is empty, so
    // the comparisons below fail instead of crashing.
    explicit ReadPng(const std::string &path)
    {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, path.c_str()))
            return;
        // The format must be set before PNG_IMAGE_SIZE so the buffer holds 4 bytes a pixel. Row
        // stride 0 asks for packed rows, matching preview::Image.
        img.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
            rgba.clear();
            return;
        }
        width = static_cast<int>(img.width);
        height = static_cast<int>(img.height);
    }
};

TEST(Preview, ShowWritesThePanesPictureAndSaysWhatAnEntryIs)
{
    TempDir dir;
    const std::string f2 = kFreedoom2;
    // Pictures at 1x with alpha; the map at the command line's size.
    for (const char *name : {"TROOA1", "FLOOR0_1", "PLAYPAL", "COLORMAP", "MAP01"}) {
        std::string out = dir.File(std::string(name) + ".png");
        CommandResult r = RunDrelko({"show", f2 + ":" + name, out}, dir.path);
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, "");
        preview::EntryData e;
        std::string why;
        ASSERT_TRUE(preview::LoadEntry(f2, name, -1, -1, &e, &why));
        preview::Preview p = preview::Decode(e);
        preview::Image expected = p.image;
        if (p.kind == Kind::Map) {
            int w = 0, h = 0;
            preview::MapImageSize(p.map, preview::kMapImageSide, &w, &h);
            expected = preview::RenderMap(p.map, w, h);
        }
        ReadPng png(out);
        EXPECT_EQ(png.width, expected.width) << name;
        EXPECT_EQ(png.height, expected.height) << name;
        EXPECT_TRUE(png.rgba == expected.rgba) << name;
    }
    struct stat st;
    ASSERT_EQ(stat(dir.File("TROOA1.png").c_str(), &st), 0);
    // 0044 is the group and other read bits.
    EXPECT_EQ(st.st_mode & 0044, 0044u) << "readable as any picture is";

    CommandResult r = RunDrelko({"show", f2 + ":dspistol"}, dir.path);
    EXPECT_EQ(r.status, 0);
    // 11034 bytes = 8-byte header + 11026 samples. 11026 / 22050 = 0.50005, shown as 0.500. The
    // name is printed in upper case as stored.
    EXPECT_EQ(r.out, "DSPISTOL: sound, 11034 bytes, 22050 Hz, 11026 samples, 0.500 s\n");
    r = RunDrelko({"show", f2 + ":MAP01"}, dir.path);
    EXPECT_EQ(r.out, "MAP01: map, Doom format, 162 things, 1069 lines, 198 sectors, 1008 vertices\n");

    // Failures: a message, the status, and no file.
    struct Failure {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 marks a malformed command line with a hint to the help, 1 a failure while running.
    // A..B names a range, not one entry.
    const std::vector<Failure> failures = {
        {{"show"}, 2, "drelko: show needs WAD:NAME\nTry 'drelko --help'.\n"},
        {{"show", f2}, 2, "drelko: show needs one entry, as WAD:NAME\nTry 'drelko --help'.\n"},
        {{"show", f2 + ":A..B"}, 2, "drelko: show needs one entry, as WAD:NAME\nTry 'drelko --help'.\n"},
        {{"show", f2 + ":NOSUCH"}, 1, "drelko: no entry NOSUCH in " + f2 + "\n"},
        {{"show", "missing.wad:A", "x.png"}, 1, "drelko: cannot open missing.wad: No such file or directory\n"},
        {{"show", f2 + ":DSPISTOL", "x.png"}, 1,
         "drelko: DSPISTOL has no picture to write (sound, 11034 bytes, 22050 Hz, 11026 samples, 0.500 s)\n"},
        {{"show", f2 + ":TROOA1", "nofolder/x.png"}, 1,
         "drelko: cannot create nofolder/x.png: No such file or directory\n"},
    };
    // Listing the directory before and after shows that no failed show leaves a file, not even a
    // partial one.
    std::vector<std::string> before = dir.List();
    for (const Failure &f : failures) {
        r = RunDrelko(f.args, dir.path);
        EXPECT_EQ(r.status, f.status) << f.args.back();
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(dir.List(), before);
}

} // namespace
