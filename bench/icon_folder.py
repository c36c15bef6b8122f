#!/usr/bin/env python3
"""Writes a folder of icon-like 16-colour pictures as PXG files, the kind of folder people
convert in batches: sprites and icons 9 to 640 pixels wide, flat shapes in the EGA
colours over a background, outlines, a few dithered areas. Deterministic (seeded).
    python3 bench/icon_folder.py FOLDER [COUNT]      (COUNT 300 by default)"""
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from pxg_fixtures import write_pxg  # noqa: E402

SIZES = [(9, 9), (12, 12), (16, 16), (16, 24), (24, 24), (32, 32), (32, 20), (40, 40), (48, 48), (64, 64),
         (64, 48), (80, 60), (96, 96), (128, 96), (160, 100), (200, 150), (320, 200), (640, 350), (640, 480)]
WEIGHTS = [6, 4, 12, 3, 8, 16, 4, 4, 8, 8, 3, 2, 3, 2, 2, 1, 2, 1, 1]


def picture(rng, width, height):
    background = rng.choice([0, 1, 7, 8, 15])
    pixels = [[background] * width for _ in range(height)]
    for _ in range(rng.randint(2, 6 + width // 16)):
        colour = rng.randrange(16)
        kind = rng.choice(["box", "disc", "line", "dither"])
        x0, y0 = rng.randrange(width), rng.randrange(height)
        w, h = rng.randint(1, max(1, width // 2)), rng.randint(1, max(1, height // 2))
        for y in range(y0, min(height, y0 + h)):
            for x in range(x0, min(width, x0 + w)):
                if kind == "box":
                    pixels[y][x] = colour
                elif kind == "disc":
                    cx, cy = x0 + w / 2, y0 + h / 2
                    if ((x - cx) / (w / 2 + 0.5)) ** 2 + ((y - cy) / (h / 2 + 0.5)) ** 2 <= 1:
                        pixels[y][x] = colour
                elif kind == "line":
                    if y == y0 or x == x0:
                        pixels[y][x] = colour
                elif (x + y) % 2 == 0:
                    pixels[y][x] = colour
    # A dark outline, as icons have.
    for x in range(width):
        pixels[0][x] = pixels[height - 1][x] = 0
    for y in range(height):
        pixels[y][0] = pixels[y][width - 1] = 0
    return pixels


def main():
    folder = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(1985)
    for n in range(count):
        width, height = rng.choices(SIZES, WEIGHTS)[0]
        pixels = picture(rng, width, height)
        write_pxg(folder / f"icon{n:03}.pxg", width, height, lambda x, y: pixels[y][x])


if __name__ == "__main__":
    main()
