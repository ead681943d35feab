#!/usr/bin/env python3
"""Writes the seed corpus: small valid and broken WADs, for the reader as they
are and for the builder behind a 16-byte plan. Usage: make_seeds.py OUTDIR"""
import os
import struct
import sys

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


def main():
    out = sys.argv[1]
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
