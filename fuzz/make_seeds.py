#!/usr/bin/env python3
"""Writes the seed corpus: small valid and broken WADs, for the reader as they
are and for the builder behind a 16-byte plan; entries of every kind the
preview decodes, valid and hostile, behind the byte that picks their name.
Usage: make_seeds.py OUTDIR"""
import os
import struct
import sys
import zlib

PARTS = ["THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
         "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"]


def rec(start, length, name):
    return struct.pack("<ii", start, length) + name.encode("latin-1")[:8].ljust(8, b"\0")


def wad(lumps, sig=b"IWAD"):
    data, dirs, pos = b"", b"", 12
    for name, body in lumps:
        dirs += rec(pos if body else 0, len(body), name)
        data += body
        pos += len(body)
    return sig + struct.pack("<ii", len(lumps), pos) + data + dirs


def map_lumps(marker, reject=True):
    out = [(marker, b"")]
    for p in PARTS:
        if p == "REJECT" and not reject:
            continue
        out.append((p, (marker + p).encode()))
    return out


def seeds():
    yield "two-maps", wad(map_lumps("E1M1") + map_lumps("E1M2") + [("PLAYPAL", b"\x01" * 48)])
    yield "no-reject", wad(map_lumps("MAP01", reject=False) + map_lumps("map02"))
    yield "lumps", wad([("PLAYPAL", b"p" * 5), ("COLORMAP", b"c" * 4), ("ENDOOM", b"")])
    yield "things-first", wad([("THINGS", b"t"), ("SEGS", b"s"), ("X", b"x")])
    yield "empty-dir", b"PWAD" + struct.pack("<ii", 0, 12)
    yield "short", b"PWA"
    yield "dir-past-end", b"IWAD" + struct.pack("<ii", 1, 4096) + rec(0, 0, "A")
    yield "negative-dir", b"IWAD" + struct.pack("<ii", 1, -16) + rec(0, 0, "A")
    yield "negative-len", b"IWAD" + struct.pack("<ii", 2, 12) + rec(12, -4, "A") + rec(-1, 4, "B")
    yield "huge-count", b"IWAD" + struct.pack("<ii", 2000000000, 12) + rec(0, 0, "A") + rec(12, 1, "B")
    yield "past-end-data", b"IWAD" + struct.pack("<ii", 1, 12) + rec(28, 1000, "A") + b"abc"
    yield "trailing", wad([("A", b"1"), ("THINGS", b"t"), ("B", b"2")]) + rec(0, 0, "EXTRA")
    yield "eight-chars", wad([("ABCDEFGH", b"x"), ("abcdefgh", b"y")])
    yield "hexen", wad(map_lumps("MAP01") + [("BEHAVIOR", b"b1"), ("SCRIPTS", b"s1")] +
                       map_lumps("MAP02") + [("BEHAVIOR", b"b2")])
    yield "udmf", wad([("MYMAP", b""), ("TEXTMAP", b'namespace = "zdoom";'), ("ZNODES", b"z"),
                       ("REJECT", b"r"), ("ENDMAP", b""), ("map02", b""), ("TEXTMAP", b"t"), ("ENDMAP", b"")])
    yield "udmf-no-end", wad([("MAP01", b""), ("TEXTMAP", b"t"), ("BEHAVIOR", b"b"), ("PLAYPAL", b"p")])
    gl = [("GL_VERT", b"v"), ("GL_SEGS", b"s"), ("GL_SSECT", b"x"), ("GL_NODES", b"n"), ("GL_PVS", b"")]
    yield "gl", wad(map_lumps("E1M1") + [("GL_E1M1", b"")] + gl + map_lumps("E1M2") + [("GL_E1M2", b"")] + gl)
    yield "gl-level", wad([("LONGNAME", b""), ("TEXTMAP", b"t"), ("ENDMAP", b""),
                           ("GL_LEVEL", b"LEVEL=LONGNAME\nBUILDER=x\n")] + gl)
    yield "namespaces", wad([("FLATA", b"a"), ("S_START", b""), ("TROOA1", b"t"), ("SS_END", b""),
                             ("F_START", b""), ("F1_START", b""), ("FLOOR1", b"f" * 64), ("F1_END", b""),
                             ("REJECT", b"r"), ("F_END", b""), ("PLAYPAL", b"p"), ("FF_START", b""),
                             ("FLATB", b"b"), ("HI_START", b""), ("BIG", b"h")] + map_lumps("E1M1", reject=False))


def picture(w, h, left, top, columns):
    body, offsets = b"", []
    for posts in columns:
        offsets.append(8 + 4 * len(columns) + len(body))
        for delta, pixels in posts:
            body += bytes([delta, len(pixels), 0]) + pixels + b"\0"
        body += b"\xff"
    return struct.pack("<hhhh", w, h, left, top) + b"".join(struct.pack("<I", o) for o in offsets) + body


