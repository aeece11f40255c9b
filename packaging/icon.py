#!/usr/bin/python3
"""Draws the application icon, a gold coin with a Z, as SVG and as PNGs.

usage: icon.py OUT_DIR SIZE...
       icon.py --header OUT.h SIZE...   (the pixels, for the program to show them itself)

Both come from the one list of shapes below, so the vector and the pixel icons never
drift apart. The PNGs are rasterised here, with exact horizontal coverage and vertical
supersampling, so building them needs nothing beyond Python.
"""
import math
import os
import struct
import sys
import zlib

VIEW = 256  # the drawing's own coordinate system

# Painted in order, each over the last: (kind, geometry, colour).
SHAPES = [
    ("circle", (128, 128, 120), (0xB0, 0x74, 0x08)),  # the coin's edge
    ("circle", (128, 128, 110), (0xF0, 0xB4, 0x1E)),  # the bright rim
    ("circle", (128, 128, 98), (0xC8, 0x88, 0x0C)),   # the groove inside the rim
    ("circle", (128, 128, 92), (0xF7, 0xC8, 0x48)),   # the face
    ("polygon", [(84, 74), (172, 74), (172, 100), (118, 156), (172, 156),
                 (172, 182), (84, 182), (84, 156), (138, 100), (84, 100)],
     (0x6B, 0x42, 0x04)),                             # the Z
]


def svg():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (VIEW, VIEW, VIEW, VIEW)]
    for kind, geometry, colour in SHAPES:
        fill = "#%02x%02x%02x" % colour
        if kind == "circle":
            cx, cy, r = geometry
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (cx, cy, r, fill))
        else:
            points = " ".join("%g,%g" % p for p in geometry)
            parts.append('<polygon points="%s" fill="%s"/>' % (points, fill))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def spans(kind, geometry, y):
    """The x-intervals of the shape on the horizontal line at height y (drawing units)."""
    if kind == "circle":
        cx, cy, r = geometry
        d = r * r - (y - cy) ** 2
        if d <= 0:
            return []
        h = math.sqrt(d)
        return [(cx - h, cx + h)]
    xs = []
    n = len(geometry)
    for i in range(n):
        (x0, y0), (x1, y1) = geometry[i], geometry[(i + 1) % n]
        if (y0 <= y < y1) or (y1 <= y < y0):
            xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    xs.sort()
    return list(zip(xs[0::2], xs[1::2]))


def raster(size):
    scale = VIEW / size
    rows = max(4, 64 // size * 4)  # vertical samples per pixel: more for the small sizes
    pixels = []
    for py in range(size):
        coverage = [[0.0] * size for _ in SHAPES]
        for sy in range(rows):
            y = (py + (sy + 0.5) / rows) * scale
            for layer, (kind, geometry, _) in enumerate(SHAPES):
                row = coverage[layer]
                for a, b in spans(kind, geometry, y):
                    a, b = a / scale, b / scale
                    for px in range(max(0, int(a)), min(size, int(math.ceil(b)))):
                        row[px] += (min(b, px + 1) - max(a, px)) / rows
        line = bytearray()
        for px in range(size):
            # "Over" compositing in premultiplied form, from the bottom layer up.
            r = g = b = a = 0.0
            for layer, (_, _, colour) in enumerate(SHAPES):
                c = coverage[layer][px]
                r = colour[0] * c + r * (1 - c)
                g = colour[1] * c + g * (1 - c)
                b = colour[2] * c + b * (1 - c)
                a = c + a * (1 - c)
            if a > 0:
                line += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                line += bytes(4)
        pixels.append(bytes(line))
    return pixels


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def header(path, sizes):
    """The icons as a C++ header: for each size, its RGBA rows, top first."""
    lines = ["// Drawn by packaging/icon.py: the application's icon, for the tray.", "#pragma once", "",
             "struct IconPixels {", "    int size;", "    const unsigned char* rgba;  // size * size pixels, top row first",
             "};", ""]
    names = []
    for size in sizes:
        data = b"".join(raster(size))
        name = "ICON_RGBA_%d" % size
        names.append((size, name))
        lines.append("inline constexpr unsigned char %s[] = {" % name)
        for at in range(0, len(data), 24):
            lines.append("    " + ", ".join(str(b) for b in data[at:at + 24]) + ",")
        lines.append("};")
    lines.append("inline constexpr IconPixels ICON_PIXELS[] = {%s};" %
                 ", ".join("{%d, %s}" % pair for pair in names))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if sys.argv[1] == "--header":
        header(sys.argv[2], [int(size) for size in sys.argv[3:]])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "zelk-wallet.svg"), "w") as f:
        f.write(svg())
    for size in map(int, sys.argv[2:]):
        with open(os.path.join(out, "zelk-wallet-%d.png" % size), "wb") as f:
            f.write(png(size, raster(size)))


if __name__ == "__main__":
    main()
