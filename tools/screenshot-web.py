#!/usr/bin/env python3
"""Takes docs/screenshot-web.png: the web page in headless Chromium (tests/web/browsers.py)
with a title picture and a bank of six sprites opened, zoomed 3 times.

    python3 tools/screenshot-web.py     (after bash tools/build.sh and bash tools/build-web.sh)
"""
import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
from browsers import Chromium, Site  # noqa: E402
from pxg_fixtures import write_pxg  # noqa: E402


def main():
    work = tempfile.mkdtemp(prefix='tavrel-web-shot-')
    subprocess.run([os.path.join(ROOT, 'build', 'bench', 'make_bench_picture'), 'photo', '160', '100',
                    os.path.join(work, 'title.bmp')], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(ROOT, 'build', 'cli', 'pxgconv'), '-q', '--dither=fs', os.path.join(work, 'title.bmp'),
                    os.path.join(work, 'TITLE.PXG')], check=True)
    bank = bytearray(b'SPRITES BANK\r\n\x1a'.ljust(32, b'\0'))
    for i in range(6):
        def index(x, y, i=i):
            if math.hypot(x - 16, y - 12) < 4 + i:
                return (9 + i) % 16
            return 14 if (x + y + i) % 7 == 0 else (1 if y < 12 else 2)
        write_pxg(os.path.join(work, 'one.pxg'), 32, 24, index)
        with open(os.path.join(work, 'one.pxg'), 'rb') as f:
            bank += f.read()
    with open(os.path.join(work, 'SPRITES.DAT'), 'wb') as f:
        f.write(bank)
    with Site(os.path.join(ROOT, 'build-web', 'site')) as site, Chromium(1100, 1000) as browser:
        page = browser.open(site.url + '/index.html')
        page.wait_for("document.getElementById('status').textContent.startsWith('Ready')")
        page.evaluate("document.getElementById('zoom').value = '3'")
        page.set_files('input[type=file]', [os.path.join(work, 'TITLE.PXG'), os.path.join(work, 'SPRITES.DAT')])
        page.wait_for("document.getElementById('status').textContent.startsWith('Opened')")
        page.wait_for("Array.from(document.querySelectorAll('.pictures img')).every((i) => i.complete && i.style.width)")
        page.screenshot(os.path.join(work, 'page.png'))
    subprocess.run(['convert', os.path.join(work, 'page.png'), '-crop', '1100x1500+0+0', '+repage',
                    os.path.join(ROOT, 'docs', 'screenshot-web.png')], check=True)
    print('wrote docs/screenshot-web.png')


if __name__ == '__main__':
    main()
