"""PXG files for the scripts' fixtures, built from what the format says (see README).

write_pxg(path, width, height, index, padding=False, trailer=0): pixel (x, y) has palette
index index(x, y); the bits past the width in each plane row's last byte are set when
`padding`; the trailer word is `trailer`.
"""
import struct


def write_pxg(path, width, height, index, padding=False, trailer=0):
    plane = (width + 7) // 8
    out = bytearray(struct.pack('<HH', width - 1, height - 1))
    for y in range(height):
        row = bytearray(4 * plane)
        for x in range(plane * 8):
            value = index(x, y) if x < width else (15 if padding else 0)
            for p in range(4):
                if value & (8 >> p):
                    row[p * plane + x // 8] |= 0x80 >> (x % 8)
        out += row
    with open(path, 'wb') as f:
        f.write(out + struct.pack('<H', trailer))
