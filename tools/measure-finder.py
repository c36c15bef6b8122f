#!/usr/bin/env python3
"""How well pxgconv finds banks of GetImage pictures, measured.

Two corpora:
  - files made here as DOS programs wrote them (text headers ending in ^Z, zero padding
    before and after, pictures with large black areas, 1 to 500 pictures of 1 to 8
    sizes, records with 2- and 4-byte lengths, ^Z padding to 128-byte blocks, CR LF
    damage, runs of pictures placed inside a real executable of this machine), each with
    the layout it holds: found exactly, or missed;
  - files that hold no GetImage picture: every regular file up to 1 MB under /usr/share
    and /usr/lib of this machine, plus text padded with zeros, random bytes, zlib output
    and raw four-plane screen dumps made here: each claimed or not.

  - the programs of /usr/bin, searched with --scan for runs of pictures inside them.

Usage: tools/measure-finder.py PXGCONV [--quick] [--limit N]
Prints the figures and every miss and claim with its reason; exits 1 if any file of the
second corpus is claimed or a layout of the first is found wrongly.
"""
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib


def picture(rng, width, height, black=0.7, dither=False):
    """A GetImage buffer: rectangles of colour on black, padding bits and trailer random;
    with `dither`, every pixel of its own colour (a photo reduced with dithering)."""
    pixels = [[rng.randrange(16) if dither else 0 for _ in range(width)] for _ in range(height)]
    for _ in range(rng.randint(0, 6)):
        if rng.random() < black:
            continue
        x0, y0 = rng.randrange(width), rng.randrange(height)
        x1, y1 = rng.randint(x0, width - 1), rng.randint(y0, height - 1)
        colour = rng.randrange(1, 16)
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                pixels[y][x] = colour
    plane_bytes = (width + 7) // 8
    out = bytearray([(width - 1) & 255, (width - 1) >> 8, (height - 1) & 255, (height - 1) >> 8])
    for row in pixels:
        for plane in range(4):
            bit = 3 - plane
            for b in range(plane_bytes):
                value = 0
                for k in range(8):
                    x = b * 8 + k
                    if x < width and row[x] >> bit & 1:
                        value |= 128 >> k
                    elif x >= width and rng.random() < 0.3:
                        value |= 128 >> k  # whatever the buffer held past the width
                out.append(value)
    trailer = rng.choice([0, 0, 0, rng.randrange(65536)])
    out += bytes([trailer & 255, trailer >> 8])
    return bytes(out)


