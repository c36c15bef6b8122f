"""The web page in a real browser (Debian's Chromium, headless, driven over its DevTools
protocol by devtools.py): the page served from the loopback address, a table of files
given to its first file input, every output fetched from its link and compared byte for
byte with what pxgconv writes for the same file and options; refusals with pxgconv's
words; the options, a bank's sheet and pictures put back; no request but for the page's
own files.

    web_page_test.py SITE_FOLDER PXGCONV [SCREENSHOT.png]

Exits 77 (a skip) when the page is not built or Chromium is not installed.
"""
import base64
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from browsers import Chromium, Firefox, Site  # noqa: E402
from pxg_fixtures import photo_colour as colour, write_bmp24, write_png_rgba, write_pxg  # noqa: E402

failures = []
browser_name = ''


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL (%s): %s' % (browser_name, what))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def make_inputs(folder, pxgconv):
    """The table of inputs: every format, edge sizes, a bank, an icon and its mask, and
    damaged and foreign files. Returns their names."""
    def path(name):
        return os.path.join(folder, name)
    for name, width, height in [('ONE.PXG', 1, 1), ('seven.pxg', 9, 7), ('wide.pxg', 17, 2), ('screen.pxg', 640, 480)]:
        write_pxg(path(name), width, height, lambda x, y: (x * 5 + y * 3 + x // 7) % 16)
    write_bmp24(path('photo.bmp'), 97, 41, colour)
    subprocess.run([pxgconv, '-q', '--bmp-depth=4', path('seven.pxg'), path('four.bmp')], check=True)
    write_png_rgba(path('sprite.png'), 33, 19, lambda x, y: colour(x, y) + ((0, 100, 127, 128, 200, 255)[(x + y) % 6],))
    # An icon set's icon and its mask (white where the icon is transparent).
    write_pxg(path('ICON.ICN'), 16, 12, lambda x, y: (x + y) % 16)
    write_pxg(path('ICON.MSK'), 16, 12, lambda x, y: 15 if (x - 8) ** 2 + (y - 6) ** 2 > 30 else 0)
    # A bank: a header, then five pictures of three sizes.
    bank = bytearray(b'TAVREL TEST BANK\r\n\x1a'.ljust(32, b'\0'))
    for i, (width, height) in enumerate([(16, 8), (16, 8), (5, 30), (24, 12), (16, 8)]):
        write_pxg(path('one.tmp'), width, height, lambda x, y, i=i: (x + y * 2 + i * 5) % 16)
        bank += read(path('one.tmp'))
    os.remove(path('one.tmp'))
    with open(path('GAME.DAT'), 'wb') as f:
        f.write(bank)
    # A program with ten pictures inside it (found with --scan), and a bank of icons whose
    # rows hold LF bytes, damaged by a text-mode transfer (mended with --repair=crlf).
    program = bytearray((i * 7919 + (i >> 3) * 104729) % 251 for i in range(3000))
    for i in range(10):
        write_pxg(path('one.tmp'), 16, 16, lambda x, y, i=i: (x * 3 + y + i) % 16)
        program += read(path('one.tmp'))
    program += bytes((i * 31 + 7) % 253 for i in range(2000))
    with open(path('PROGRAM.EXE'), 'wb') as f:
        f.write(program)
    icons = bytearray(b'ICONS\x1a'.ljust(16, b'\0'))
    for i in range(8):  # row 3 of each is byte 10 (LF) in all four planes
        write_pxg(path('one.tmp'), 16, 16, lambda x, y, i=i: (15 if x % 8 in (4, 6) else 0) if y == 3
                  else ((x * 7 + y * 13 + i * 5) ^ (x * y)) % 16)
        icons += read(path('one.tmp'))
    os.remove(path('one.tmp'))
    with open(path('DAMAGED.DAT'), 'wb') as f:
        f.write(bytes(icons).replace(b'\n', b'\r\n'))
    # Refused: a damaged picture, a Windows icon named as a RIP icon, a 256-colour dump, and
    # a header promising a picture far larger than the file.
    write_pxg(path('cut.pxg'), 20, 10, lambda x, y: 3)
    with open(path('cut.pxg'), 'r+b') as f:
        f.truncate(os.path.getsize(path('cut.pxg')) - 1)
    with open(path('ARROW.ICN'), 'wb') as f:
        f.write(struct.pack('<HHHBBBBHHII', 0, 1, 1, 32, 32, 0, 0, 1, 4, 744, 22) + bytes(range(256)) * 3)
    with open(path('vga.pxg'), 'wb') as f:
        f.write(struct.pack('<HH', 319, 199) + bytes(320 * 200) + b'\0\0')
    with open(path('huge.pxg'), 'wb') as f:
        f.write(struct.pack('<HH', 65535, 65535) + bytes(100))
    return sorted(os.listdir(folder))


def native(pxgconv, folder, args):
    """pxgconv run in `folder`: its exit status, error text, and the files it wrote into
    the output folder (the argument after -d, or the given output files)."""
    done = subprocess.run([pxgconv, *args], cwd=folder, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


def files_of(folder):
    return {name: read(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


CARDS = '''Array.from(document.querySelectorAll('.card')).map((card) => ({
  name: card.getAttribute('aria-label'),
  kind: card.querySelector('p').textContent,
  links: Array.from(card.querySelectorAll('a[download]')).map((a) => a.download),
  messages: Array.from(card.querySelectorAll('.messages')).map((m) => m.textContent)}))'''


def fetch_links(page, card, start=0):
    """Every link of the card named `card`, from the start-th on: {download name: bytes}."""
    script = '''(async () => {
      const card = Array.from(document.querySelectorAll('.card')).find((c) => c.getAttribute('aria-label') === %r);
      const out = {};
      for (const a of Array.from(card.querySelectorAll('a[download]')).slice(%d)) {
        if (a.download.endsWith('.zip')) continue;
        const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
        out[a.download] = btoa(text);
      }
      return out;
    })()''' % (card, start)
    return {name: base64.b64decode(data) for name, data in page.evaluate(script).items()}


def main():
    site_folder, pxgconv = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    if not os.path.exists(os.path.join(site_folder, 'tavrel-core.wasm')):
        print('web_page_test: skipped: the page is not built (bash tools/build-web.sh)')
        return 77
    if shutil.which('chromium') is None:
        print('web_page_test: skipped: chromium is not installed (Debian package chromium)')
        return 77
    browsers = [Chromium]
    if shutil.which('firefox-esr') or shutil.which('firefox'):
        browsers.append(Firefox)
    else:
        print('web_page_test: Firefox is not installed (Debian package firefox-esr): tested in Chromium only')
    for kind in browsers:
        work = tempfile.mkdtemp(prefix='tavrel-web-')
        try:
            print('web_page_test: in %s' % kind.name)
            run(work, site_folder, pxgconv, screenshot if kind is Chromium else None, kind)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    print('web_page_test: every case passed in %s' % ' and '.join(kind.name for kind in browsers))
    return 0


def run(work, site_folder, pxgconv, screenshot, kind):
    global browser_name
    browser_name = kind.name
    inputs = os.path.join(work, 'in')
    os.makedirs(inputs)
    names = make_inputs(inputs, pxgconv)

    with Site(site_folder) as site, kind() as browser:
        page = browser.open(site.url + '/index.html')
        page.wait_for("document.getElementById('status').textContent.startsWith('Ready')")
        page.set_files('input[type=file]', [os.path.join(inputs, name) for name in names])
        page.wait_for("document.getElementById('status').textContent.startsWith('Opened')")
        cards = {card['name']: card for card in page.evaluate(CARDS)}
        check(sorted(cards) == names, 'a card for every file: %s' % sorted(cards))

        # 1. What every file is offered as at once: pxgconv's PNG, or its bank's pictures.
        for name in names:
            card = cards.get(name, {'links': [], 'messages': [], 'kind': ''})
            out = os.path.join(work, 'native', name)
            os.makedirs(out)
            code, said = native(pxgconv, inputs, ['-q', '-t', 'png', '-d', out, name])
            if code == 0:
                expected = files_of(out)
            else:
                listed, list_said = native(pxgconv, inputs, ['--list', name])
                if listed == 0:
                    native(pxgconv, inputs, ['-q', '--extract', '-d', out, name])
                    expected = files_of(out)
                else:
                    expected = {}
                    words = said + list_said
                    check(card['messages'] == [words], '%s: the page says what pxgconv says: %r, not %r'
                          % (name, words, card['messages']))
            got = fetch_links(page, name)
            check(sorted(got) == sorted(expected), '%s: offered %s, pxgconv writes %s' % (name, sorted(got), sorted(expected)))
            for output, data in expected.items():
                check(got.get(output) == data, '%s: %s is not pxgconv\'s' % (name, output))
        check(cards['GAME.DAT']['kind'].startswith('Bank: 5 pictures'), 'the bank is named as one: ' + cards['GAME.DAT']['kind'])
        check(any(link.endswith('.zip') for link in cards['GAME.DAT']['links']), 'a bank is offered in one download')
        # The bank's pictures in one download: a ZIP archive of the same files.
        archive = page.evaluate('''(async () => {
          const a = Array.from(document.querySelectorAll('a[download]')).find((l) => l.download === 'GAME.zip');
          const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer()); let text = '';
          for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
          return btoa(text); })()''')
        with zipfile.ZipFile(io.BytesIO(base64.b64decode(archive))) as bundle:
            check(bundle.testzip() is None, 'the ZIP archive is whole')
            unpacked = {name: bundle.read(name) for name in bundle.namelist()}
        check(unpacked == fetch_links(page, 'GAME.DAT'), "the ZIP archive holds the bank's pictures as offered")

        # The hostile headers were refused before anything was made for them: the converter's
        # memory is what a 640 x 480 picture needs (16 MiB at the start; at most 64 MiB).
        memory = int(page.evaluate('document.body.dataset.converterMemory'))
        print('web_page_test: the converter\'s memory after every file: %d MiB' % (memory >> 20))
        check(memory <= 64 << 20, 'the converter holds %d bytes after the files' % memory)

        # 2. Options, each as pxgconv's: format, dithering, palettes, indices kept, masks.
        with open(os.path.join(inputs, 'grey.gpl'), 'w') as f:
            f.write('GIMP Palette\nName: greys\n#\n' + ''.join('%d %d %d\tg%d\n' % (i * 17, i * 17, i * 17, i) for i in range(16)))
        with open(os.path.join(inputs, 'game.dac'), 'wb') as f:
            f.write(bytes((i * 37 + c * 11) % 64 for i in range(256) for c in range(3)))
        option_cases = [
            ('pxg', 'fs', '', '', False, False, ['--dither=fs', '-t', 'pxg']),
            ('bmp4', 'none', '', '', True, False, ['--bmp-depth=4', '--keep-indices', '-t', 'bmp']),
            ('bmp8', 'none', '0,1,2,3,4,5,6,7,56,57,58,59,60,61,62,63', '', False, False,
             ['--bmp-depth=8', '--palette=ega:0,1,2,3,4,5,6,7,56,57,58,59,60,61,62,63', '-t', 'bmp']),
            ('png', 'none', '', 'grey.gpl', False, True, ['--palette=grey.gpl', '--masks', '-t', 'png']),
            ('png', 'none', '0,1,2,3,4,5,20,7,56,57,58,59,60,61,62,63', 'game.dac', False, False,
             ['--palette=ega:0,1,2,3,4,5,20,7,56,57,58,59,60,61,62,63', '--dac=game.dac', '-t', 'png']),
        ]
        for number, (fmt, dither, ega, palette_file, keep, masks, args) in enumerate(option_cases):
            before = {card['name']: len(card['links']) for card in page.evaluate(CARDS)}
            page.evaluate('''(() => {
              document.getElementById('format').value = %r; document.getElementById('dither').value = %r;
              document.getElementById('ega').value = %r; document.getElementById('keep-indices').checked = %s;
              document.getElementById('masks').checked = %s;
              document.getElementById('status').textContent = ''; })()'''
                          % (fmt, dither, ega, 'true' if keep else 'false', 'true' if masks else 'false'))
            page.evaluate("(() => { document.getElementById('palette-file').value = '';"
                          " document.getElementById('dac-file').value = ''; })()")
            if palette_file:
                page.set_files('#dac-file' if palette_file.endswith('.dac') else '#palette-file',
                               [os.path.join(inputs, palette_file)])
            page.evaluate("document.getElementById('convert').click()")
            page.wait_for("document.getElementById('status').textContent.startsWith('Converted')")
            written = 0
            for name in ['seven.pxg', 'photo.bmp', 'ICON.ICN', 'GAME.DAT', 'cut.pxg']:
                out = os.path.join(work, 'options%d' % number, name)
                os.makedirs(out)
                bank = ['--extract'] if name == 'GAME.DAT' else []
                # A bank's pictures are read, not reduced: pxgconv refuses --dither there.
                given = [a for a in args if not a.startswith('--dither')] if bank else args
                native(pxgconv, inputs, bank + ['-q'] + given + ['-d', out, name])
                expected = files_of(out)
                got = fetch_links(page, name, before[name])
                got.pop('GAME.zip', None)
                check(got == expected, 'options %s, %s: offered %s, pxgconv writes %s'
                      % (args, name, sorted(got), sorted(expected)))
                written += len(expected)
            # Eight files (1 + 1 + 1 + 5); at 4 and 8 bits photo.bmp, of more colours, is refused.
            expected_count = 7 if fmt in ('bmp4', 'bmp8') else 8
            check(written == expected_count, 'options %s: pxgconv wrote %d files, not %d' % (args, written, expected_count))

        # Masks from a PNG's transparency, as --write-mask writes them.
        page.evaluate('''(() => { document.getElementById('format').value = 'pxg'; document.getElementById('dither').value = 'none';
          document.getElementById('ega').value = ''; document.getElementById('keep-indices').checked = false;
          document.getElementById('masks').checked = false; document.getElementById('write-mask').checked = true;
          document.getElementById('status').textContent = ''; })()''')
        page.evaluate("(() => { document.getElementById('palette-file').value = '';"
                      " document.getElementById('dac-file').value = ''; })()")
        before = len(page.evaluate(CARDS)[names.index('sprite.png')]['links'])
        page.evaluate("document.getElementById('convert').click()")
        page.wait_for("document.getElementById('status').textContent.startsWith('Converted')")
        out = os.path.join(work, 'write-mask')
        os.makedirs(out)
        # The mask beside sprite.pxg, named as pxgconv and the GIMP plug-in name it.
        native(pxgconv, inputs, ['-q', '--write-mask=' + out + '/sprite.msk', 'sprite.png', out + '/sprite.pxg'])
        got = fetch_links(page, 'sprite.png', before)
        check(len(got) == 2 and got == files_of(out), "the sprite and its mask are pxgconv's: %s, %s"
              % (sorted(got), sorted(files_of(out))))

        # Pictures inside a program, and a transfer's damage undone, from the refused cards.
        before = len(cards['PROGRAM.EXE']['links'])
        page.evaluate("Array.from(document.querySelectorAll('.card button'))"
                      ".find((b) => b.textContent === 'Search for pictures inside PROGRAM.EXE').click()")
        out = os.path.join(work, 'scan')
        os.makedirs(out)
        native(pxgconv, inputs, ['-q', '--extract', '--scan', '-d', out, 'PROGRAM.EXE'])
        check(fetch_links(page, 'PROGRAM.EXE', before) == files_of(out) and len(files_of(out)) == 10,
              "the ten pictures inside the program are pxgconv --scan's")
        page.evaluate("Array.from(document.querySelectorAll('.card button'))"
                      ".find((b) => b.textContent.startsWith('Undo a text-mode transfer')"
                      " && b.textContent.endsWith('DAMAGED.DAT')).click()")
        out = os.path.join(work, 'repair')
        os.makedirs(out)
        native(pxgconv, inputs, ['-q', '--repair=crlf', 'DAMAGED.DAT', out + '/DAMAGED.DAT'])
        check(len(files_of(out)) == 1 and fetch_links(page, 'DAMAGED.DAT') == files_of(out),
              "the repaired bank is pxgconv --repair's")
        repaired = [card for card in page.evaluate(CARDS) if card['name'] == 'DAMAGED.DAT']
        check(len(repaired) == 2 and repaired[1]['kind'].startswith('Bank: 8 pictures'),
              'the repaired bank is opened as a bank of eight: %s' % [card['kind'] for card in repaired])

        # The opened pictures joined into a new bank, in the order they were opened.
        singles = [card['name'] for card in page.evaluate(CARDS)
                   if not card['kind'].startswith(('Bank', 'Not a picture'))]
        page.evaluate("(() => { document.getElementById('bank-name').value = 'JOINED.DAT';"
                      " document.getElementById('join').click(); })()")
        page.wait_for("document.querySelectorAll('#join-outputs a[download]').length > 0")
        out = os.path.join(work, 'join')
        os.makedirs(out)
        native(pxgconv, inputs, ['-q', '--join', out + '/JOINED.DAT', *singles])
        joined = page.evaluate(
            "(async () => { const a = document.querySelector('#join-outputs a[download]');"
            " const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer()); let text = '';"
            " for (let i = 0; i < bytes.length; i += 32768)"
            " text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));"
            " return [a.download, btoa(text)]; })()")
        check(len(singles) >= 8 and [joined[0]] == list(files_of(out)) and
              base64.b64decode(joined[1]) == files_of(out)['JOINED.DAT'],
              "the %d pictures joined are pxgconv --join's bank" % len(singles))

        # 3. A bank's sheet, and a picture put back (its third, from a PNG named as extracted).
        before = len(page.evaluate(CARDS)[names.index('GAME.DAT')]['links'])
        page.evaluate('''Array.from(document.querySelectorAll('.card button'))
                           .find((b) => b.textContent.includes('one sheet')).click()''')
        out = os.path.join(work, 'sheet')
        os.makedirs(out)
        native(pxgconv, inputs, ['-q', '--extract', '--sheet=' + out + '/GAME-sheet.png', 'GAME.DAT'])
        check(list(files_of(out)) == ['GAME-sheet.png'] and fetch_links(page, 'GAME.DAT', before) == files_of(out),
              "the sheet is pxgconv's")

        replace = os.path.join(work, 'replace')
        os.makedirs(replace)
        shutil.copy(os.path.join(inputs, 'GAME.DAT'), replace)
        write_png_rgba(os.path.join(replace, 'GAME-03.png'), 5, 30, lambda x, y: (255, 255, 85, 255) if x == y % 5 else (0, 0, 170, 255))
        native(pxgconv, replace, ['-q', '--replace', 'GAME.DAT', 'GAME-03.png'])
        before = len(page.evaluate(CARDS)[names.index('GAME.DAT')]['links'])
        page.set_files('#replace-%d' % (names.index('GAME.DAT') + 1), [os.path.join(replace, 'GAME-03.png')])
        page.evaluate('''Array.from(document.querySelectorAll('.card button'))
                           .find((b) => b.textContent === 'Put them back').click()''')
        page.wait_for('''Array.from(document.querySelectorAll('.card')).find((c) => c.getAttribute('aria-label') === 'GAME.DAT')
                           .querySelectorAll('a[download]').length > %d''' % before)
        got = fetch_links(page, 'GAME.DAT', before)
        check(got == {'GAME.DAT': read(os.path.join(replace, 'GAME.DAT'))}, 'the bank with a picture put back is pxgconv\'s')
        check(read(os.path.join(replace, 'GAME.DAT')) != read(os.path.join(inputs, 'GAME.DAT')), 'the picture put back changed the bank')

        # Files dropped on the page (Chromium's protocol can drop files; Firefox's cannot).
        if kind is Chromium:
            write_pxg(os.path.join(work, 'dropped.pxg'), 12, 5, lambda x, y: (x * y) % 16)
            page.evaluate("(() => { document.getElementById('status').textContent = ''; })()")
            page.drop_files('#drop', [os.path.join(work, 'dropped.pxg')])
            page.wait_for("document.getElementById('status').textContent.startsWith('Opened')")
            out = os.path.join(work, 'dropped')
            os.makedirs(out)
            native(pxgconv, work, ['-q', '-t', 'png', '-d', out, 'dropped.pxg'])
            check(fetch_links(page, 'dropped.pxg') == files_of(out), "a dropped file is offered as pxgconv's PNG")

        # A folder's files, through the folder picker.
        if kind is Chromium:
            folder = os.path.join(work, 'FOLDER')
            os.makedirs(folder)
            write_pxg(os.path.join(folder, 'A.PXG'), 3, 3, lambda x, y: x + y)
            write_pxg(os.path.join(folder, 'B.PXG'), 4, 2, lambda x, y: 15 - x)
            page.evaluate("(() => { document.getElementById('status').textContent = ''; })()")
            page.set_files('#folder', [folder])
            page.wait_for("document.getElementById('status').textContent.startsWith('Opened')")
            out = os.path.join(work, 'folder-out')
            os.makedirs(out)
            native(pxgconv, folder, ['-q', '-t', 'png', '-d', out, 'A.PXG', 'B.PXG'])
            got = {**fetch_links(page, 'A.PXG'), **fetch_links(page, 'B.PXG')}
            check(got == files_of(out), "a folder's files are offered as pxgconv's PNG files: %s" % sorted(got))

        # A refused file is said once, and left out of conversions.
        refused = {card['name']: card for card in page.evaluate(CARDS)}['ARROW.ICN']
        check(len(refused['messages']) == 1 and refused['links'] == [],
              'ARROW.ICN keeps its one refusal and no output: %s' % refused)

        # 4. Labels for every control, and no request but for the page's own files.
        unlabelled = page.evaluate('''Array.from(document.querySelectorAll('input, select'))
          .filter((e) => !e.labels || e.labels.length === 0).map((e) => e.id)''')
        check(unlabelled == [], 'every control has a label: %s' % unlabelled)
        # The keyboard's order is the page's order: no element jumps the queue.
        jumping = page.evaluate("Array.from(document.querySelectorAll('[tabindex]')).filter((e) => e.tabIndex > 0).length")
        check(jumping == 0, '%d elements have a tabindex above 0' % jumping)
        first = page.evaluate("Array.from(document.querySelectorAll('input, select, button, a[href]'))[0].id")
        check(first == 'files', 'the first control in the keyboard order is the file picker: %s' % first)
        own = {'/index.html', '/tavrel.css', '/tavrel.js', '/tavrel-core.js', '/tavrel-core.wasm', '/favicon.ico'}
        check(set(site.requests) <= own, 'the page asked only for its own files: %s' % sorted(set(site.requests)))
        foreign = page.evaluate('''performance.getEntriesByType('resource').map((e) => e.name)
          .filter((n) => !n.startsWith(location.origin) && !n.startsWith('blob:'))''')
        check(foreign == [], 'the page fetched nothing from elsewhere: %s' % foreign)

        if screenshot:
            page.evaluate("(() => { document.getElementById('zoom').value = '3';"
                          " document.getElementById('zoom').dispatchEvent(new Event('change')); })()")
            page.screenshot(screenshot)



if __name__ == '__main__':
    sys.exit(main())
