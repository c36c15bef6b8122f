#!/usr/bin/env python3
"""Prints each test that ctest skipped, with the reason the test gave, from the JUnit
file that `ctest --output-junit` wrote: GoogleTest's "Skipped" message (the lines between
it and "[  SKIPPED ]"), a script's "NAME: skipped: REASON" line, and Qt Test's "SKIP   :" lines, which a Qt test suite prints for
one of its functions while the suite as a whole passes.
    python3 tools/skipped-tests.py build/Testing/results.xml"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(output):
    match = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", output, re.S)
    if match:
        return " ".join(match.group(1).split())
    match = re.search(r"^\S+: skipped: (.*)$", output, re.M)
    return match.group(1).strip() if match else "(no reason given)"


def main(path):
    skipped = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        qt_skips = re.findall(r"^SKIP   : (.*)$", output, re.M)
        if case.find("skipped") is not None and not qt_skips:
            skipped.append((case.get("name"), skip_reason(output)))
        for line in qt_skips:
            function, _, reason = line.partition(" ")
            skipped.append((f"{case.get('name')}: {function}", reason.strip() or "(no reason given)"))
    if not skipped:
        print("No test was skipped.")
        return
    print(f"Skipped, {len(skipped)}, and why:")
    for name, reason in skipped:
        print(f"  {name}: {reason}")


if __name__ == "__main__":
    main(sys.argv[1])
