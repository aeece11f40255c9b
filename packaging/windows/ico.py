#!/usr/bin/python3
"""Packs the icon's PNGs into one Windows .ico, each size stored as the PNG itself
(which Windows reads since Vista), so the pixels are exactly those of the Linux icons.

usage: ico.py OUT.ico PNG...
"""
import struct
import sys


def main():
    out, pngs = sys.argv[1], sys.argv[2:]
    images = [open(path, "rb").read() for path in pngs]
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for image in images:
        width, height = struct.unpack(">II", image[16:24])  # from the PNG's IHDR
        # A size of 256 is written as 0; planes 1, 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    with open(out, "wb") as f:
        f.write(header + entries + data)


if __name__ == "__main__":
    main()
