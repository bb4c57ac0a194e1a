// The converter page: the form from what the worker says this build reads,
// writes and offers, one job at a time to the worker, previews in both
// views, and the downloads, one per file or one .zip of them all.
(function () {
  'use strict';
  var worker = new Worker(URL.createObjectURL(new Blob(['(' + quorvaneConvertWorker.toString() + ')()'],
                                                        { type: 'text/javascript' })));
  var info = null;
  var files = [];     // {file, id, item, state, output, name}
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
  function addFiles(list) {
    Array.prototype.forEach.call(list, function (file) {
      var entry = { file: file, id: files.length, state: 'waiting' };
      entry.item = document.createElement('li');
      entry.item.dataset.name = file.name;
      $('results').appendChild(entry.item);
      files.push(entry);
      show(entry);
    });
    $('convert').disabled = !info || files.length === 0;
  }
  function show(entry, messages) {
    var item = entry.item;
    item.textContent = '';
    item.dataset.state = entry.state;
    var title = document.createElement('span');
    title.textContent = entry.file.name + ': ' + entry.state;
    item.appendChild(title);
    if (messages) {
      var text = document.createElement('div');
      text.className = entry.state === 'failed' ? 'failed' : 'warning';
      text.textContent = messages;
      item.appendChild(text);
    }
    if (entry.state !== 'done') return;
    item.appendChild(document.createTextNode(' '));
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([entry.output]));
    link.download = entry.name;
    link.textContent = 'Download ' + entry.name;
    item.appendChild(link);
    var views = document.createElement('div');
    [['53c view', entry.flat], ['ZX view', entry.zx]].forEach(function (view) {
      var figure = document.createElement('figure'), canvas = document.createElement('canvas');
      canvas.width = info.preview.width;
      canvas.height = info.preview.height;
      var rgb = new Uint8Array(view[1]), image = canvas.getContext('2d').createImageData(canvas.width, canvas.height);
      for (var i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
        image.data[j] = rgb[i];
        image.data[j + 1] = rgb[i + 1];
        image.data[j + 2] = rgb[i + 2];
        image.data[j + 3] = 255;
      }
      canvas.getContext('2d').putImageData(image, 0, 0);
      canvas.setAttribute('aria-label', view[0]);
      var caption = document.createElement('figcaption');
      caption.textContent = view[0];
      figure.appendChild(canvas);
      figure.appendChild(caption);
      views.appendChild(figure);
    });
    item.appendChild(views);
  }
  function convertAll() {
    var options = optionsText();
    $('zip').hidden = true;
    files.forEach(function (entry) {
      entry.state = 'waiting';
      entry.options = options;
      show(entry);
      queue.push(entry);
    });
    next();
  }
  function next() {
    if (busy) return;
    var entry = queue.shift();
    if (!entry) return finished();
    busy = true;
    entry.state = 'converting';
    show(entry);
    $('status').textContent = 'Converting ' + entry.file.name + ' (' + (entry.id + 1) + ' of ' + files.length + ')';
    $('progress').max = files.length;
    $('progress').value = entry.id;
    $('progress').hidden = false;
    // The download names given so far, which this one's is kept apart from.
    var taken = files.filter(function (e) { return e.state === 'done'; })
      .map(function (e) { return e.name; }).join('\n');
    entry.file.arrayBuffer().then(function (bytes) {
      worker.postMessage({ id: entry.id, name: entry.file.name, bytes: bytes, options: entry.options,
                           taken: taken }, [bytes]);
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
    var entry = files[message.id];
    entry.state = message.ok ? 'done' : 'failed';
    entry.output = message.output;
    entry.flat = message.flat;
    entry.zx = message.zx;
    entry.name = message.name;
    show(entry, message.option ? refused(message.option, message.messages) : message.messages);
    busy = false;
    next();
  };
  // Not expected (running out of memory is a message of its own), but then
  // the worker is gone with the file it was converting.
  worker.onerror = function (event) {
    var entry = files.filter(function (e) { return e.state === 'converting'; })[0];
    if (entry) {
      entry.state = 'failed';
      show(entry, event.message);
    }
    queue = [];
    $('status').textContent = 'The converter stopped (' + event.message + '); reload the page to go on.';
  };
  function finished() {
    var done = files.filter(function (entry) { return entry.state === 'done'; });
    $('status').textContent = 'Converted ' + done.length + ' of ' + files.length + '.';
    $('progress').hidden = true;
    document.body.dataset.converted = String(done.length);
    if (done.length > 1) {
      $('zip').href = URL.createObjectURL(new Blob([zip(done)], { type: 'application/zip' }));
      $('zip').hidden = false;
    }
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
  function zip(entries) {
    var parts = [], central = [], offset = 0;
    entries.forEach(function (entry) {
      var nameBytes = new TextEncoder().encode(entry.name), data = new Uint8Array(entry.output);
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
  $('clear').addEventListener('click', function () {
    if (busy || queue.length) return;
    files = [];
    $('results').textContent = '';
    $('zip').hidden = true;
    $('convert').disabled = true;
  });
})();
