#!/usr/bin/env python3
"""Runs every command the README and docs/ show, as written, on files made for them.

    python3 tests/house/docs_commands_test.py PXGCONV_FOLDER [ROOT]

A ```sh block is run line by line in a new folder (bash, `pxgconv` found in
PXGCONV_FOLDER first). In a block of a session (lines that start with "$ "), the "$ "
lines are the commands and the others what they print; otherwise every line that is not
a comment is a command. Each command must exit with status 0, or with the status its
comment names ("# exit status 1"). A command that cannot run here says so in its
comment, "not run by the tests: why" (sudo, an installer, a browser, a paint program, a
build or the test command itself), and is passed over.

The files a block works on are named in an HTML comment before it:

    <!-- files: TITLE.PXG=picture GAME/SPRITES.DAT=bank:12:header GAME.DAC=dac -->

made here as these kinds say (each a real file of its kind, built by its format's rules):
  picture[:WxH]      a PXG picture (24 x 16 unless given)
  mask[:WxH]         a PXG mask: white where the picture shows through, black elsewhere
  crlf               a 32 x 32 PXG picture of 2 LF bytes, each given a CR before it, as
                     a text-mode transfer does
  bank:N[:header]    N PXG pictures of three sizes back to back (after a text header
                     ending in Ctrl-Z)
  masks:N[:header]   the masks of such a bank, picture for picture
  text               a text file
  dac                a VGA DAC dump (768 bytes of 6-bit components)
  gpl                a GIMP palette of 16 colours
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOT_RUN = "not run by the tests"
SIZES = [(16, 16), (24, 16), (32, 20)]


def pxg(width, height, index):
    """A PXG file: width - 1, height - 1, four plane rows a row (bit 3 of the index in plane 0), a 0 trailer."""
    plane_bytes = (width + 7) // 8
    data = bytearray([(width - 1) & 255, (width - 1) >> 8, (height - 1) & 255, (height - 1) >> 8])
    for y in range(height):
        for plane in range(4):
            row = bytearray(plane_bytes)
            for x in range(width):
                if (index(x, y) >> (3 - plane)) & 1:
                    row[x // 8] |= 0x80 >> (x % 8)
            data += row
    return bytes(data + b"\0\0")


def picture(width=24, height=16, seed=0):
    return pxg(width, height, lambda x, y: (x * 3 + y * 5 + x * y + seed) % 16)


def mask(width=24, height=16, seed=0):
    return pxg(width, height, lambda x, y: 15 if (x + y + seed) % 5 == 0 or x == 0 else 0)


def size_of(words, default=(24, 16)):
    if len(words) > 1:
        width, height = words[1].split("x")
        return int(width), int(height)
    return default


def bank(count, header, make):
    data = bytearray(b"SAMPLE.DAT for a DOS game\r\n\x1a" if header else b"")
    for i in range(count):
        width, height = SIZES[i % len(SIZES)]
        data += make(width, height, i)
    return bytes(data)


def make(kind):
    words = kind.split(":")
    if words[0] == "picture":
        return picture(*size_of(words))
    if words[0] == "mask":
        return mask(*size_of(words))
    if words[0] == "crlf":
        # Two plane bytes of 0x0A (pixels 4 and 6 of plane 0 in rows 3 and 20), each given
        # the CR a text-mode transfer puts before an LF.
        good = pxg(32, 32, lambda x, y: 8 if x in (4, 6) and y in (3, 20) else 0)
        assert good.count(b"\n") == 2
        return good.replace(b"\n", b"\r\n")
    if words[0] in ("bank", "masks"):
        return bank(int(words[1]), "header" in words[2:], picture if words[0] == "bank" else mask)
    if words[0] == "text":
        return b"This game's files.\r\nRun GAME.EXE to play.\r\n"
    if words[0] == "dac":
        return bytes((i * 7 + c * 13) % 64 for i in range(256) for c in range(3))
    if words[0] == "gpl":
        return ("GIMP Palette\nName: game\nColumns: 16\n#\n" +
                "".join(f"{i * 16} {255 - i * 16} {i * 8} colour {i}\n" for i in range(16))).encode()
    raise ValueError(f"unknown kind of file: {kind}")


def blocks(path):
    """Each ```sh block of the page: its first line's number, its lines and its files."""
    with open(path, encoding="utf-8") as page:
        lines = page.read().split("\n")
    found, files = [], {}
    i = 0
    while i < len(lines):
        line = lines[i]
        comment = re.match(r"<!-- files: (.*) -->$", line.strip())
        if comment:
            files = dict(item.split("=", 1) for item in comment.group(1).split())
        elif line.strip() == "```sh":
            start = i + 1
            i += 1
            body = []
            while lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            found.append((start + 1, body, files))
            files = {}
        elif line.strip() and not line.startswith("<!--"):
            pass
        i += 1
    return found


def commands(body):
    """The block's commands, with the line each starts on; a line ending in \\ goes on."""
    session = any(line.startswith("$ ") for line in body)
    out, pending, first = [], "", 0
    for number, line in enumerate(body):
        if session:
            if not line.startswith("$ ") and not pending:
                continue
            line = line[2:] if line.startswith("$ ") else line
        if not pending and (not line.strip() or line.strip().startswith("#")):
            continue
        if not pending:
            first = number
        if line.endswith("\\"):
            pending += line[:-1] + "\n"
            continue
        out.append((first, pending + line))
        pending = ""
    return out


def expected_status(command):
    found = re.search(r"#.*exit status (\d+)", command)
    return int(found.group(1)) if found else 0


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    pxgconv_folder = os.path.abspath(sys.argv[1])
    if not os.access(os.path.join(pxgconv_folder, "pxgconv"), os.X_OK):
        print(f"no pxgconv in {pxgconv_folder}", file=sys.stderr)
        return 2
    pages = [os.path.join(ROOT, "README.md")] + sorted(
        os.path.join(ROOT, "docs", name) for name in os.listdir(os.path.join(ROOT, "docs")) if name.endswith(".md"))
    environment = dict(os.environ, PATH=pxgconv_folder + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    ran = passed_over = 0
    faults = []
    for page in pages:
        name = os.path.relpath(page, ROOT)
        for start, body, files in blocks(page):
            folder = tempfile.mkdtemp(prefix="tavrel-docs-")
            try:
                for path, kind in files.items():
                    full = os.path.join(folder, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "wb") as out:
                        out.write(make(kind))
                for offset, command in commands(body):
                    where = f"{name}:{start + offset}"
                    if NOT_RUN in command:
                        passed_over += 1
                        continue
                    ran += 1
                    result = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, text=True,
                                            capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
                    if result.returncode != expected_status(command):
                        faults.append(f"{where}: `{command}` exited {result.returncode}, not "
                                      f"{expected_status(command)}:\n{result.stdout}{result.stderr}")
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"{ran} commands run from {len(pages)} pages, {passed_over} marked as not run, {len(faults)} failed")
    if ran == 0:
        print("no command found: not the pages", file=sys.stderr)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
