#!/usr/bin/env python3
"""The page's web font: the VGA's 8x16 code page 437 glyphs from a PSF font
(console-data's default8x16.psf.gz, the one the window draws with), each lit
pixel a square, joined into runs along its row, so that at 16 px a font unit
square is one screen pixel and nothing is smoothed. Glyph N is code page 437
byte N, reached at the code point the program's CP437 table gives it (read
from src/console/cp437.cpp, so the page and the door agree on every glyph).

    make_font.py FONT.psf[.gz] CP437.cpp OUT.woff
"""
import gzip
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

WIDTH, HEIGHT = 8, 16
UNIT = 64                      # font units per pixel
EM = HEIGHT * UNIT             # 16 px font size: one unit square a pixel
FAMILY = "TalavVGA"


def read_psf(path):
    """The first 256 glyphs of a PSF1 or PSF2 8x16 font, 16 row bytes each."""
    data = open(path, "rb").read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == b"\x36\x04":
        height, start, row_bytes = data[3], 4, 1
    elif data[:4] == b"\x72\xb5\x4a\x86":
        start = int.from_bytes(data[8:12], "little")
        height = int.from_bytes(data[24:28], "little")
        width = int.from_bytes(data[28:32], "little")
        row_bytes = (width + 7) // 8
        if width != WIDTH:
            raise SystemExit(f"{path}: glyphs are {width} pixels wide, not {WIDTH}")
    else:
        raise SystemExit(f"{path}: not a PSF font")
    if height != HEIGHT:
        raise SystemExit(f"{path}: glyphs are {height} pixels high, not {HEIGHT}")
    size = height * row_bytes
    if len(data) < start + 256 * size:
        raise SystemExit(f"{path}: fewer than 256 glyphs")
    return [[data[start + g * size + r * row_bytes] for r in range(HEIGHT)] for g in range(256)]


def read_cp437_table(path):
    """The 256 code points of the program's CP437 table, in byte order."""
    text = open(path, encoding="utf-8").read()
    body = re.search(r"kGlyphs\s*=\s*\{(.*?)\};", text, re.S)
    if not body:
        raise SystemExit(f"{path}: no kGlyphs table")
    points = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]+)", re.sub(r"//[^\n]*", "", body.group(1)))]
    if len(points) != 256:
        raise SystemExit(f"{path}: the table has {len(points)} entries, not 256")
    return points


def runs(bits):
    """(first, last + 1) column spans of the lit pixels of one row byte."""
    spans, start = [], None
    for x in range(WIDTH + 1):
        lit = x < WIDTH and bits & (0x80 >> x)
        if lit and start is None:
            start = x
        elif not lit and start is not None:
            spans.append((start, x))
            start = None
    return spans


def draw_glyph(rows):
    pen = TTGlyphPen(None)
    for r, bits in enumerate(rows):
        top, bottom = (HEIGHT - r) * UNIT, (HEIGHT - r - 1) * UNIT
        for x0, x1 in runs(bits):
            # Clockwise, as TrueType wants an outer contour.
            pen.moveTo((x0 * UNIT, bottom))
            pen.lineTo((x0 * UNIT, top))
            pen.lineTo((x1 * UNIT, top))
            pen.lineTo((x1 * UNIT, bottom))
            pen.closePath()
    return pen.glyph()


def build(glyphs, points, out):
    names = [".notdef"] + [f"cp{b:02X}" for b in range(256)]
    outlines = {".notdef": TTGlyphPen(None).glyph()}
    cmap = {}
    for b in range(256):
        outlines[f"cp{b:02X}"] = draw_glyph(glyphs[b])
        if b and points[b] not in cmap:
            cmap[points[b]] = f"cp{b:02X}"
    font = FontBuilder(EM, isTTF=True)
    font.setupGlyphOrder(names)
    font.setupCharacterMap(cmap)
    font.setupGlyf(outlines)
    # The left side bearing is where the outline starts, as TrueType wants.
    bearings = {".notdef": 0}
    for b in range(256):
        starts = [x0 for bits in glyphs[b] for x0, _ in runs(bits)]
        bearings[f"cp{b:02X}"] = min(starts) * UNIT if starts else 0
    font.setupHorizontalMetrics({n: (WIDTH * UNIT, bearings[n]) for n in names})
    font.setupHorizontalHeader(ascent=EM, descent=0, lineGap=0)
    font.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    font.setupOS2(sTypoAscender=EM, sTypoDescender=0, sTypoLineGap=0,
                  usWinAscent=EM, usWinDescent=0, fsSelection=0x40,
                  xAvgCharWidth=WIDTH * UNIT)
    font.setupPost(isFixedPitch=1)
    font.font.flavor = "woff"
    font.save(out)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__.strip().splitlines()[-1].strip())
    build(read_psf(argv[1]), read_cp437_table(argv[2]), argv[3])


if __name__ == "__main__":
    main(sys.argv)
