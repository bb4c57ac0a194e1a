// The converter page: the form from what the worker says this build reads,
// writes and offers, one job at a time to the worker, previews in both
// views, and the downloads, one per file or one .zip of them all.
(function () {
  'use strict';
  var worker = new Worker(URL.createObjectURL(new Blob(['(' + quorvaneConvertWorker.toString() + ')()'],
                                                        { type: 'text/javascript' })));
  var info = null;
  var files = [];     // {file, id, item, state, queued, output, urls, name, messages}
  var queue = [];
  var busy = false;
  var $ = function (id) { return document.getElementById(id); };

  // ---- the form, from the C++ side's option table ------------------------
  function field(option, control) {
    var label = document.createElement('label');
    label.textContent = option.label + ' ';
    control.id = 'option-' + option.name;
    control.name = option.name;
    label.appendChild(control);
    $('options').appendChild(label);
  }
  function buildForm() {
    info.options.forEach(function (option) {
      var control;
      if (option.kind === 'choice') {
        control = document.createElement('select');
        option.choices.forEach(function (value) {
          var choice = document.createElement('option');
          choice.value = choice.textContent = value;
          choice.selected = value === option.default;
          control.appendChild(choice);
        });
      } else if (option.kind === 'number') {
        control = document.createElement('input');
        control.type = 'number';
        control.min = option.low;
        control.max = option.high;
        control.step = option.whole ? 1 : 'any';
        control.value = option.default;
        control.placeholder = option.placeholder;
      } else {
        control = document.createElement('input');
        control.type = 'text';
        control.placeholder = option.placeholder;
      }
      field(option, control);
    });
    $('files').accept = info.inputs.map(function (e) { return '.' + e; }).join(',');
    $('reads').textContent = 'Reads ' + info.inputs.map(function (e) { return '.' + e; }).join(' ') +
      '.' + (info.heif ? '' : ' HEIF images are not read in the browser; ' +
      'the desktop converter reads them.');
  }
  // The command line's options without their dashes, one per line; an empty
  // field is left at the option's default.
  function optionsText() {
    var lines = [];
    Array.prototype.forEach.call($('options').elements, function (control) {
      control.removeAttribute('aria-invalid');
      if (control.value !== '') lines.push(control.name + '=' + control.value);
    });
    return lines.join('\n');
  }
  // A refused value: its field is marked, and the message names it.
  function refused(name, messages) {
    var option = info.options.filter(function (o) { return o.name === name; })[0];
    if (!option) return messages;
    $('option-' + name).setAttribute('aria-invalid', 'true');
    return option.label + ': ' + messages;
  }

  // ---- files in, jobs out -------------------------------------------------
  // An input over this is refused before it is read: the worker's memory
  // cannot hold it.
  var kMaxInput = 0x7fffffff;
  var nextId = 0;
  var round = 0;  // a new one at each Convert and Clear
  var byId = {};
  function addFiles(list) {
    Array.prototype.forEach.call(list, function (file) {
      var entry = { file: file, id: nextId++, state: 'waiting' };
      entry.item = document.createElement('li');
      entry.item.dataset.name = file.name;
      $('results').appendChild(entry.item);
      files.push(entry);
      byId[entry.id] = entry;
      show(entry);
    });
    $('convert').disabled = !info || files.length === 0;
  }
  // The object URLs a result holds: its download and its two previews.
  function forget(entry) {
    (entry.urls || []).forEach(function (url) { URL.revokeObjectURL(url); });
    entry.urls = null;
  }
  function show(entry, messages) {
    var item = entry.item;
    item.textContent = '';
    item.dataset.state = entry.state;
    var title = document.createElement('span');
    title.textContent = entry.file.name + ': ' + entry.state;
    item.appendChild(title);
    if (messages !== undefined) entry.messages = messages;
    if (entry.messages) {
      var text = document.createElement('div');
      text.className = entry.state === 'failed' ? 'failed' : 'warning';
      text.textContent = entry.messages;
      item.appendChild(text);
    }
    if (entry.state !== 'done') return;
    item.appendChild(document.createTextNode(' '));
    var link = document.createElement('a');
    link.href = entry.urls[0];
    link.download = entry.name;
    link.textContent = 'Download ' + entry.name;
    item.appendChild(link);
    // Each preview is its PNG, decoded by the browser when it comes into view.
    var views = document.createElement('div');
    ['53c view', 'ZX view'].forEach(function (label, view) {
      var figure = document.createElement('figure'), image = document.createElement('img');
      image.width = info.preview.width;
      image.height = info.preview.height;
      image.alt = label;
      image.loading = 'lazy';
      image.decoding = 'async';
      image.src = entry.urls[1 + view];
      var caption = document.createElement('figcaption');
      caption.textContent = label;
      figure.appendChild(image);
      figure.appendChild(caption);
      views.appendChild(figure);
    });
    item.appendChild(views);
  }
  // What is not done yet, and not already waiting its turn, goes in the queue.
  function convertAll() {
    ++round;
    var options = optionsText();
    $('zip').hidden = true;
    files.forEach(function (entry) {
      if (entry.state === 'done' || entry.queued) return;
      entry.state = 'waiting';
      entry.options = options;
      entry.queued = true;
      show(entry, '');
      queue.push(entry);
    });
    next();
  }
  function settle(entry, ok, messages) {
    entry.state = ok ? 'done' : 'failed';
    entry.queued = false;
    show(entry, messages);
  }
  function next() {
    if (busy) return;
    var entry = queue.shift();
    if (!entry) return finished();
    busy = true;
    entry.state = 'converting';
    show(entry);
    var place = files.indexOf(entry);
    $('status').textContent = 'Converting ' + entry.file.name + ' (' + (place + 1) + ' of ' + files.length + ')';
    $('progress').max = files.length;
    $('progress').value = place;
    $('progress').hidden = false;
    var failed = function (reason) {
      settle(entry, false, 'quorvane-convert: ' + entry.file.name + ': ' + reason + '\n');
      busy = false;
      next();
    };
    if (entry.file.size > kMaxInput) return failed('too large for the page (over 2 GiB)');
    // The download names given so far, which this one's is kept apart from.
    var taken = files.filter(function (e) { return e.state === 'done'; })
      .map(function (e) { return e.name; }).join('\n');
    entry.started = performance.now();
    entry.file.arrayBuffer().then(function (bytes) {
      worker.postMessage({ id: entry.id, name: entry.file.name, bytes: bytes, options: entry.options,
                           taken: taken }, [bytes]);
    }, function (error) {
      // Moved, deleted or changed since it was chosen.
      failed('cannot be read (' + (error && error.name || error) +
             '); it may have been moved or deleted since it was chosen');
    });
  }
  worker.onmessage = function (event) {
    var message = event.data;
    if (message.type === 'ready') {
      info = message.info;
      buildForm();
      $('status').textContent = 'Ready.';
      $('convert').disabled = files.length === 0;
      document.body.dataset.ready = 'true';
      performance.mark('quorvane-ready');
      QuorvaneOffline.start();
      return;
    }
    busy = false;
    var entry = byId[message.id];
    if (entry) {  // not cleared away while it was converted
      // From the file's read to its result, for the benchmarks.
      performance.measure('quorvane-convert', { start: entry.started });
      entry.name = message.name;
      if (message.ok) {
        entry.output = new Blob([message.output]);
        entry.urls = [URL.createObjectURL(entry.output)].concat(message.previews.map(function (png) {
          return URL.createObjectURL(new Blob([png], { type: 'image/png' }));
        }));
      }
      settle(entry, message.ok,
             message.option ? refused(message.option, message.messages) : message.messages);
    }
    next();
  };
  // Not expected (running out of memory is a message of its own), but then
  // the worker is gone with the file it was converting.
  worker.onerror = function (event) {
    var entry = files.filter(function (e) { return e.state === 'converting'; })[0];
    if (entry) settle(entry, false, event.message);
    queue.forEach(function (e) { e.queued = false; });
    queue = [];
    $('status').textContent = 'The converter stopped (' + event.message + '); reload the page to go on.';
  };
  function finished() {
    var done = files.filter(function (entry) { return entry.state === 'done'; });
    $('status').textContent = 'Converted ' + done.length + ' of ' + files.length + '.';
    $('progress').hidden = true;
    var mine = round;
    var said = function () { document.body.dataset.converted = String(done.length); };
    if (done.length < 2) return said();
    Promise.all(done.map(function (entry) { return entry.output.arrayBuffer(); })).then(function (outputs) {
      if (mine !== round) return;  // converted again or cleared meanwhile
      if ($('zip').href) URL.revokeObjectURL($('zip').href);
      $('zip').href = URL.createObjectURL(new Blob([zip(done, outputs)], { type: 'application/zip' }));
      $('zip').hidden = false;
      said();
    });
  }

  // ---- a store-only .zip ----------------------------------------------------
  var crcTable = (function () {
    var table = new Uint32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    return table;
  })();
  function crc32(bytes) {
    var c = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }
  // The downloads' names are already unique, as one folder holds them.
  function zip(entries, outputs) {
    var parts = [], central = [], offset = 0;
    entries.forEach(function (entry, n) {
      var nameBytes = new TextEncoder().encode(entry.name), data = new Uint8Array(outputs[n]);
      var crc = crc32(data);
      var header = new DataView(new ArrayBuffer(30));
      // Version 2.0, UTF-8 names (bit 11), stored, no date (1980-01-01).
      [[0, 0x04034b50, 4], [4, 20, 2], [6, 0x0800, 2], [8, 0, 2], [10, 0, 2], [12, 0x21, 2],
       [14, crc, 4], [18, data.length, 4], [22, data.length, 4], [26, nameBytes.length, 2], [28, 0, 2]]
        .forEach(function (f) { f[2] === 4 ? header.setUint32(f[0], f[1], true) : header.setUint16(f[0], f[1], true); });
      var record = new DataView(new ArrayBuffer(46));
      [[0, 0x02014b50, 4], [4, 20, 2], [6, 20, 2], [8, 0x0800, 2], [10, 0, 2], [12, 0, 2], [14, 0x21, 2],
       [16, crc, 4], [20, data.length, 4], [24, data.length, 4], [28, nameBytes.length, 2], [30, 0, 2],
       [32, 0, 2], [34, 0, 2], [36, 0, 2], [38, 0, 4], [42, offset, 4]]
        .forEach(function (f) { f[2] === 4 ? record.setUint32(f[0], f[1], true) : record.setUint16(f[0], f[1], true); });
      parts.push(header.buffer, nameBytes, data);
      central.push(record.buffer, nameBytes);
      offset += 30 + nameBytes.length + data.length;
    });
    var size = central.reduce(function (sum, part) { return sum + part.byteLength; }, 0);
    var end = new DataView(new ArrayBuffer(22));
    [[0, 0x06054b50, 4], [4, 0, 2], [6, 0, 2], [8, entries.length, 2], [10, entries.length, 2],
     [12, size, 4], [16, offset, 4], [20, 0, 2]]
      .forEach(function (f) { f[2] === 4 ? end.setUint32(f[0], f[1], true) : end.setUint16(f[0], f[1], true); });
    return new Blob(parts.concat(central, [end.buffer]));
  }

  // ---- picking and dropping ---------------------------------------------------
  $('files').addEventListener('change', function () { addFiles(this.files); this.value = ''; });
  // Files dropped anywhere on the page are taken; the browser would
  // otherwise leave the page to show them.
  var drop = $('drop');
  window.addEventListener('dragover', function (event) { event.preventDefault(); drop.classList.add('over'); });
  window.addEventListener('dragleave', function () { drop.classList.remove('over'); });
  window.addEventListener('drop', function (event) {
    event.preventDefault();
    drop.classList.remove('over');
    addFiles(event.dataTransfer.files);
  });
  $('convert').addEventListener('click', convertAll);
  // At any time: a file being converted is let go of when its result comes.
  $('clear').addEventListener('click', function () {
    ++round;
    files.forEach(forget);
    files = [];
    byId = {};
    queue = [];
    $('results').textContent = '';
    $('zip').hidden = true;
    $('progress').hidden = true;
    $('convert').disabled = true;
    if (info) $('status').textContent = 'Ready.';
  });
})();