def png(w, h):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(range(w * 4)) for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"grAb", struct.pack(">ii", -3, 7)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def midi():
    track = (b"\x00\xff\x51\x03\x0f\x42\x40\x00\xc0\x05\x00\x90\x40\x40\x60\x80\x40\x00"
             b"\x00\xff\x2f\x00")
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track


def mus():
    score = b"\x90\x3c\x81\x0c\x00\x3c\x60"
    return b"MUS\x1a" + struct.pack("<HHHHHHHH", len(score), 20, 1, 0, 2, 0, 30, 40) + score


UDMF = (b'namespace = "zdoom"; // a room\nvertex { x = 0.0; y = 0.0; } vertex { x = 64; y = 0; }\n'
        b"vertex { x = 64; y = -64.5; }\nlinedef { v1 = 0; v2 = 1; sidefront = 0; }\n"
        b"linedef { v1 = 1; v2 = 2; sideback = 1; twosided = true; }\n/* c */ thing { type = 1; }\n"
        b'sector { texturefloor = "F"; }\n')


def binary_map():
    things = struct.pack("<hhhhh", 32, 32, 0, 1, 7)
    lines = struct.pack("<HHHHHHH", 0, 1, 1, 0, 0, 0, 0xFFFF) + struct.pack("<HHHHHHH", 1, 2, 4, 0, 0, 0, 1)
    verts = struct.pack("<hhhhhh", 0, 0, 64, 0, 64, 64)
    body = things + lines + verts + bytes(26)
    # The cut bytes: each lump's length as a share (of 255) of what is left.
    cuts, at = [], 0
    for length in (len(things), len(lines), len(verts)):
        rest = len(body) - at
        cuts.append(next(c for c in range(256) if rest * c // 255 == length))
        at += length
    return bytes([0] + cuts) + body


def preview_seeds():
    """(name, shape byte, entry bytes); the shape byte picks the entry's name
    and namespace in fuzz_preview.cpp."""
    good = picture(3, 4, 1, 2, [[(0, b"ab"), (3, b"c")], [(1, b"def")], [(2, b"g"), (2, b"h")]])
    yield "picture", 0, good
    yield "patch", 1, picture(2, 2, 0, 0, [[(0, b"ab")], [(0, b"cd")]])
    yield "column-past-width", 0, struct.pack("<hhhh", 40, 4, 0, 0) + good[8:]
    yield "offset-outside", 0, good[:8] + struct.pack("<I", 100000) + good[12:]
    yield "post-off-the-end", 0, good[:-3]
    yield "zero-width", 0, struct.pack("<hh", 0, 4) + good[4:]
    yield "huge-dimensions", 3, struct.pack("<hh", 32767, 32767) + good[4:]
    yield "shared-columns", 1, (struct.pack("<hhhh", 512, 100, 0, 0) + struct.pack("<I", 8 + 4 * 512) * 512 +
                                (b"\x00\xff\x00" + bytes(255) + b"\x00") * 300 + b"\xff")
    yield "flat", 2, bytes(range(256)) * 16
    yield "tall-flat", 2, bytes(8192)
    yield "screen", 3, bytes(64000)
    yield "png", 3, png(3, 2)
    yield "png-broken", 0, png(3, 2)[:40]
    yield "playpal", 4, bytes(range(256)) * 3 * 14
    yield "colormap", 5, bytes(range(256)) * 34
    yield "endoom", 6, b"A\x1f" * 2000
    yield "sound", 7, struct.pack("<HHI", 3, 11025, 16) + bytes(range(128, 144))
    yield "sound-count-lies", 7, struct.pack("<HHI", 3, 11025, 0xFFFFFFF0) + bytes(10)
    yield "pc-sound", 7, struct.pack("<HH", 0, 4) + b"\x10\x00\x20\x30"
    yield "midi", 8, midi()
    yield "midi-track-lies", 8, midi()[:18] + b"\x7f\xff\xff\xff" + midi()[22:]
    yield "mus", 8, mus()
    yield "udmf", 9, UDMF
    yield "udmf-unterminated", 9, UDMF[:-5]
    yield "binary-map", 9, binary_map()
    yield "text", 3, b"Thing 1 (Zombieman)\nHit points = 30\n"


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "preview"), exist_ok=True)
    for name, shape, body in preview_seeds():
        with open(os.path.join(out, "preview", name), "wb") as f:
            f.write(bytes([shape]) + body)
    for target in ("reader", "build"):
        os.makedirs(os.path.join(out, target), exist_ok=True)
    plans = [bytes([4]) + bytes(15), bytes([1 | 4 | 8, 0, 0, 0, 0, 0]) + b"MAP01\0\0\0" + bytes(2),
             bytes([2, 3, 0, 0, 0]) + bytes(11), bytes([16 | 4]) + bytes(15)]
    for name, body in seeds():
        with open(os.path.join(out, "reader", name), "wb") as f:
            f.write(body)
        for i, plan in enumerate(plans):
            with open(os.path.join(out, "build", "%s-%d" % (name, i)), "wb") as f:
                f.write(plan + body)


if __name__ == "__main__":
    main()
