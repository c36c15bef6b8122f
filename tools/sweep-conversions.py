#!/usr/bin/env python3
"""Runs pxgconv over a sweep of inputs and option sets and prints one line a run.

    python3 tools/sweep-conversions.py PXGCONV [--runner=wine] [--every=N] > manifest.txt

Every line holds the command, its exit status, a digest of what it printed on standard
output and standard error, and a digest of every file in its folder afterwards (its inputs and what it wrote). Two manifests of the same
sweep compare two builds (before and after a change that must keep every byte, or the
Linux and the Windows program): `diff` them. The inputs are the fuzz corpus (every format,
damaged and hostile files included) and a few made here for masks, replacing, joining and
repairing; --every=N takes every Nth corpus file (the Windows program under Wine is
slower).
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")

PICTURE_OPTIONS = [
    ["out.pxg"],
    ["out.bmp"],
    ["out.png"],
    ["--dither=fs", "fs.pxg"],
    ["--bmp-depth=4", "d4.bmp"],
    ["--bmp-depth=8", "d8.bmp"],
    ["--palette=ega:0,1,2,3,4,5,6,7,56,57,58,59,60,61,62,63", "ega.pxg"],
    ["--thumbnail", "48", "t.png"],
]
BANK_OPTIONS = [
    ["--list"],
    ["--list", "--json"],
    ["--list", "--scan"],
    ["--extract", "-d", "x"],
    ["--extract", "-t", "pxg", "-d", "y"],
]


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def run(pxgconv, runner, name, data, args, extra):
    """Runs one command in a folder of its own holding `name` (and `extra` files)."""
    with tempfile.TemporaryDirectory(prefix="sweep-") as folder:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        for other, other_data in extra.items():
            with open(os.path.join(folder, other), "wb") as f:
                f.write(other_data)
        command = runner + [pxgconv] + args
        done = subprocess.run(command, cwd=folder, capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
        written = []
        for base, _, files in os.walk(folder):
            for file in sorted(files):
                path = os.path.join(base, file)
                relative = os.path.relpath(path, folder)
                with open(path, "rb") as f:
                    written.append(relative.replace(os.sep, "/") + "=" + digest(f.read()))
        out = done.stdout.replace(b"\r\n", b"\n")
        err = done.stderr.replace(b"\r\n", b"\n")
        return "%s | %d | out %s | err %s | %s" % (
            " ".join(args), done.returncode, digest(out), digest(err), " ".join(sorted(written)))


def corpus_inputs(every):
    inputs = []
    for target in sorted(os.listdir(CORPUS)):
        files = sorted(os.listdir(os.path.join(CORPUS, target)))
        for file in files[::every]:
            with open(os.path.join(CORPUS, target, file), "rb") as f:
                inputs.append((target, file, f.read()))
    return inputs


def pxg(width, height, seed):
    plane_bytes = (width + 7) // 8
    body = bytes((seed * 37 + i * 11) % 256 for i in range(plane_bytes * 4 * height))
    return bytes([(width - 1) & 255, (width - 1) >> 8, (height - 1) & 255, (height - 1) >> 8]) + body + b"\0\0"


def rgba_png(width, height):
    """A PNG of RGBA pixels whose alpha runs from clear to opaque."""
    import struct
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    rows = b"".join(b"\0" + b"".join(bytes([x * 40 % 256, y * 60 % 256, 200, (x * 255) // (width - 1)])
                                      for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def made_cases():
    """Masks, --replace, --join and --repair on small files made here."""
    sprite, mask = pxg(13, 7, 1), pxg(13, 7, 2)
    bank = b"GAME DATA\x1a" + b"".join(pxg(9, 5, s) for s in range(6))
    mask_bank = b"GAME DATA\x1a" + b"".join(pxg(9, 5, 40 + s) for s in range(6))
    crlf = bank.replace(b"\n", b"\r\n")
    return [
        ({"s.pxg": sprite, "m.pxg": mask}, ["--mask=m.pxg", "s.pxg", "masked.png"]),
        ({"b.dat": bank, "m.dat": mask_bank}, ["--extract", "--mask=m.dat", "b.dat"]),
        ({"b.dat": bank, "b-03.pxg": pxg(9, 5, 77)}, ["--replace", "b.dat", "b-03.pxg"]),
        ({"b.dat": bank, "p.pxg": pxg(9, 5, 78)}, ["--replace", "--at=2", "b.dat", "p.pxg"]),
        ({"a.pxg": sprite, "b.pxg": pxg(9, 5, 3), "h.bin": b"HDR\x1a"},
         ["--join", "--header=h.bin", "j.dat", "a.pxg", "b.pxg"]),
        ({"c.dat": crlf}, ["--repair=crlf", "c.dat", "fixed.dat"]),
        ({"s.pxg": sprite}, ["s.pxg", "s.bmp"]),
        ({"a.png": rgba_png(11, 6)}, ["--write-mask=a-mask.pxg", "a.png", "a.pxg"]),
        ({"a.png": rgba_png(11, 6)}, ["--dither=fs", "--write-mask=a-mask.pxg", "a.png", "a.pxg"]),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pxgconv")
    parser.add_argument("--runner", default="")
    parser.add_argument("--every", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    arguments = parser.parse_args()
    pxgconv = os.path.abspath(arguments.pxgconv)
    runner = arguments.runner.split() if arguments.runner else []

    tasks = []
    for target, file, data in corpus_inputs(arguments.every):
        name = "in-" + file[:12]
        for options in PICTURE_OPTIONS + (BANK_OPTIONS if target == "fuzz_bank" else []):
            args = options[:-1] + [name, options[-1]] if options[-1].endswith((".pxg", ".bmp", ".png")) \
                else options + [name]
            tasks.append((target + "/" + file, name, data, args, {}))
    for extra, args in made_cases():
        tasks.append(("made", "unused.bin", b"", args, extra))

    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        futures = [pool.submit(run, pxgconv, runner, name, data, args, extra)
                   for _, name, data, args, extra in tasks]
        for (label, *_), future in zip(tasks, futures):
            print(label + " | " + future.result())
    return 0


if __name__ == "__main__":
    sys.exit(main())
