"""Small clients of the browsers' own remote protocols, for the web page's tests: a
headless Chromium (its DevTools protocol) or Firefox (WebDriver BiDi) of the machine's
(Debian's packages; nothing is downloaded), each with a profile of its own, one page,
commands sent and answered over the protocol's WebSocket (RFC 6455, text frames), and
the page served from the loopback address. Both pages answer the same calls:

    with Chromium() as browser, Site(folder) as site:      # or Firefox()
        page = browser.open(site.url + '/index.html')
        page.evaluate('1 + 1')               # 2
        page.set_files('input[type=file]', [path, ...])
        page.screenshot(path)
"""
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.request


class Site:
    """`folder` served at http://127.0.0.1:PORT (a free port), quietly, on a thread."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.url = 'http://127.0.0.1:%d' % self.server.server_address[1]
        self.requests = []
        self.server.requests = self.requests

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *_):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.js': 'text/javascript'}

    def log_message(self, *_):
        self.server.requests.append(self.path)


class WebSocket:
    def __init__(self, url):
        assert url.startswith('ws://')
        host_port, _, path = url[5:].partition('/')
        host, _, port = host_port.partition(':')
        self.sock = socket.create_connection((host, int(port)), timeout=120)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(('GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                           'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
                           % (path, host_port, key)).encode())
        response = b''
        while b'\r\n\r\n' not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError('the browser closed the connection during the handshake')
            response += chunk
        head, _, self.pending = response.partition(b'\r\n\r\n')
        if b' 101 ' not in head.split(b'\r\n')[0]:
            raise ConnectionError('no WebSocket: ' + head.decode(errors='replace'))

    def _read(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError('the browser closed the connection')
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        if len(payload) < 126:
            header = struct.pack('!BB', 0x81, 0x80 | len(payload))
        elif len(payload) < 65536:
            header = struct.pack('!BBH', 0x81, 0x80 | 126, len(payload))
        else:
            header = struct.pack('!BBQ', 0x81, 0x80 | 127, len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def receive(self):
        message = b''
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack('!H', self._read(2))[0]
            elif length == 127:
                length = struct.unpack('!Q', self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError('the browser closed the WebSocket')
            if opcode in (0x9, 0xA):  # ping, pong: not part of a message
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def command(self, number, method, params):
        """Sends command `number` (both protocols' form of a command) and returns its answer;
        the events that come first are passed over."""
        self.send(json.dumps({'id': number, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.receive())
            if message.get('id') == number:
                return message

    def close(self):
        self.sock.close()


class ChromiumPage:
    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        message = self.ws.command(self.next_id, method, params)
        if 'error' in message:
            raise RuntimeError('%s: %s' % (method, message['error']))
        return message['result']

    def evaluate(self, expression):
        """The value of `expression` (a promise is awaited), or a RuntimeError."""
        result = self.call('Runtime.evaluate', expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise RuntimeError(details.get('exception', {}).get('description') or details.get('text'))
        return result['result'].get('value')

    def wait_for(self, expression, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError('the page never had: ' + expression)

    def set_files(self, selector, paths):
        root = self.call('DOM.getDocument', depth=0)['root']['nodeId']
        node = self.call('DOM.querySelector', nodeId=root, selector=selector)['nodeId']
        if not node:
            raise RuntimeError('no element ' + selector)
        self.call('DOM.setFileInputFiles', nodeId=node, files=[os.path.abspath(p) for p in paths])

    def drop_files(self, selector, paths):
        """Drags files from outside the page and drops them on the element's middle."""
        x, y = self.evaluate('(() => { const e = document.querySelector(%s); e.scrollIntoView(); '
                             'const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()'
                             % json.dumps(selector))
        data = {'items': [], 'files': [os.path.abspath(p) for p in paths], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.call('Input.dispatchDragEvent', type=kind, x=x, y=y, data=data)

    def screenshot(self, path):
        write_base64(path, self.call('Page.captureScreenshot', format='png', captureBeyondViewport=True)['data'])


def write_base64(path, data):
    with open(path, 'wb') as f:
        f.write(base64.b64decode(data))


class Installed:
    """A browser of the machine's, found by its program names, with a new profile."""

    def __init__(self, programs, package, width, height):
        self.binary = next((shutil.which(p) for p in programs if shutil.which(p)), None)
        if self.binary is None:
            raise FileNotFoundError('%s is not installed (Debian package %s)' % (programs[0], package))
        self.profile = tempfile.mkdtemp(prefix='tavrel-%s-' % programs[0])
        self.size = (width, height)
        self.process = None

    def __exit__(self, *_):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


class Chromium(Installed):
    name = 'Chromium'

    def __init__(self, width=1200, height=900):
        super().__init__(['chromium', 'chromium-browser'], 'chromium', width, height)

    def __enter__(self):
        self.process = subprocess.Popen(
            [self.binary, '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
             '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--disable-extensions', '--remote-debugging-address=127.0.0.1',
             '--remote-debugging-port=0', '--user-data-dir=' + self.profile,
             '--window-size=%d,%d' % self.size, 'about:blank'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().count('\n') >= 1):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError('chromium did not start its DevTools server')
            time.sleep(0.05)
        self.port = int(open(port_file).read().split('\n')[0])
        return self

    def open(self, url):
        with urllib.request.urlopen('http://127.0.0.1:%d/json/list' % self.port, timeout=30) as response:
            targets = [t for t in json.load(response) if t['type'] == 'page']
        page = ChromiumPage(targets[0]['webSocketDebuggerUrl'])
        page.call('Page.enable')
        page.call('Page.navigate', url=url)
        page.wait_for('document.readyState === "complete"')
        return page


class FirefoxPage:
    """A page of Firefox through WebDriver BiDi, answering as ChromiumPage does."""

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0
        self.call('session.new', capabilities={})
        self.context = self.call('browsingContext.getTree')['contexts'][0]['context']

    def call(self, method, **params):
        self.next_id += 1
        message = self.ws.command(self.next_id, method, params)
        if message.get('type') == 'error':
            raise RuntimeError('%s: %s: %s' % (method, message.get('error'), message.get('message')))
        return message['result']

    def _run(self, expression):
        return self.call('script.evaluate', expression=expression, target={'context': self.context},
                         awaitPromise=True, resultOwnership='none')

    def evaluate(self, expression):
        # An expression, not statements (as for ChromiumPage); its value crosses as JSON
        # text, BiDi's own form of values being richer than needed.
        result = self._run('(async () => { const v = await (%s); return v === undefined ? "null" : '
                           'JSON.stringify(v); })()' % expression)
        if result['type'] == 'exception':
            raise RuntimeError(result['exceptionDetails'].get('text'))
        return json.loads(result['result']['value'])

    wait_for = ChromiumPage.wait_for

    def set_files(self, selector, paths):
        result = self._run('document.querySelector(%s)' % json.dumps(selector))
        if result['type'] != 'success' or result['result'].get('type') != 'node':
            raise RuntimeError('no element ' + selector)
        self.call('input.setFiles', context=self.context, element={'sharedId': result['result']['sharedId']},
                  files=[os.path.abspath(p) for p in paths])

    def screenshot(self, path):
        write_base64(path, self.call('browsingContext.captureScreenshot', context=self.context, origin='document')['data'])


class Firefox(Installed):
    name = 'Firefox'

    def __init__(self, width=1200, height=900):
        super().__init__(['firefox-esr', 'firefox'], 'firefox-esr', width, height)
        # No requests of Firefox's own (updates, settings, telemetry) during the test.
        with open(os.path.join(self.profile, 'user.js'), 'w') as f:
            for name, value in [('app.update.enabled', 'false'), ('services.settings.server', '"http://127.0.0.1:9/"'),
                                ('network.connectivity-service.enabled', 'false'),
                                ('datareporting.policy.dataSubmissionEnabled', 'false'),
                                ('toolkit.telemetry.enabled', 'false'), ('browser.shell.checkDefaultBrowser', 'false')]:
                f.write('user_pref("%s", %s);\n' % (name, value))
        self.log = os.path.join(self.profile, 'firefox.log')

    def __enter__(self):
        with socket.socket() as probe:
            probe.bind(('127.0.0.1', 0))
            self.port = probe.getsockname()[1]
        self.process = subprocess.Popen(
            [self.binary, '--headless', '--no-remote', '--profile', self.profile,
             '--remote-debugging-port=%d' % self.port, '--width=%d' % self.size[0], '--height=%d' % self.size[1],
             'about:blank'],
            stdout=open(self.log, 'w'), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while 'WebDriver BiDi listening' not in open(self.log).read():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError('firefox did not start WebDriver BiDi: ' + open(self.log).read()[-500:])
            time.sleep(0.05)
        return self

    def open(self, url):
        page = FirefoxPage(WebSocket('ws://127.0.0.1:%d/session' % self.port))
        page.call('browsingContext.navigate', context=page.context, url=url, wait='complete')
        return page
