"""GIMP's PXG plug-in, tested in GIMP itself: a private GIMP (its own profile, the plug-in
from the build) runs in batch mode, opens and exports the files of a table of cases, and
the bytes it writes are compared with pxgconv's for the same input and options; banks
open as layers (names, order, sizes, pixels), damaged and foreign files are refused with
pxgconv's message.

    gimp_plugin_test.py PLUG_IN_FOLDER PXGCONV [--quick]

--quick runs only the first cases of each kind (a package's plug-in, checked once more).
Exits 77 (a skip) when GIMP is not installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from pxg_fixtures import photo_colour as colour, write_bmp24, write_png_rgba, write_pxg  # noqa: E402

GIMP = 'gimp-console-2.10'
QUICK = False
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL: ' + what)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def sprite(x, y):
    """A sprite's pixels: colours everywhere, opacity from 0 to 255 across it."""
    r, g, b = colour(x, y)
    return (r, g, b, (0, 100, 127, 128, 200, 255)[(x + y) % 6])


def scheme(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def main():
    plug_ins, pxgconv = sys.argv[1], os.path.abspath(sys.argv[2])
    global QUICK
    QUICK = '--quick' in sys.argv[3:]
    if shutil.which(GIMP) is None:
        print('gimp_plugin_test: skipped: ' + GIMP + ' is not installed (Debian package gimp)')
        return 77
    work = tempfile.mkdtemp(prefix='tavrel-gimp-')
    try:
        return run(work, os.path.abspath(plug_ins), pxgconv)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(work, plug_ins, pxgconv):
    def path(name):
        return os.path.join(work, name)

    def pxgconv_run(*args):
        done = subprocess.run([pxgconv, '-q', *args], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    # The results each batch command writes: one line of words per case.
    results = path('results.txt')
    commands = ['(define results (open-output-file %s))' % scheme(results),
                '(define (say . words) (for-each (lambda (w) (display w results) (display " " results)) words)'
                ' (newline results))']

    def gimp_case(name, body):
        commands.append('(catch (say %s "refused") (begin %s (say %s "done")))' % (scheme(name), body, scheme(name)))

    def open_and_save(name, source, loader, output, dither=0, mask=0, mask_name=''):
        gimp_case(name, '(let* ((image (car (%s 1 %s %s))) (layer (car (gimp-image-get-active-drawable image))))'
                        ' (file-pxg-save 1 image layer %s %s %d %d %s) (gimp-image-delete image))'
                  % (loader, scheme(source), scheme(source), scheme(output), scheme(output), dither, mask,
                     scheme(mask_name)))

    expectations = []  # (case, check) run after GIMP

    # 1. PXG pictures of edge sizes open and export to the same bytes, as pxgconv's.
    for width, height in [(1, 1), (9, 7)] if QUICK else [(1, 1), (7, 3), (8, 2), (9, 7), (17, 5), (640, 480)]:
        name = 'p%dx%d' % (width, height)
        write_pxg(path(name + '.pxg'), width, height, lambda x, y: (x * 5 + y * 3 + x // 7) % 16)
        pxgconv_run(path(name + '.pxg'), path(name + '-pxgconv.pxg'))
        open_and_save(name, path(name + '.pxg'), 'file-pxg-load', path(name + '-gimp.pxg'))
        expectations.append((name, lambda n=name: [
            (read(path(n + '-gimp.pxg')) == read(path(n + '.pxg')), 'the picture exported is the one opened'),
            (read(path(n + '-gimp.pxg')) == read(path(n + '-pxgconv.pxg')), "the export is pxgconv's")]))

    # 1b. The spare word after the planes (what GetImage left there) comes back with the
    # unedited picture, as pxgconv gives it back.
    write_pxg(path('spare.pxg'), 13, 5, lambda x, y: (x * 3 + y) % 16)
    with open(path('spare.pxg'), 'r+b') as f:
        f.seek(-2, os.SEEK_END)
        f.write(b'\x34\x92')
    open_and_save('spare', path('spare.pxg'), 'file-pxg-load', path('spare-gimp.pxg'))
    expectations.append(('spare', lambda: [
        (read(path('spare-gimp.pxg')) == read(path('spare.pxg')), 'the spare word comes back with the picture')]))

    # 2. Other pictures reduced to the 16 colours as pxgconv reduces them, nearest and dithered.
    write_bmp24(path('photo.bmp'), 97, 41, colour)
    write_png_rgba(path('sprite.png'), 33, 19, sprite)
    for source, loader in [('photo.bmp', 'file-bmp-load')] + ([] if QUICK else [('sprite.png', 'file-png-load')]):
        for dither, option in [(0, []), (1, ['--dither=fs'])]:
            name = '%s-dither%d' % (source, dither)
            pxgconv_run(*option, path(source), path(name + '-pxgconv.pxg'))
            open_and_save(name, path(source), loader, path(name + '-gimp.pxg'), dither=dither)
            expectations.append((name, lambda n=name: [
                (read(path(n + '-gimp.pxg')) == read(path(n + '-pxgconv.pxg')), "the export is pxgconv's")]))

    # 3. Masks beside the picture, as --write-mask writes them: named in the extension's case,
    # or as given.
    mask_cases = [('mask-beside', 'SPRITE.ICN', 'SPRITE.MSK', '', []),
                  ('mask-lower', 'sprite.icn', 'sprite.msk', '', []),
                  ('mask-named', 'sprite.pxg', 'other-mask.pxg', 'other-mask.pxg', []),
                  ('mask-dithered', 'fs.pxg', 'fs.msk', '', ['--dither=fs'])]
    for name, output, mask, given, option in mask_cases[:1] if QUICK else mask_cases:
        os.makedirs(path(name))
        reference = os.path.join(path(name), 'ref')
        pxgconv_run(*option, '--write-mask=' + reference + '.msk', path('sprite.png'), reference + '.pxg')
        open_and_save(name, path('sprite.png'), 'file-png-load', os.path.join(path(name), output),
                      dither=1 if option else 0, mask=1,
                      mask_name=os.path.join(path(name), given) if given else '')
        expectations.append((name, lambda n=name, o=output, m=mask: [
            (read(os.path.join(path(n), o)) == read(os.path.join(path(n), 'ref.pxg')), "the picture is pxgconv's"),
            (read(os.path.join(path(n), m)) == read(os.path.join(path(n), 'ref.msk')), "the mask is pxgconv's"),
            (sorted(os.listdir(path(n))) == sorted(['ref.pxg', 'ref.msk', o, m]), 'only the two files are written')]))

    # A mask that would take the picture's own name is refused, and nothing is written.
    os.makedirs(path('mask-clash'))
    open_and_save('mask-clash', path('sprite.png'), 'file-png-load', os.path.join(path('mask-clash'), 'S.MSK'), mask=1)
    expectations.append(('mask-clash', lambda: [(os.listdir(path('mask-clash')) == [], 'nothing is written')]))

    # 4. A bank: a header, then five pictures of three sizes; they open as layers in order, each
    # named as --extract names its file, in an image as large as the largest.
    sizes = [(16, 8), (16, 8), (5, 30), (24, 12), (16, 8)]
    bank = bytearray(b'TAVREL TEST BANK\r\n\x1a'.ljust(32, b'\0'))
    for i, (width, height) in enumerate(sizes):
        write_pxg(path('bank%d.pxg' % i), width, height, lambda x, y, i=i: (x + y * 2 + i * 5) % 16)
        bank += read(path('bank%d.pxg' % i))
    with open(path('GAME.DAT'), 'wb') as f:
        f.write(bank)
    code, listing = pxgconv_run('--list', path('GAME.DAT'))
    check(code == 0, 'pxgconv finds the test bank')
    os.makedirs(path('layers'))
    gimp_case('bank', '(let* ((image (car (file-pxg-load 1 %s %s))) (layers (vector->list (cadr (gimp-image-get-layers'
                      ' image)))))  (say "bank-size" (car (gimp-image-width image)) (car (gimp-image-height image))'
                      ' (length layers)) (for-each (lambda (layer) (file-pxg-save 1 image layer (string-append %s'
                      ' (car (gimp-item-get-name layer)) ".pxg") "" 0 0 "")) layers) (gimp-image-delete image))'
              % (scheme(path('GAME.DAT')), scheme(path('GAME.DAT')), scheme(path('layers') + '/')))
    expectations.append(('bank', lambda: [
        (sorted(os.listdir(path('layers'))) == ['GAME-%02d.pxg' % (i + 1) for i in range(len(sizes))],
         'the layers are named GAME-01 to GAME-05: %s' % sorted(os.listdir(path('layers'))))] + [
        (os.path.exists(path('layers/GAME-%02d.pxg' % (i + 1))) and
         read(path('layers/GAME-%02d.pxg' % (i + 1))) == read(path('bank%d.pxg' % i)),
         'layer %d is picture %d' % (i + 1, i + 1)) for i in range(len(sizes))]))
    # The order from the top, then (below) the image's size and the layer count.
    gimp_case('bank-order', '(let* ((image (car (file-pxg-load 1 %s %s)))) (for-each (lambda (layer) (say "layer"'
                            ' (car (gimp-item-get-name layer)) (car (gimp-drawable-width layer)) (car'
                            ' (gimp-drawable-height layer)))) (vector->list (cadr (gimp-image-get-layers image))))'
                            ' (say "active" (car (gimp-item-get-name (car (gimp-image-get-active-layer image)))))'
                            ' (gimp-image-delete image))' % (scheme(path('GAME.DAT')), scheme(path('GAME.DAT'))))

    # 5. Refusals, with pxgconv's words: a damaged picture, a Windows icon named as a RIP
    # icon, a dump of a 256-colour screen; and a bank of more pictures than layers are made.
    write_pxg(path('cut.pxg'), 20, 10, lambda x, y: 3)
    with open(path('cut.pxg'), 'r+b') as f:
        f.truncate(os.path.getsize(path('cut.pxg')) - 1)
    icon = struct.pack('<HHHBBBBHHII', 0, 1, 1, 32, 32, 0, 0, 1, 4, 744, 22) + bytes(range(256)) * 3
    with open(path('ARROW.ICN'), 'wb') as f:
        f.write(icon[:766])
    with open(path('vga.pxg'), 'wb') as f:
        f.write(struct.pack('<HH', 319, 199) + bytes(320 * 200) + b'\0\0')
    refusals = []
    for name in ['cut.pxg', 'ARROW.ICN', 'vga.pxg']:
        code, message = pxgconv_run('--list', path(name))
        check(code != 0, 'pxgconv refuses ' + name)
        # pxgconv names the file as it was given; GIMP is given the whole path.
        refusals.append(message.strip().replace('pxgconv: ' + path(name), name))
        gimp_case('refuse-' + name, '(gimp-image-delete (car (file-pxg-load 1 %s %s)))'
                  % (scheme(path(name)), scheme(path(name))))

    with open(path('MANY.DAT'), 'wb') as f:
        for i in range(5000):
            f.write(struct.pack('<HH', 15, 7) + bytes((i * 131 + j * 17) % 251 for j in range(64)) + b'\0\0')
    code, listing = pxgconv_run('--list', path('MANY.DAT'))
    check(code == 0 and '5000 pictures' in listing, 'pxgconv finds 5000 pictures in MANY.DAT: ' + listing[:200])
    gimp_case('refuse-many', '(gimp-image-delete (car (file-pxg-load 1 %s %s)))'
              % (scheme(path('MANY.DAT')), scheme(path('MANY.DAT'))))

    commands.append('(close-output-port results)')
    # One command: definitions last only for the command that makes them.
    commands = ['(begin ' + ' '.join(commands) + ')', '(gimp-quit 0)']
    profile = path('profile')
    with open(path('gimprc'), 'w') as f:
        f.write('(plug-in-path "%s:${gimp_plug_in_dir}/plug-ins")\n' % plug_ins)
    batch = [GIMP, '--no-interface', '--no-data', '--no-fonts', '--gimprc=' + path('gimprc'),
             '--batch-interpreter=plug-in-script-fu-eval']
    for command in commands:
        batch += ['-b', command]
    # GIMP's profile and caches (babl's, GEGL's) of its own, whoever runs the test.
    env = dict(os.environ, GIMP2_DIRECTORY=profile, XDG_CACHE_HOME=path('cache'), LANG='C.UTF-8', LC_ALL='C.UTF-8')
    env.pop('DISPLAY', None)
    done = subprocess.run(batch, env=env, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    said = {}
    with open(results) as f:
        for line in f:
            words = line.split()
            said.setdefault(words[0], []).append(words[1:])
    check(done.returncode == 0, 'GIMP ran the batch (exit %d): %s' % (done.returncode, done.stderr[-2000:]))

    for name, checks in expectations:
        expected_refusal = name == 'mask-clash'
        outcome = said.get(name, [['nothing']])[0]
        check(outcome == (['refused'] if expected_refusal else ['done']), '%s: GIMP said %s' % (name, outcome))
        for ok, what in checks():
            check(ok, '%s: %s' % (name, what))
    check(said.get('bank-size') == [['24', '30', '5']], 'the bank is a 24 x 30 image of 5 layers: %s'
          % said.get('bank-size'))
    check(said.get('layer') == [['GAME-%02d' % (i + 1), str(w), str(h)] for i, (w, h) in enumerate(sizes)],
          'the layers from the top are the pictures in order: %s' % said.get('layer'))
    check(said.get('active') == [['GAME-01']], 'the first picture is the active layer: %s' % said.get('active'))
    check("S.MSK: the picture and its mask would both be S.MSK" in done.stderr, 'the clash is explained')
    for name, message in zip(['cut.pxg', 'ARROW.ICN', 'vga.pxg'], refusals):
        check(said.get('refuse-' + name) == [['refused']], '%s is refused: %s' % (name, said.get('refuse-' + name)))
        words = message.replace(name + ': ', '', 1).replace(path(name), name)
        check(words in done.stderr.replace(path(name), name),
              '%s: GIMP says what pxgconv says (%r): %s' % (name, words, done.stderr[-1500:]))

    check(said.get('refuse-many') == [['refused']], 'MANY.DAT is refused: %s' % said.get('refuse-many'))
    check('MANY.DAT: holds 5000 pictures, more than the 4096 layers this plug-in makes' in done.stderr,
          'the bank too large is explained')

    if failures:
        print('%d checks failed' % len(failures))
        return 1
    print('gimp_plugin_test: every case passed (%d GIMP cases)' % len(said))
    return 0


if __name__ == '__main__':
    sys.exit(main())
