#!/usr/bin/env python3
"""Draws Tavrel's 32 x 32 icon: the 16 colours of the EGA palette as a 4 x 4 grid of
8 x 8 tiles, index 0 at the top left, in the order a PXG pixel's planes count them.
Writes app/resources/tavrel.png and, for the Windows edition's resources, the same
picture as app/resources/tavrel.ico: one 32 x 32 image, 24-bit colour with an empty
transparency mask, as every Windows version reads it (plain Python: zlib and struct
only)."""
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


def pixel(x, y):
    # A one-pixel dark seam between tiles keeps neighbouring tiles apart.
    seam = x % 8 == 7 or y % 8 == 7
    return b"\x20\x20\x20" if seam else colour((y // 8) * 4 + x // 8)


def png():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(32)) for y in range(32))  # filter: none
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9))
    data += chunk(b"IEND", b"")
    return data


def ico():
    # The image as a DIB: a 40-byte header whose height counts the colour rows and the
    # mask rows, the colour rows bottom-up in BGR, then the AND mask (1 bit a pixel, rows
    # of 4 bytes), all 0: every pixel opaque.
    colour_rows = b"".join(b"".join(pixel(x, y)[::-1] for x in range(32)) for y in reversed(range(32)))
    mask = bytes(4 * 32)
    dib = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 24, 0, len(colour_rows) + len(mask), 0, 0, 0, 0)
    dib += colour_rows + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 24, len(dib), 6 + 16)
    return header + entry + dib


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent.parent / "app/resources"
    (folder / "tavrel.png").write_bytes(png())
    (folder / "tavrel.ico").write_bytes(ico())


if __name__ == "__main__":
    main()
