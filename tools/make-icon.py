#!/usr/bin/env python3
"""Draws Tavrel's 32 x 32 icon: the 16 colours of the EGA palette as a 4 x 4 grid of
8 x 8 tiles, index 0 at the top left, in the order a PXG pixel's planes count them.
Writes app/resources/tavrel.png (plain Python: zlib and struct only)."""
import struct
import sys
import zlib
from pathlib import Path

EGA_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]


def colour(index):
    code = EGA_PALETTE[index]
    red = 2 * ((code >> 2) & 1) + ((code >> 5) & 1)
    green = 2 * ((code >> 1) & 1) + ((code >> 4) & 1)
    blue = 2 * (code & 1) + ((code >> 3) & 1)
    return bytes((85 * red, 85 * green, 85 * blue))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b""
    for y in range(32):
        row = b"\0"  # filter: none
        for x in range(32):
            # A one-pixel dark seam between tiles keeps neighbouring tiles apart.
            seam = x % 8 == 7 or y % 8 == 7
            row += b"\x20\x20\x20" if seam else colour((y // 8) * 4 + x // 8)
        rows += row
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "app/resources/tavrel.png")
    target.write_bytes(png)


if __name__ == "__main__":
    main()
