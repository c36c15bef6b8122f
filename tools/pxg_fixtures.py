"""PXG files for the scripts' fixtures, built from what the format says (see README).

write_pxg(path, width, height, index, padding=False, trailer=0): pixel (x, y) has palette
index index(x, y); the bits past the width in each plane row's last byte are set when
`padding`; the trailer word is `trailer`.
write_bmp24(path, width, height, pixel) and write_png_rgba(path, width, height, pixel):
24-bit BMP and 8-bit RGBA PNG files, pixel(x, y) giving (r, g, b) or (r, g, b, a).
photo_colour(x, y): a photo's colours (gradients with a little noise, most not of the 16).
"""
import struct
import zlib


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


def photo_colour(x, y):
    noise = (x * 7919 + y * 104729) % 23
    return ((x * 255 // 97 + noise) % 256, (y * 255 // 41 + 2 * noise) % 256, ((x + y) * 3 + noise) % 256)


def write_bmp24(path, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows += row + bytes(stride - len(row))
    with open(path, 'wb') as f:
        f.write(struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54) +
                struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows)


def write_png_rgba(path, width, height, pixel):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(bytes(raw))) + chunk(b'IEND', b''))