def sizes_for(rng, kinds):
    sizes = []
    while len(sizes) < kinds:
        w, h = rng.choice([8, 16, 24, 32, 48, 64, 81, 100, 160, 320, 640]), rng.randint(4, 120)
        if 6 + 4 * ((w + 7) // 8) * h <= 65535:
            sizes.append((w, h))
    return sizes


def text_header(rng):
    name = rng.choice(["SPRITES.DAT", "BUTTONS", "Tiles for LEVEL 3", "ICONS v1.2"])
    return ("%s (c) 199%d Example Soft\r\n" % (name, rng.randrange(10))).encode() + b"\x1a"


def pad_to(data, block, byte=0):
    return data + bytes([byte]) * ((-len(data)) % block)


def positive_corpus(rng, quick):
    """(name, bytes, expected) where expected is (kind, start, [offsets], word)."""
    cases = []
    counts = [1, 2, 3, 5, 12, 40, 120, 500] if not quick else [1, 2, 5, 40]
    for n in counts:
        for kinds in sorted({1, 2, 3, 8}):
            if kinds > n:
                continue
            sizes = sizes_for(rng, kinds)
            pictures = [picture(rng, *sizes[i % kinds] if i < kinds else rng.choice(sizes)) for i in range(n)]
            for lead in ["none", "text", "text+zeros16", "text+zeros64", "text+zeros128", "text+zeros256",
                         "zeros18"]:
                for trail in ["none", "zeros", "ctrlz128"]:
                    if quick and rng.random() < 0.6:
                        continue
                    if lead == "none":
                        data = b""
                    elif lead == "zeros18":
                        data = b"GAME DATA FILE v2, 67 bytes of header text and binary " + bytes(range(1, 14))
                        data += bytes(18)
                    else:
                        data = text_header(rng)
                        if "zeros" in lead:
                            data = pad_to(data, int(lead.split("zeros")[1]))
                    start = len(data)
                    offsets = []
                    for p in pictures:
                        offsets.append(len(data))
                        data += p
                    if trail == "zeros":
                        data = pad_to(data, 256)
                    elif trail == "ctrlz128":
                        data = pad_to(data, 128, 26)
                    padded = len(data) != offsets[-1] + len(pictures[-1])
                    whole = n == 1 and lead == "none" and (trail != "zeros" or not padded)
                    kind = "whole" if whole else "pictures"
                    cases.append(("bank-%d-pictures-%d-sizes-%s-%s" % (n, kinds, lead, trail), data,
                                  (kind, start, offsets, 0)))
    # Records: a length word, then that many bytes; some records other data.
    for word in (2, 4):
        for n in ([3, 20, 99] if not quick else [20]):
            sizes = sizes_for(rng, 3)
            data = bytearray(text_header(rng))
            offsets = []
            start = len(data)
            for i in range(n):
                if rng.random() < 0.13:
                    record = bytes(rng.randrange(256) for _ in range(rng.randint(3, 300)))
                else:
                    record = picture(rng, *rng.choice(sizes))
                    offsets.append(len(data) + word)
                data += len(record).to_bytes(word, "little") + record
            cases.append(("records-%d-byte-%d" % (word, n), bytes(data), ("records", start, offsets, word)))
    return cases


def damaged_corpus(rng):
    """CR LF damage and a lone picture with bytes after it: found by --repair / the hint."""
    cases = []
    for i in range(20):
        icon = picture(rng, 32, 32, dither=True)
        damaged = icon.replace(b"\n", b"\r\n")
        if damaged != icon:
            cases.append(("crlf-icon-%d" % i, damaged, icon))
    return cases


def scan_corpus(rng, quick):
    """Runs of pictures placed inside real executables: (name, bytes, [offsets])."""
    hosts = [p for p in ["/usr/bin/ls", "/usr/bin/cp", "/usr/bin/bash", "/usr/bin/python3"] if os.path.isfile(p)]
    cases = []
    for host in hosts[: 2 if quick else 4]:
        with open(host, "rb") as f:
            body = f.read()
        for n in (4, 10, 50):
            sizes = sizes_for(rng, 2)
            run = b""
            at = rng.randrange(len(body) // 2)
            offsets = []
            for i in range(n):
                offsets.append(at + len(run))
                run += picture(rng, *sizes[i % 2])
            cases.append(("in-%s-%d" % (os.path.basename(host), n), body[:at] + run + body[at:], offsets))
    return cases


def negative_generated(rng):
    cases = []
    words = b"the quick brown fox jumps over the lazy dog and then some more words follow here".split()
    for block in (16, 64, 128, 256, 512):
        text = b" ".join(rng.choice(words) for _ in range(rng.randint(20, 4000))) + b"\r\n"
        cases.append(("text-zeros-%d" % block, pad_to(text, block)))
    for size in (100, 1000, 10000, 100000, 1000000):
        cases.append(("random-%d" % size, bytes(rng.randrange(256) for _ in range(size))))
        text = b" ".join(rng.choice(words) for _ in range(size // 5))
        cases.append(("zlib-%d" % size, zlib.compress(text + bytes(rng.randrange(256) for _ in range(size // 10)))))
    for i in range(6):
        # A raw screen dump: four planes of 640 x 350 (or 200) copied from video memory.
        height = 350 if i % 2 else 200
        planes = bytearray(80 * height * 4)
        for _ in range(30):
            p, y0, x0 = rng.randrange(4), rng.randrange(height), rng.randrange(80)
            for y in range(y0, min(height, y0 + rng.randint(1, 60))):
                for x in range(x0, min(80, x0 + rng.randint(1, 30))):
                    planes[p * 80 * height + y * 80 + x] = rng.choice([0xFF, 0xAA, 0x55, 0x0F, 0xF0, rng.randrange(256)])
        cases.append(("screen-dump-%d" % i, bytes(planes)))
    return cases


def system_files(limit):
    found = []
    for root in ("/usr/share", "/usr/lib"):
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    if os.path.getsize(path) > 1_000_000 or os.path.getsize(path) == 0:
                        continue
                except OSError:
                    continue
                found.append(path)
    found.sort()
    if limit:
        random.Random(1).shuffle(found)
        found = found[:limit]
    return found


def write_all(folder, cases):
    """Writes each (name, bytes, ...) case into `folder`; their paths."""
    paths = []
    for case in cases:
        path = os.path.join(folder, case[0])
        with open(path, "wb") as f:
            f.write(case[1])
        paths.append(path)
    return paths


def executables():
    """Every regular file of /usr/bin up to 64 MB: the machine's programs."""
    found = []
    for name in sorted(os.listdir("/usr/bin")):
        path = os.path.join("/usr/bin", name)
        if os.path.isfile(path) and not os.path.islink(path) and 0 < os.path.getsize(path) <= 64 << 20:
            found.append(path)
    return found


def list_json(pxgconv, paths, scan=False):
    """Runs --list --json over many files at once, on every core; {path: object}."""
    def part(names):
        args = [pxgconv, "--list", "--json"] + (["--scan"] if scan else []) + ["--"] + names
        run = subprocess.run(args, capture_output=True, text=True, errors="surrogateescape")
        return [json.loads(line) for line in run.stdout.splitlines()]

    results = {}
    parts = [paths[i:i + 100] for i in range(0, len(paths), 100)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        for objects in pool.map(part, parts):
            for obj in objects:
                results[obj["file"]] = obj
    return results


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    pxgconv = os.path.abspath(args[0])
    quick = "--quick" in args
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 0
    rng = random.Random(29)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        # A copy of the program: a build meanwhile does not change what is measured.
        shutil.copy(pxgconv, os.path.join(folder, "pxgconv-measured"))
        pxgconv = os.path.join(folder, "pxgconv-measured")
        # The first corpus: layouts found exactly.
        cases = positive_corpus(rng, quick)
        paths = write_all(folder, cases)
        results = list_json(pxgconv, paths)
        exact, misses, wrong = 0, [], []
        for (name, data, (kind, start, offsets, word)), path in zip(cases, paths):
            obj = results.get(path)
            runs = obj["runs"] if obj else []
            if not runs:
                misses.append((name, obj.get("message", "") if obj else "no answer"))
                continue
            got = runs[0]
            if got["layout"] == kind and [p["offset"] for p in got["pictures"]] == offsets and (
                    kind != "records" or got["wordBytes"] == word):
                exact += 1
            else:
                wrong.append((name, "%s from %d, %d pictures" % (got["layout"], got["start"], len(got["pictures"]))))
        print("layouts made as programs write them: %d, found exactly %d, missed %d, found wrongly %d"
              % (len(cases), exact, len(misses), len(wrong)))
        # Misses by what they hold: the rule's reason is always too little evidence.
        kinds = {}
        for name, _ in misses:
            kind = name.rsplit("-", 2)[0] if name.startswith("bank-") else name
            kinds[kind] = kinds.get(kind, 0) + 1
        for kind, count in sorted(kinds.items()):
            print("  missed %d of %s (too few pictures, or sizes, to tell from chance)" % (count, kind))
        for name, why in wrong:
            print("  WRONG %s: %s" % (name, why))
        failures += len(wrong)

        # Runs inside executables, with --scan.
        scans = scan_corpus(rng, quick)
        paths = write_all(folder, scans)
        results = list_json(pxgconv, paths, scan=True)
        found = 0
        for (name, data, offsets), path in zip(scans, paths):
            runs = results.get(path, {}).get("runs", [])
            got = [[p["offset"] for p in run["pictures"]] for run in runs]
            if got == [offsets]:
                found += 1
            else:
                print("  scan %s: expected one run at %d of %d pictures, got %s" % (
                    name, offsets[0], len(offsets), [(g[0], len(g)) for g in got]))
                if any(g != offsets for g in got):
                    failures += 1
        print("runs placed inside executables (--scan): %d, found exactly %d" % (len(scans), found))

        # CR LF damage: the hint and the repair.
        repaired = 0
        damaged = damaged_corpus(rng)
        for (name, data, original), path in zip(damaged, write_all(folder, damaged)):
            out = path + ".fixed"
            run = subprocess.run([pxgconv, "-q", "--repair=crlf", path, out], capture_output=True)
            if run.returncode == 0 and open(out, "rb").read() == original:
                repaired += 1
        print("icons damaged by a text-mode transfer: %d, repaired exactly %d" % (len(damaged), repaired))

        # The second corpus: no claim.
        negatives = write_all(folder, negative_generated(rng))
        system = system_files(limit)
        for scan in (False, True):
            results = list_json(pxgconv, negatives + system, scan=scan)
            claims = [(p, r) for p, r in results.items() if r["runs"]]
            print("files holding no GetImage picture%s: %d (%d of this machine's under /usr/share and /usr/lib), "
                  "claimed %d" % (" (--scan)" if scan else "", len(results), len(system), len(claims)))
            for path, r in claims[:40]:
                run = r["runs"][0]
                print("  CLAIMED %s: %s, %d pictures from %d, %.1f bits" % (
                    path, run["layout"], len(run["pictures"]), run["start"], run["evidence"]))
            failures += len(claims)
        programs = executables()
        results = list_json(pxgconv, programs, scan=True)
        claims = [(p, r) for p, r in results.items() if r["runs"]]
        print("programs of /usr/bin (--scan): %d (%d MB), runs claimed in %d" % (
            len(programs), sum(os.path.getsize(p) for p in programs) >> 20, len(claims)))
        for path, r in claims[:40]:
            run = r["runs"][0]
            print("  CLAIMED %s: %d pictures from %d, %.1f bits" % (path, len(run["pictures"]), run["start"], run["evidence"]))
        failures += len(claims)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
