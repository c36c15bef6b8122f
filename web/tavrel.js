// The page: files a person opens are written into the converter's memory file system and
// given to pxgconv's own command line (tavrel-core.js, compiled from the same code as
// pxgconv); what it writes is offered as links, what it says is shown as it says it.
// Nothing is sent anywhere.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  let core = null;
  let nextCard = 0;
  let nextRun = 0;
  const cards = [];
  const status = (text) => { $('status').textContent = text; };

  // ---- The converter ----

  // Runs pxgconv in folder `cwd` on `args`: its exit status, standard output and error.
  function pxgconv(cwd, args) {
    core.FS.chdir(cwd);
    const words = ['pxgconv', ...args];
    const pointers = words.map((word) => {
      const size = core.lengthBytesUTF8(word) + 1;
      const at = core._malloc(size);
      core.stringToUTF8(word, at, size);
      return at;
    });
    const argv = core._malloc(4 * (words.length + 1));
    pointers.forEach((at, i) => { core.HEAPU32[(argv >> 2) + i] = at; });
    core.HEAPU32[(argv >> 2) + words.length] = 0;
    let code;
    try {
      code = core._tavrel_pxgconv(words.length, argv);
    } finally {
      pointers.forEach((at) => core._free(at));
      core._free(argv);
    }
    // The converter's memory, for a person (and a test) to see what a file cost.
    document.body.dataset.converterMemory = String(core.HEAPU8.length);
    return { code, out: core.UTF8ToString(core._tavrel_output()), err: core.UTF8ToString(core._tavrel_errors()) };
  }

  // The mask beside a picture named `name`: pxgconv's rule (its extension MSK, in the
  // picture extension's letter case).
  function maskNameFor(name) {
    const size = core.lengthBytesUTF8(name) + 1;
    const at = core._malloc(size);
    try {
      core.stringToUTF8(name, at, size);
      return core.UTF8ToString(core._tavrel_mask_name(at));
    } finally {
      core._free(at);
    }
  }

  function makeFolder(path) {
    let at = '';
    for (const part of path.split('/').filter(Boolean)) {
      at += '/' + part;
      if (!core.FS.analyzePath(at).exists) core.FS.mkdir(at);
    }
    return path;
  }

  // A new empty folder for one run's outputs.
  function outputFolder() { return makeFolder('/out/' + (++nextRun)); }

  // The files in `folder`, sorted by name, each {name, bytes}.
  function filesIn(folder) {
    return core.FS.readdir(folder).filter((name) => name !== '.' && name !== '..').sort()
      .map((name) => ({ name, bytes: core.FS.readFile(folder + '/' + name) }));
  }

  // The name without its extension (the last dot; a leading dot starts none), as pxgconv.
  function stem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // ---- What is offered ----

  function link(name, bytes, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    a.download = name;
    a.textContent = name;
    return a;
  }

  // One download of many files: a ZIP archive, stored (the pictures are compressed already
  // or tiny), dated 1980-01-01 so that the same files make the same archive.
  const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }
  function zip(files) {
    const encoder = new TextEncoder();
    const parts = [];
    const central = [];
    let offset = 0;
    for (const file of files) {
      const name = encoder.encode(file.name);
      const crc = crc32(file.bytes);
      const local = new DataView(new ArrayBuffer(30));
      [[0, 0x04034b50, 4], [4, 20, 2], [6, 0x0800, 2], [8, 0, 2], [10, 0, 2], [12, 0x21, 2], [14, crc, 4],
        [18, file.bytes.length, 4], [22, file.bytes.length, 4], [26, name.length, 2], [28, 0, 2]]
        .forEach(([at, value, size]) => (size === 4 ? local.setUint32(at, value, true) : local.setUint16(at, value, true)));
      const entry = new DataView(new ArrayBuffer(46));
      [[0, 0x02014b50, 4], [4, 20, 2], [6, 20, 2], [8, 0x0800, 2], [10, 0, 2], [12, 0, 2], [14, 0x21, 2], [16, crc, 4],
        [20, file.bytes.length, 4], [24, file.bytes.length, 4], [28, name.length, 2], [30, 0, 2], [32, 0, 2],
        [34, 0, 2], [36, 0, 2], [38, 0, 4], [42, offset, 4]]
        .forEach(([at, value, size]) => (size === 4 ? entry.setUint32(at, value, true) : entry.setUint16(at, value, true)));
      parts.push(new Uint8Array(local.buffer), name, file.bytes);
      central.push(new Uint8Array(entry.buffer), name);
      offset += 30 + name.length + file.bytes.length;
    }
    const centralSize = central.reduce((sum, part) => sum + part.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    [[0, 0x06054b50, 4], [8, files.length, 2], [10, files.length, 2], [12, centralSize, 4], [16, offset, 4]]
      .forEach(([at, value, size]) => (size === 4 ? end.setUint32(at, value, true) : end.setUint16(at, value, true)));
    return new Blob([...parts, ...central, new Uint8Array(end.buffer)], { type: 'application/zip' });
  }

  function kindOf(bytes) {
    if (bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4D) return 'BMP file';
    if (bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4E && bytes[3] === 0x47) return 'PNG file';
    return 'PXG picture';
  }

  function zoomPicture(img) {
    // Whole screen pixels: `zoom` device pixels for each picture pixel.
    const zoom = Number($('zoom').value) / (window.devicePixelRatio || 1);
    img.style.width = img.naturalWidth * zoom + 'px';
    img.style.height = img.naturalHeight * zoom + 'px';
  }

  // Shows the PNG files among `files` as pictures, each with its size.
  function showPictures(card, files, kind) {
    for (const file of files.filter((f) => f.name.toLowerCase().endsWith('.png'))) {
      const figure = document.createElement('figure');
      const img = document.createElement('img');
      const caption = document.createElement('figcaption');
      img.alt = file.name;
      img.onload = () => {
        zoomPicture(img);
        caption.textContent = `${file.name}: ${img.naturalWidth} x ${img.naturalHeight} pixels` + (kind ? `, ${kind}` : '');
      };
      img.src = URL.createObjectURL(new Blob([file.bytes], { type: 'image/png' }));
      figure.append(img, caption);
      card.pictures.append(figure);
    }
  }

  // Offers `files` in the card's list of outputs (and, for several, all in one download).
  function offer(card, files, heading) {
    if (files.length === 0) return;
    const group = document.createElement('div');
    const title = document.createElement('p');
    title.textContent = heading;
    const list = document.createElement('ul');
    for (const file of files) {
      const item = document.createElement('li');
      item.append(link(file.name, file.bytes, file.name.toLowerCase().endsWith('.png') ? 'image/png' : undefined));
      list.append(item);
    }
    group.append(title, list);
    if (files.length > 1) {
      const all = document.createElement('a');
      all.href = URL.createObjectURL(zip(files));
      all.download = stem(card.name) + '.zip';
      all.textContent = `All ${files.length} in one download (${all.download})`;
      all.className = 'all';
      group.append(all);
    }
    card.outputs.append(group);
  }

  function say(card, text) {
    if (!text) return;
    const pre = document.createElement('pre');
    pre.className = 'messages';
    pre.textContent = text;
    card.messages.append(pre);
  }

  // ---- Files ----

  function addCard(name, bytes) {
    // Files go into one folder (so that NAME.MSK lies beside NAME for --masks), a second
    // file of a name already taken into a folder of its own.
    let folder = '/in';
    for (let n = 2; core.FS.analyzePath(folder + '/' + name).exists; n++) folder = '/in' + n;
    makeFolder(folder);
    // The file system keeps the bytes as they are, uncopied (pxgconv never writes into a
    // file it reads; a changed bank is a new file).
    core.FS.writeFile(folder + '/' + name, bytes, { canOwn: true });

    const card = { id: ++nextCard, name, folder, bank: false, refused: false };
    const section = document.createElement('section');
    section.className = 'card';
    section.setAttribute('aria-label', name);
    const heading = document.createElement('h3');
    heading.textContent = name;
    card.kind = document.createElement('p');
    card.messages = document.createElement('div');
    card.pictures = document.createElement('div');
    card.pictures.className = 'pictures';
    card.outputs = document.createElement('div');
    card.tools = document.createElement('div');
    section.append(heading, card.kind, card.messages, card.pictures, card.tools, card.outputs);
    $('cards').append(section);
    cards.push(card);

    const out = outputFolder();
    const single = pxgconv(folder, ['-q', '-t', 'png', '-d', out, name]);
    if (single.code === 0) {
      card.kind.textContent = `${kindOf(bytes)}, ${bytes.length} bytes`;
      const files = filesIn(out);
      showPictures(card, files);
      offer(card, files, 'As PNG:');
      return;
    }
    const listing = pxgconv(folder, ['--list', name]);
    if (listing.code !== 0) {
      card.refused = true;  // said once; "Convert every file" leaves it out
      card.kind.textContent = `Not a picture or a bank (${bytes.length} bytes)`;
      say(card, single.err + listing.err);
      addSearchTools(card);
      return;
    }
    card.bank = true;
    card.kind.textContent = `Bank: ${listing.out.split('\n')[0].replace(name + ': ', '')}`;
    say(card, listing.out);
    const extracted = pxgconv(folder, ['-q', '--extract', '-d', out, name]);
    say(card, extracted.err);
    const files = filesIn(out);
    showPictures(card, files);
    offer(card, files, 'Its pictures, as PNG:');
    addBankTools(card);
  }

  // A bank's own commands: its pictures on one sheet, and pictures put back.
  function addBankTools(card) {
    const sheet = document.createElement('button');
    sheet.type = 'button';
    sheet.textContent = `All pictures of ${card.name} on one sheet`;
    sheet.onclick = () => {
      const out = outputFolder();
      const result = pxgconv(card.folder, ['-q', '--extract', '--sheet=' + out + '/' + stem(card.name) + '-sheet.png', card.name]);
      say(card, result.err);
      offer(card, filesIn(out), 'The sheet:');
    };

    const id = 'replace-' + card.id;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = `Put pictures back into ${card.name} (named NAME-NN, or one picture with a number):`;
    const input = document.createElement('input');
    input.type = 'file';
    input.id = id;
    input.multiple = true;
    const atLabel = document.createElement('label');
    atLabel.htmlFor = id + '-at';
    atLabel.textContent = 'Picture number (empty: from the names):';
    const at = document.createElement('input');
    at.type = 'number';
    at.min = '1';
    at.id = id + '-at';
    const put = document.createElement('button');
    put.type = 'button';
    put.textContent = 'Put them back';
    put.onclick = async () => {
      if (input.files.length === 0) return;
      const work = outputFolder();
      core.FS.writeFile(work + '/' + card.name, core.FS.readFile(card.folder + '/' + card.name));
      const names = [];
      for (const file of input.files) {
        core.FS.writeFile(work + '/' + file.name, new Uint8Array(await file.arrayBuffer()));
        names.push(file.name);
      }
      const args = ['-q', '--replace'];
      if (at.value) args.push('--at=' + at.value);
      const result = pxgconv(work, [...args, card.name, ...names]);
      say(card, result.err);
      if (result.code === 0) offer(card, [{ name: card.name, bytes: core.FS.readFile(work + '/' + card.name) }], 'With the pictures put back:');
    };
    const row = document.createElement('p');
    row.append(label, input, atLabel, at, put);
    card.tools.append(sheet, row);
  }

  function button(text, onclick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.onclick = onclick;
    return b;
  }

  // For a file that is neither: the pictures anywhere inside it (a program, an archive),
  // and the undoing of a text-mode transfer's damage.
  function addSearchTools(card) {
    const scan = button(`Search for pictures inside ${card.name}`, () => {
      const listing = pxgconv(card.folder, ['--list', '--scan', card.name]);
      say(card, listing.out + listing.err);
      if (listing.code !== 0) return;
      const out = outputFolder();
      const extracted = pxgconv(card.folder, ['-q', '--extract', '--scan', '-d', out, card.name]);
      say(card, extracted.err);
      const files = filesIn(out);
      showPictures(card, files);
      offer(card, files, 'The pictures found inside it, as PNG:');
    });
    const repair = button(`Undo a text-mode transfer's CR LF in ${card.name}`, () => {
      const out = outputFolder();
      const result = pxgconv(card.folder, ['-q', '--repair=crlf', card.name, out + '/' + card.name]);
      say(card, result.out + result.err);
      if (result.code !== 0) return;
      const repaired = core.FS.readFile(out + '/' + card.name);
      offer(card, [{ name: card.name, bytes: repaired }], 'Repaired (opened below as well):');
      addCard(card.name, repaired);
    });
    card.tools.append(scan, repair);
  }

  // The opened pictures (not banks, not refused files), in the order they were opened,
  // as one new bank (--join), after a header file when one is chosen.
  async function joinPictures() {
    await ready;
    const name = $('bank-name').value.trim() || 'BANK.DAT';
    const pictures = cards.filter((c) => !c.bank && !c.refused);
    const out = outputFolder();
    const args = ['-q'];
    if ($('bank-header').files.length) {
      const file = $('bank-header').files[0];
      const aside = makeFolder('/aside/' + (++nextRun));
      core.FS.writeFile(aside + '/' + file.name, new Uint8Array(await file.arrayBuffer()));
      args.push('--header=' + aside + '/' + file.name);
    }
    // Names as opened where they lie in the first folder, whole paths elsewhere.
    const names = pictures.map((c) => (c.folder === '/in' ? c.name : c.folder + '/' + c.name));
    const result = pxgconv('/in', [...args, '--join', out + '/' + name, ...names]);
    $('join-messages').textContent = result.err;
    const list = $('join-outputs');
    list.replaceChildren();
    for (const file of filesIn(out)) {
      const item = document.createElement('li');
      item.append(link(file.name, file.bytes));
      list.append(item);
    }
    status(result.code === 0 ? `Joined ${pictures.length} pictures into ${name}.` : `No bank made: ${result.err}`);
  }

  async function openFiles(list) {
    await ready;
    const files = Array.from(list);
    let done = 0;
    for (const file of files) {
      status(`Opening ${file.name} (${++done} of ${files.length})...`);
      await new Promise((resolve) => setTimeout(resolve, 0));  // let the page draw
      try {
        addCard(file.name, new Uint8Array(await file.arrayBuffer()));
      } catch (error) {
        status(`${file.name}: ${error}`);
        return;
      }
    }
    status(`Opened ${files.length} file${files.length === 1 ? '' : 's'}.`);
  }

  // ---- Options ----

  async function convertAll(event) {
    event.preventDefault();
    await ready;
    const format = $('format').value;
    const options = ['-q'];
    const to = format.startsWith('bmp') ? 'bmp' : format;
    if (format.startsWith('bmp')) options.push('--bmp-depth=' + format.slice(3));
    if ($('dither').value !== 'none') options.push('--dither=' + $('dither').value);
    if ($('ega').value.trim()) options.push('--palette=ega:' + $('ega').value.replace(/\s+/g, ''));
    const aside = makeFolder('/aside/' + (++nextRun));
    if ($('palette-file').files.length) {
      const file = $('palette-file').files[0];
      core.FS.writeFile(aside + '/' + file.name, new Uint8Array(await file.arrayBuffer()));
      options.push('--palette=' + aside + '/' + file.name);
    }
    if ($('dac-file').files.length) {
      const file = $('dac-file').files[0];
      core.FS.writeFile(aside + '/' + file.name, new Uint8Array(await file.arrayBuffer()));
      options.push('--dac=' + aside + '/' + file.name);
    }
    if ($('keep-indices').checked) options.push('--keep-indices');
    if ($('masks').checked) options.push('--masks');
    let mask = '';
    if ($('mask-file').files.length) {
      const file = $('mask-file').files[0];
      mask = aside + '/' + file.name;
      core.FS.writeFile(mask, new Uint8Array(await file.arrayBuffer()));
    }
    for (const card of cards.filter((c) => !c.refused)) {
      const out = outputFolder();
      let args;
      if (card.bank) {
        // A bank's pictures are read, never reduced: no --dither for them (pxgconv refuses it).
        const bankOptions = options.filter((o) => !o.startsWith('--dither'));
        args = ['--extract', ...bankOptions, ...(mask ? ['--mask=' + mask] : []), '-t', to, '-d', out, card.name];
      } else if (mask) {
        args = [...options, '--mask=' + mask, card.name, out + '/' + stem(card.name) + '.' + to];
      } else if ($('write-mask').checked) {
        const picture = stem(card.name) + '.' + to;
        args = [...options, '--write-mask=' + out + '/' + maskNameFor(picture), card.name, out + '/' + picture];
      } else {
        args = [...options, '-t', to, '-d', out, card.name];
      }
      const result = pxgconv(card.folder, args);
      say(card, result.err);
      offer(card, filesIn(out), `As ${$('format').selectedOptions[0].textContent}:`);
    }
    const converted = cards.filter((c) => !c.refused).length;
    status(`Converted ${converted} file${converted === 1 ? '' : 's'}.`);
  }

  // ---- The page ----

  const ready = TavrelCore().then((module) => {
    core = module;
    status('Ready: open files to see them.');
  }, (error) => status('The converter did not load: ' + error));

  $('files').addEventListener('change', (event) => openFiles(event.target.files));
  $('folder').addEventListener('change', (event) => openFiles(event.target.files));
  $('convert-form').addEventListener('submit', convertAll);
  $('join').addEventListener('click', joinPictures);
  $('zoom').addEventListener('change', () => document.querySelectorAll('.pictures img').forEach(zoomPicture));
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    openFiles(event.dataTransfer.files);
  });
})();
