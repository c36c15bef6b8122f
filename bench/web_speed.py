"""The web page's speed against the native pxgconv, measured in one run: a 4096 x 4096
photo-like BMP converted to PXG (the window's nearest-colour rule) ROUNDS times each way,
alternating. In the page (headless Chromium, the page's own tavrel-core.js): the BMP's
bytes given to the converter's file system (uncopied, as the page gives it a file), the
conversion, the PXG read back out. Natively: the whole pxgconv process with
TAVREL_CORES=1 (one core, as the page has), writing to a temporary folder. Prints the
medians and their ratio, and checks that both wrote the same bytes.

    python3 bench/web_speed.py [ROUNDS]    (after bash tools/build.sh and bash tools/build-web.sh)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
from browsers import Chromium, Site  # noqa: E402

PAGE_ROUND = '''(async () => {
  if (!window.benchCore) {
    window.benchCore = await TavrelCore();
    window.benchBytes = new Uint8Array(await (await fetch('big.bmp')).arrayBuffer());
    window.benchRound = 0;
  }
  const M = window.benchCore;
  const run = (args) => {
    const words = ['pxgconv', ...args];
    const at = words.map((w) => { const n = M.lengthBytesUTF8(w) + 1; const p = M._malloc(n); M.stringToUTF8(w, p, n); return p; });
    const argv = M._malloc(4 * (words.length + 1));
    at.forEach((p, i) => { M.HEAPU32[(argv >> 2) + i] = p; });
    M.HEAPU32[(argv >> 2) + words.length] = 0;
    const code = M._tavrel_pxgconv(words.length, argv);
    at.forEach((p) => M._free(p)); M._free(argv);
    return code;
  };
  const name = '/out' + (++window.benchRound) + '.pxg';
  const start = performance.now();
  M.FS.writeFile('/big.bmp', window.benchBytes, { canOwn: true });  // as the page writes a file opened
  const code = run(['-q', '/big.bmp', name]);
  const out = M.FS.readFile(name);
  const ms = performance.now() - start;
  M.FS.unlink(name);
  M.FS.unlink('/big.bmp');
  if (code !== 0) throw new Error('pxgconv exited ' + code + ': ' + M.UTF8ToString(M._tavrel_errors()));
  window.benchLast = out;
  return ms;
})()'''

LAST_BYTES = '''(() => {
  const bytes = window.benchLast; let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  return btoa(text);
})()'''


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    pxgconv = os.path.join(ROOT, 'build', 'cli', 'pxgconv')
    site = os.path.join(ROOT, 'build-web', 'site')
    work = tempfile.mkdtemp(prefix='tavrel-web-speed-')
    try:
        served = os.path.join(work, 'site')
        shutil.copytree(site, served)
        subprocess.run([os.path.join(ROOT, 'build', 'bench', 'make_bench_picture'), 'photo', '4096', '4096',
                        os.path.join(served, 'big.bmp')], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, TAVREL_CORES='1')
        page_ms, native_ms = [], []
        with Site(served) as server, Chromium() as browser:
            page = browser.open(server.url + '/index.html')
            page.evaluate(PAGE_ROUND)  # a first round, not counted: the module compiled, the file fetched
            for i in range(rounds):
                page_ms.append(page.evaluate(PAGE_ROUND))
                output = os.path.join(work, 'native%d.pxg' % i)
                start = time.perf_counter()
                subprocess.run([pxgconv, '-q', os.path.join(served, 'big.bmp'), output], env=env, check=True)
                native_ms.append(1000 * (time.perf_counter() - start))
            import base64
            same = base64.b64decode(page.evaluate(LAST_BYTES)) == open(output, 'rb').read()
        page_median, native_median = statistics.median(page_ms), statistics.median(native_ms)
        print('4096 x 4096 BMP to PXG, medians of %d rounds' % rounds)
        print('  page (Chromium %s): %.1f ms   [%s]' % (browser_version(), page_median, ' '.join('%.0f' % t for t in page_ms)))
        print('  native pxgconv, one core: %.1f ms   [%s]' % (native_median, ' '.join('%.0f' % t for t in native_ms)))
        print('  ratio page / native: %.2f' % (page_median / native_median))
        print('  same bytes: %s' % ('yes' if same else 'NO'))
        return 0 if same else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def browser_version():
    done = subprocess.run(['chromium', '--version'], capture_output=True, text=True)
    words = done.stdout.split()
    return words[1] if len(words) > 1 else '?'


if __name__ == '__main__':
    sys.exit(main())
