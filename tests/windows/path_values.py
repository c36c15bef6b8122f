#!/usr/bin/env python3
"""Machine PATH values for the installer's tests under Wine, as .reg files.

  path_values.py make LENGTH TYPE TRAIL FILE  a .reg file that sets the machine's Path to a
                                              value of LENGTH characters (Wine's own folders
                                              first, then made-up ones), of TYPE (sz or
                                              expand), ending in ";" when TRAIL is 1; LENGTH
                                              "none" deletes the value
  path_values.py show FILE                    the type and the value of Path in an exported
                                              .reg file ("none" when it has none)
"""
import re
import sys

KEY = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager\Environment"
START = r"C:\windows\system32;C:\windows;C:\windows\system32\wbem;C:\windows\system32\WindowsPowershell\v1.0"


def value_of(length, trailing):
    text = START
    n = 0
    while len(text) < length:
        text += ";C:\\Tools\\Kit%05d" % n
        n += 1
    text = text[:length]
    if trailing:
        text = text[:-1] + ";"
    if text.endswith("\\"):
        text = text[:-1] + "x"
    return text


def write_reg(path, body):
    with open(path, "wb") as out:
        out.write(("\ufeffWindows Registry Editor Version 5.00\r\n\r\n[%s]\r\n%s\r\n" % (KEY, body)).encode("utf-16-le"))


def make(length, kind, trailing, path):
    if length == "none":
        write_reg(path, '"Path"=-')
        return
    text = value_of(int(length), trailing == "1")
    if kind == "sz":
        escaped = text.replace("\\", "\\\\").replace('"', '\\"')
        write_reg(path, '"Path"="%s"' % escaped)
    else:
        data = (text + "\0").encode("utf-16-le")
        write_reg(path, '"Path"=hex(2):' + ",".join("%02x" % b for b in data))


def show(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8")
    text = text.replace("\\\r\n", "").replace("\\\n", "")
    for line in text.splitlines():
        line = line.strip()
        match = re.match(r'^"Path"=hex\(2\):(.*)$', line, re.I)
        if match:
            data = bytes(int(b, 16) for b in match.group(1).replace(" ", "").split(",") if b)
            print("expand " + data.decode("utf-16-le").rstrip("\0"))
            return
        match = re.match(r'^"Path"="(.*)"$', line, re.I)
        if match:
            print("sz " + re.sub(r"\\(.)", r"\1", match.group(1)))
            return
    print("none")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    else:
        show(sys.argv[2])
