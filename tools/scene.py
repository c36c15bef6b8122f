#!/usr/bin/env python3
"""Draws the screenshot's picture, a 320 x 200 landscape at dusk in full colour, as a
24-bit BMP (plain Python). pxgconv then reduces it to the 16 EGA colours."""
import math
import struct
import sys

W, H = 320, 200


def pixel(x, y):
    horizon = 120 + 12 * math.sin(x / 37.0) + 6 * math.sin(x / 11.0)
    far_hills = 105 + 18 * math.sin(x / 53.0 + 1.3)
    sun_dx, sun_dy = x - 230, y - 92
    if sun_dx * sun_dx + sun_dy * sun_dy < 22 * 22 and y < far_hills:
        return (255, 230, 120)
    if y < far_hills:  # sky: deep blue to orange near the hills
        t = y / far_hills
        return (int(30 + 220 * t * t), int(20 + 120 * t * t), int(120 - 60 * t))
    if y < horizon:  # far hills
        return (70, 40, 110)
    # fields with furrows
    t = (y - horizon) / (H - horizon)
    furrow = 0.5 + 0.5 * math.sin((x - W / 2) * (0.08 + 0.4 * t) / (0.3 + t) + y * 0.5)
    return (int(40 + 60 * t), int(90 + 100 * t * furrow), int(30 + 20 * t))


def main():
    row_bytes = (W * 3 + 3) // 4 * 4
    rows = b""
    for y in range(H - 1, -1, -1):
        row = bytearray()
        for x in range(W):
            r, g, b = (max(0, min(255, c)) for c in pixel(x, y))
            row += bytes((b, g, r))
        rows += bytes(row) + b"\0" * (row_bytes - W * 3)
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    with open(sys.argv[1], "wb") as out:
        out.write(header + info + rows)


if __name__ == "__main__":
    main()
