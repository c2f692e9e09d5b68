#!/usr/bin/env python3
"""Writes data/progress_bar.png, the download progress bar's image.

The plugin draws the upper half as the fill and the lower half as the
background, both tinted from red through yellow to green, with the white
percentage centred on top. Both halves are therefore dark enough that the
white text stays readable on every tint: the fill is a mid grey (lighter at
its top edge), the background a dark, slightly translucent grey.
"""
import pathlib
import struct
import zlib

WIDTH, HEIGHT = 400, 80


def pixel(x, y):
    half = HEIGHT // 2
    edge = x in (0, WIDTH - 1)
    if y < half:
        value = 0.50 - 0.15 * y / (half - 1)
        if y <= 1:
            value = 0.70
        if y == half - 1 or edge:
            value = 0.25
        alpha = 255
    else:
        inner = y - half
        value = 0.35 if inner in (0, half - 1) or edge else 0.18
        alpha = 230
    grey = int(round(value * 255))
    return bytes((grey, grey, grey, alpha))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(WIDTH)) for y in range(HEIGHT))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    out = pathlib.Path(__file__).resolve().parent.parent / "data" / "progress_bar.png"
    out.write_bytes(png)
    print(f"wrote {out} ({len(png)} bytes)")


if __name__ == "__main__":
    main()
