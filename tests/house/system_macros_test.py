#!/usr/bin/env python3
"""Fails on a preprocessor test of a system or instruction-set macro outside the places
that are there for it: os/<system>/, platform/<toolkit>/, the codec's kernel files
(codec/**/*_avx2.*, codec/**/*_wasm.*) and codec/kernels.h. Everywhere else, what
differs by system is a file of its own that the build chooses.

    python3 tests/house/system_macros_test.py [ROOT]

The tests are left out: a test of one system's behaviour sits beside its other cases.
"""

import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
# Macros a compiler or a system defines to say what it builds for.
MACRO = re.compile(r"\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__EMSCRIPTEN__|__wasm\w*|__x86_64__|"
                   r"__i386__|__aarch64__|__arm\w*|__ARM\w*|__AVX\w*|__SSE\w*|_MSC_VER|__MINGW\w*|_M_\w+|"
                   r"__ANDROID__|__FreeBSD__|__riscv\w*|__powerpc\w*)\b")
CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*)$")
ALLOWED = [re.compile(p) for p in (r"^os/(posix|win32|emscripten)/", r"^platform/(qt|win32)/",
                                   r"^codec/(.+/)?[^/]+_(avx2|wasm)\.(h|cpp)$", r"^codec/kernels\.h$")]
SKIPPED = ("tests/", "build")


def sources():
    for folder, folders, files in os.walk(ROOT):
        relative = os.path.relpath(folder, ROOT).replace(os.sep, "/")
        relative = "" if relative == "." else relative + "/"
        folders[:] = [f for f in folders if not f.startswith(".") and not (relative + f + "/").startswith(SKIPPED)]
        for name in files:
            if SOURCE.search(name):
                yield relative + name


def main():
    faults, read = [], 0
    for path in sorted(sources()):
        if any(pattern.search(path) for pattern in ALLOWED):
            continue
        read += 1
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                condition = CONDITION.match(line)
                if condition and MACRO.search(condition.group(2)):
                    faults.append(f"{path}:{number}: {line.strip()}")
    if read < 50:
        print(f"only {read} source files found under {ROOT}: not the tree", file=sys.stderr)
        return 1
    for fault in faults:
        print(fault + "  (a system's code goes in a file of its own that the build chooses)", file=sys.stderr)
    print(f"{read} source files read, {len(faults)} system tests outside their places")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
