#!/usr/bin/env python3
"""Draws the control's own 16x16 file-type icons (the fallback theme used when
the desktop offers no icon for a type) and writes them as PNG files next to
this script. Run it again after changing a design; the PNGs are committed."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "kivzip", "16x16", "mimetypes")

# name: (band colour, glyph) - the band marks the family, the glyph the kind.
ICONS = {
    "text-x-generic": ((0x5b, 0x7d, 0xa8), "lines"),
    "text-x-generic-template": ((0x5b, 0x7d, 0xa8), "dashes"),
    "text-x-script": ((0x3f, 0x8f, 0x4f), "prompt"),
    "text-html": ((0xd0, 0x70, 0x20), "angles"),
    "x-office-document": ((0x2a, 0x5c, 0xb8), "lines"),
    "x-office-spreadsheet": ((0x2e, 0x8b, 0x3e), "grid"),
    "x-office-presentation": ((0xc8, 0x5a, 0x1e), "bars"),
    "image-x-generic": ((0x8a, 0x4f, 0xb0), "hill"),
    "audio-x-generic": ((0xc0, 0x39, 0x6b), "note"),
    "video-x-generic": ((0x30, 0x30, 0x30), "play"),
    "font-x-generic": ((0x70, 0x70, 0x70), "letter"),
    "package-x-generic": ((0xb0, 0x80, 0x30), "zipper"),
    "application-x-executable": ((0x60, 0x60, 0x90), "gear"),
    "document-blank": (None, None),
}

OUTLINE = (0x6e, 0x6e, 0x6e, 255)
PAPER = (0xfc, 0xfc, 0xfc, 255)
FOLD = (0xd8, 0xd8, 0xd8, 255)
CLEAR = (0, 0, 0, 0)


def page():
    """A sheet from x 2..13, y 0..15 with a folded top-right corner."""
    img = [[CLEAR] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(2, 14):
            if x - 9 > y:  # cut corner
                continue
            edge = x in (2, 13) or y in (0, 15) or x - 9 == y
            img[y][x] = OUTLINE if edge else PAPER
    for y in range(1, 5):
        for x in range(9, 9 + y):
            img[y][x] = FOLD
        img[4][9 + 4 - 1] = OUTLINE
    for x in range(9, 14):
        img[4][x] = OUTLINE if x in (9, 13) else img[4][x]
    for y in range(0, 5):
        img[y][9] = OUTLINE
    return img


def put(img, x, y, c):
    if 0 <= x < 16 and 0 <= y < 16:
        img[y][x] = c + (255,) if len(c) == 3 else c


def glyph(img, kind, c):
    if kind == "lines":
        for y in (7, 9, 11, 13):
            for x in range(4, 12 if y != 13 else 9):
                put(img, x, y, c)
    elif kind == "dashes":
        for y in (7, 9, 11, 13):
            for x in range(4, 12, 2):
                put(img, x, y, c)
    elif kind == "prompt":
        for i in range(3):
            put(img, 4 + i, 8 + i, c)
            put(img, 4 + i, 12 - i, c)
        for x in range(8, 12):
            put(img, x, 12, c)
    elif kind == "angles":
        for i in range(3):
            put(img, 6 - i, 8 + i, c)
            put(img, 4 + i, 10 + i, c)
            put(img, 9 + i, 8 + i, c)
            put(img, 11 - i, 10 + i, c)
    elif kind == "grid":
        for y in range(7, 14):
            for x in range(4, 12):
                if y in (7, 10, 13) or x in (4, 7, 11):
                    put(img, x, y, c)
    elif kind == "bars":
        for x, h in ((4, 3), (5, 3), (7, 5), (8, 5), (10, 7), (11, 7)):
            for y in range(14 - h, 14):
                put(img, x, y, c)
    elif kind == "hill":
        for y in range(8, 14):
            for x in range(4, 12):
                if y >= 13 - min(x - 4, 11 - x) // 1 and y > 9:
                    put(img, x, y, c)
        put(img, 5, 8, (0xe0, 0xb0, 0x20))
        put(img, 6, 8, (0xe0, 0xb0, 0x20))
    elif kind == "note":
        for y in range(7, 13):
            put(img, 9, y, c)
        for x in range(9, 12):
            put(img, x, 7, c)
        for x, y in ((7, 12), (8, 12), (7, 13), (8, 13), (6, 12), (6, 13)):
            put(img, x, y, c)
    elif kind == "play":
        for x in range(5, 11):
            half = (x - 5) // 2
            for y in range(10 - (3 - half), 11 + (3 - half)):
                put(img, x, y, c)
    elif kind == "letter":
        for y in range(7, 14):
            put(img, 7, y, c)
            put(img, 8, y, c)
        for x in range(5, 11):
            put(img, x, 7, c)
    elif kind == "zipper":
        for y in range(1, 15):
            put(img, 7 + (y % 2), y, c)
        for y in range(9, 13):
            for x in range(6, 10):
                put(img, x, y, c)
    elif kind == "gear":
        for y in range(8, 14):
            for x in range(5, 11):
                d = (x - 7.5) ** 2 + (y - 10.5) ** 2
                if 1.5 < d < 8.5:
                    put(img, x, y, c)
    return img


def band(img, c):
    for y in (1, 2):
        for x in range(3, 9):
            put(img, x, y, c)


def png(img):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    head = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (colour, kind) in ICONS.items():
        img = page()
        if colour:
            band(img, colour)
            glyph(img, kind, colour)
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(png(img))


if __name__ == "__main__":
    main()
