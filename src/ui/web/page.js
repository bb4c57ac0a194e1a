// The page side of the web shell: it builds the window from the layout, menus
// and texts the wasm module gives (page_api.cpp), turns DOM events into the
// editor's events and shows what the editor hands back. It decides nothing
// the editor decides. A classic script, so that file:// pages run it.
'use strict';

var QuorvanePage = (function () {
  var ui = null;          // layout numbers, menus and texts from the module
  var canvas, context, imageData = null;
  var menuButtons = [], menuPopups = [], openMenu = -1;
  var itemsByCommand = {};
  var modal = false;      // a dialog is up: the wasm stack waits for it
  var stateKey = 'quorvane-state';

  function element(tag, attributes, parent) {
    var e = document.createElement(tag);
    for (var name in attributes) {
      if (name === 'text') e.textContent = attributes[name];
      else e.setAttribute(name, attributes[name]);
    }
    if (parent) parent.appendChild(e);
    return e;
  }

  function place(e, left, top, width, height) {
    e.style.left = left + 'px';
    e.style.top = top + 'px';
    if (width !== undefined) e.style.width = width + 'px';
    if (height !== undefined) e.style.height = height + 'px';
  }

  // A label with its access key underlined.
  function labelInto(parent, text, key) {
    var at = key ? text.toUpperCase().indexOf(key) : -1;
    if (at < 0) {
      parent.appendChild(document.createTextNode(text));
      return;
    }
    parent.appendChild(document.createTextNode(text.slice(0, at)));
    element('span', { 'class': 'access', text: text.charAt(at) }, parent);
    parent.appendChild(document.createTextNode(text.slice(at + 1)));
  }

  // ---- menus ----

  function buildMenus() {
    var bar = document.getElementById('menubar');
    ui.menus.forEach(function (menu, index) {
      var holder = element('div', { 'class': 'menu', role: 'none' }, bar);
      var button = element('button', { role: 'menuitem', 'aria-haspopup': 'menu',
        'aria-expanded': 'false', id: 'menu-' + menu.title, tabindex: index ? '-1' : '0' }, holder);
      labelInto(button, menu.title, menu.key);
      if (menu.key) button.setAttribute('aria-keyshortcuts', 'Alt+' + menu.key);
      var popup = element('div', { 'class': 'popup', role: 'menu', 'aria-label': menu.title,
        hidden: '' }, holder);
      menu.items.forEach(function (item) {
        if (item.separatorBefore) element('div', { 'class': 'separator', role: 'separator' }, popup);
        var role = { plain: 'menuitem', check: 'menuitemcheckbox', radio: 'menuitemradio' }[item.kind];
        var entry = element('div', { 'class': 'item', role: role, tabindex: '-1',
          'data-command': item.command, id: 'item-' + item.command }, popup);
        if (item.kind !== 'plain') entry.setAttribute('aria-checked', 'false');
        var label = element('span', { 'class': 'label' }, entry);
        labelInto(label, item.text, item.key);
        if (item.shortcut) {
          element('span', { 'class': 'shortcut', text: item.shortcut }, entry);
          entry.setAttribute('aria-keyshortcuts', item.shortcut.replace('Ctrl', 'Control'));
        }
        entry.addEventListener('click', function () { choose(item.command); });
        entry.addEventListener('mouseenter', function () { entry.focus(); });
        itemsByCommand[item.command] = entry;
      });
      button.addEventListener('mousedown', function (event) {
        event.preventDefault();
        if (openMenu === index) closeMenus(); else showMenu(index, false);
      });
      button.addEventListener('mouseenter', function () {
        if (openMenu >= 0 && openMenu !== index) showMenu(index, false);
      });
      menuButtons.push(button);
      menuPopups.push(popup);
    });
    document.addEventListener('mousedown', function (event) {
      if (openMenu >= 0 && !document.getElementById('menubar').contains(event.target)) closeMenus();
    });
    document.getElementById('menubar').addEventListener('keydown', menuKeys);
  }

  function menuItems(index) {
    return Array.prototype.slice.call(menuPopups[index].querySelectorAll('.item'));
  }

  function showMenu(index, focusFirst) {
    closeMenus();
    if (focusFirst) document.body.classList.add('keyboard');
    openMenu = index;
    menuButtons[index].setAttribute('aria-expanded', 'true');
    menuPopups[index].hidden = false;
    menuButtons[index].focus();
    if (focusFirst) menuItems(index)[0].focus();
  }

  function closeMenus() {
    if (openMenu >= 0) {
      menuButtons[openMenu].setAttribute('aria-expanded', 'false');
      menuPopups[openMenu].hidden = true;
      if (document.activeElement && menuPopups[openMenu].contains(document.activeElement))
        menuButtons[openMenu].focus();
    }
    openMenu = -1;
    document.body.classList.remove('keyboard');
  }

  function choose(command) {
    closeMenus();
    if (document.activeElement) document.activeElement.blur();
    dispatch(command);
  }

  function menuKeys(event) {
    // Tab can reach the bar behind a dialog: its keys are the dialog's then.
    if (modal) return;
    var bar = menuButtons.indexOf(document.activeElement);
    var index = openMenu >= 0 ? openMenu : bar;
    if (index < 0) return;
    var items = menuItems(index);
    var at = items.indexOf(document.activeElement);
    var step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (step) {
      if (openMenu < 0) showMenu(index, false);
      var next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
      items[next].focus();
    } else if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      var other = (index + (event.key === 'ArrowRight' ? 1 : -1) + menuButtons.length) % menuButtons.length;
      if (openMenu >= 0) showMenu(other, at >= 0); else menuButtons[other].focus();
    } else if (event.key === 'Enter' || event.key === ' ') {
      if (at >= 0) choose(Number(items[at].getAttribute('data-command')));
      else showMenu(index, true);
    } else if (event.key === 'Escape') {
      closeMenus();
    } else if (openMenu >= 0 && event.key.length === 1 && !event.ctrlKey && !event.altKey) {
      var key = event.key.toUpperCase();
      var menu = ui.menus[index];
      for (var i = 0; i < menu.items.length; ++i)
        if (menu.items[i].key === key) { choose(menu.items[i].command); break; }
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  // ---- tool strip, swatches, status bar ----

  function buildTools() {
    var strip = document.getElementById('tools');
    strip.style.width = ui.toolStripWidth + 'px';
    ui.tools.forEach(function (tool) {
      var item = itemsByCommand[tool.command];
      var name = item ? item.querySelector('.label').textContent : tool.icon;
      var button = element('button', { title: name, 'aria-label': name, tabindex: '-1',
        id: 'tool-' + tool.icon }, strip);
      element('img', { src: 'icons/' + tool.icon + '.png', width: ui.swatchSize,
        height: ui.swatchSize, alt: '' }, button);
      button.addEventListener('click', function () { dispatch(tool.command); });
    });
    noBrowserMenu(strip);
  }

  // A right click or a long press on the editor's own controls opens no
  // browser menu, as on the canvas.
  function noBrowserMenu(e) {
    e.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  }

  function buildSwatches() {
    var holder = document.getElementById('swatches');
    ui.palette.forEach(function (colour, i) {
      var swatch = element('div', { 'class': 'swatch', role: 'option', id: 'swatch' + (i + 1),
        'aria-label': 'Colour ' + (i + 1) + ' ' + colour }, holder);
      place(swatch, (i % ui.swatchesPerRow) * ui.swatchPitch,
            Math.floor(i / ui.swatchesPerRow) * ui.swatchPitch + ui.swatchTop,
            ui.swatchSize, ui.swatchSize);
      swatch.style.background = colour;
      // Any press, release or held move on a swatch selects it, as on the desktop.
      ['pointerdown', 'pointerup'].forEach(function (type) {
        swatch.addEventListener(type, function () { swatchEvent(i + 1); });
      });
      swatch.addEventListener('pointermove', function (event) {
        if (event.buttons) swatchEvent(i + 1);
      });
    });
    noBrowserMenu(holder);
  }

  function swatchEvent(number) {
    if (modal) return;
    Module._qv_swatch(number);
  }

  // ---- canvas ----

  function buildCanvas() {
    canvas = document.getElementById('canvas');
    canvas.width = ui.canvasWidth;
    canvas.height = ui.canvasHeight;
    place(canvas, ui.canvasLeft, 0, ui.canvasWidth, ui.canvasHeight);
    context = canvas.getContext('2d', { alpha: false });
    var forget = function () { canvasBox = null; };
    window.addEventListener('resize', forget);
    window.addEventListener('scroll', forget, true);
    if (window.ResizeObserver) new ResizeObserver(forget).observe(canvas);
    canvas.addEventListener('pointerdown', function (event) {
      if (modal) return;
      forget();
      // Captured while a button is held, so that moves and the release
      // outside the canvas still come here.
      canvas.setPointerCapture(event.pointerId);
      send(ui.pressEvent, event);
      Module._qv_input_done();
    });
    canvas.addEventListener('pointermove', function (event) {
      if (modal) return;
      // Every move is its own Move: the browser merges them into one event per frame.
      var moves = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
      if (moves.length === 0) moves = [event];
      for (var i = 0; i < moves.length; ++i) send(ui.moveEvent, moves[i]);
      Module._qv_input_done();
    });
    canvas.addEventListener('pointerup', function (event) {
      if (modal) return;
      send(ui.releaseEvent, event);
      Module._qv_input_done();
    });
    canvas.addEventListener('pointercancel', function () { Module._qv_cancel_press(); });
    [['pointerenter', ui.enterEvent], ['pointerleave', ui.leaveEvent],
     ['wheel', ui.wheelEvent]].forEach(function (pair) {
      canvas.addEventListener(pair[0], function (event) {
        if (!modal) send(pair[1], event);
      }, { passive: true });
    });
    canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });
    // A file dropped on the canvas opens by its extension, as a file named
    // on the desktop's command line does.
    canvas.addEventListener('dragover', function (event) { event.preventDefault(); });
    canvas.addEventListener('drop', function (event) {
      event.preventDefault();
      var file = event.dataTransfer.files[0];
      if (!file || modal) return;
      file.arrayBuffer().then(function (bytes) { openNamedFile(file.name, bytes); });
    });
  }

  // Where the canvas is on screen, kept between layout changes: reading it
  // after the status text changed would lay the page out again on every move.
  var canvasBox = null;

  function currentBox() {
    return canvasBox || (canvasBox = canvas.getBoundingClientRect());
  }

  // The pointer in canvas pixels.
  function position(event) {
    var box = currentBox();
    return [(event.clientX - box.left) * ui.canvasWidth / box.width,
            (event.clientY - box.top) * ui.canvasHeight / box.height];
  }

  function buttonBits(buttons) {
    return (buttons & 1 ? ui.leftButton : 0) | (buttons & 2 ? ui.rightButton : 0) |
           (buttons & 4 ? ui.middleButton : 0);
  }

  // The button that went down or up; none for moves (-1) and other events.
  function changedButton(event) {
    return event.button === 0 ? ui.leftButton : event.button === 2 ? ui.rightButton
      : event.button === 1 ? ui.middleButton : 0;
  }

  function send(kind, event) {
    var p = position(event);
    var button = kind === ui.pressEvent || kind === ui.releaseEvent ? changedButton(event) : 0;
    Module._qv_canvas_event(kind, p[0], p[1], buttonBits(event.buttons), button);
  }

  // ---- keys ----

  function keys(event) {
    if (event.key === 'Alt') document.body.classList.add('keyboard');
    if (modal) {
      if (event.key === 'Escape') { cancelDialog(); event.preventDefault(); }
      // The editor's shortcuts wait for the dialog, as on the desktop; left
      // through, the browser would open its own file chooser or save the page.
      else if (shortcutOf(event) >= 0) event.preventDefault();
      return;
    }
    if (event.altKey && !event.ctrlKey && event.key.length === 1) {
      var key = event.key.toUpperCase();
      for (var i = 0; i < ui.menus.length; ++i) {
        if (ui.menus[i].key === key) {
          showMenu(i, true);
          event.preventDefault();
          return;
        }
      }
    }
    if (event.key === 'Escape' && openMenu >= 0) {
      closeMenus();
      event.preventDefault();
      return;
    }
    var command = shortcutOf(event);
    if (command >= 0) {
      event.preventDefault();
      closeMenus();
      dispatch(command);
    }
  }

  // The command of a Ctrl+letter shortcut, or -1.
  function shortcutOf(event) {
    if (!event.ctrlKey || event.altKey || event.shiftKey || event.key.length !== 1) return -1;
    var letter = event.key.toUpperCase();
    for (var j = 0; j < ui.shortcuts.length; ++j)
      if (ui.shortcuts[j].key === letter) return ui.shortcuts[j].command;
    return -1;
  }

  function dispatch(command) {
    if (modal) return;
    Module._qv_dispatch(command);
  }

  // ---- work that waits for the user's hands ----

  // Some work waits until no dialog is up (the wasm stack may be waiting in
  // it) and no button or finger is down on the page.
  var pointersDown = {}, waiting = [];

  function whenQuiet(work) {
    waiting.push(work);
    runQuiet();
  }

  function runQuiet() {
    while (waiting.length && !modal && Object.keys(pointersDown).length === 0) waiting.shift()();
  }

  function followPointers() {
    var up = function (event) {
      if (!pointersDown[event.pointerId]) return;
      delete pointersDown[event.pointerId];
      runQuiet();
    };
    document.addEventListener('pointerdown', function (event) {
      pointersDown[event.pointerId] = true;
    }, true);
    document.addEventListener('pointerup', up, true);
    document.addEventListener('pointercancel', up, true);
    // A release outside the window reaches no page: the next move shows it.
    document.addEventListener('pointermove', function (event) {
      if (!event.buttons) up(event);
    }, true);
  }

  // ---- dialogs ----

  var finishDialog = null;

  function showDialog(title, build) {
    return new Promise(function (resolve) {
      closeMenus();
      modal = true;
      var overlay = document.getElementById('overlay');
      document.getElementById('dialogTitle').textContent = title;
      var body = document.getElementById('dialogBody');
      var buttons = document.getElementById('dialogButtons');
      body.textContent = '';
      buttons.textContent = '';
      finishDialog = function (value) {
        finishDialog = null;
        overlay.hidden = true;
        modal = false;
        resolve(value);
        // After the wasm stack has gone on from the dialog.
        setTimeout(runQuiet, 0);
      };
      build(body, buttons, finishDialog);
      overlay.hidden = false;
      placeOverlay();
      var first = overlay.querySelector('[data-first]') || buttons.querySelector('button');
      if (first) first.focus();
    });
  }

  function cancelDialog() {
    if (finishDialog) finishDialog(null);
  }

  function dialogButton(parent, text, action, id) {
    var button = element('button', { type: 'button', text: text, id: id }, parent);
    button.addEventListener('click', action);
    return button;
  }

  function patternList(patterns) {
    var parts = patterns.split('|'), list = [];
    for (var i = 0; i + 1 < parts.length; i += 2) list.push({ label: parts[i], pattern: parts[i + 1] });
    return list;
  }

  function patternSelect(parent, patterns, id) {
    var select = element('select', { id: id }, parent);
    patterns.forEach(function (p, i) { element('option', { value: i, text: p.label }, select); });
    return select;
  }

  function showMessage(title, text) {
    return showDialog(title, function (body, buttons, finish) {
      body.textContent = text.replace(/\r\n/g, '\n');
      dialogButton(buttons, 'OK', function () { finish(true); }, 'dialogOk');
    });
  }

  // A file name without any folder.
  function baseName(name) {
    return name.replace(/^.*[\\/]/, '');
  }

  // The one file handed over: any earlier one goes, so memory holds one.
  function putUpload(name, bytes) {
    Module.FS.readdir(ui.uploadFolder).forEach(function (old) {
      if (old !== '.' && old !== '..') Module.FS.unlink(ui.uploadFolder + '/' + old);
    });
    var path = ui.uploadFolder + '/' + (baseName(name) || 'file');
    Module.FS.writeFile(path, new Uint8Array(bytes));
    return path;
  }

  // The Save dialog hands back the name as typed, and the editor's side
  // makes the download's name of it; where it can make none the dialog comes
  // back with `note` saying why, and what was typed and chosen before.
  function chooseFile(save, title, patterns, note, typed, index) {
    var list = patternList(patterns);
    return showDialog(title, function (body, buttons, finish) {
      var type, name;
      if (save) {
        element('label', { 'for': 'dialogName', text: 'File name:' }, body);
        name = element('input', { type: 'text', id: 'dialogName', 'data-first': '',
          spellcheck: 'false' }, body);
        name.value = typed || '';
      }
      element('label', { 'for': 'dialogType', text: save ? 'Save as type:' : 'Files of type:' }, body);
      type = patternSelect(body, list, 'dialogType');
      if (index > 0 && index < list.length) type.value = String(index);
      if (note) element('p', { id: 'dialogNote', role: 'alert', text: note }, body);
      if (save) {
        var accept = function () {
          finish({ path: name.value, index: Number(type.value) });
        };
        name.addEventListener('keydown', function (event) {
          if (event.key === 'Enter') { event.preventDefault(); accept(); }
        });
        dialogButton(buttons, 'Save', accept, 'dialogSave');
      } else {
        element('label', { 'for': 'dialogFile', text: 'File:' }, body);
        var input = element('input', { type: 'file', id: 'dialogFile', 'data-first': '' }, body);
        var filter = function () {
          input.setAttribute('accept', list[Number(type.value)].pattern.replace(/\*/g, ''));
        };
        filter();
        type.addEventListener('change', filter);
        input.addEventListener('change', function () {
          var file = input.files[0];
          if (!file) return;
          file.arrayBuffer().then(function (bytes) {
            finish({ path: putUpload(file.name, bytes), index: Number(type.value) });
          });
        });
      }
      dialogButton(buttons, 'Cancel', function () { finish(null); }, 'dialogCancel');
    });
  }

  // Every file a save wrote becomes a download of that name.
  function deliverDownloads(folder) {
    Module.FS.readdir(folder).forEach(function (name) {
      if (name === '.' || name === '..') return;
      var path = folder + '/' + name;
      var bytes = Module.FS.readFile(path);
      Module.FS.unlink(path);
      var url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      var link = element('a', { href: url, download: name }, document.body);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    });
  }

  // ---- what the editor shows ----

  // A putImageData call costs about as much as 32 cells' pixels more (0.8 us
  // against 0.02 us a cell in headless Chromium), so a block joins the one
  // before it when the rectangle around both wastes no more than that. The
  // cells it takes in unchanged are in the buffer as they are shown.
  var kCallCells = 32;

  function showCanvas(rgba, rects, count) {
    var heap = Module.HEAPU8;
    if (!imageData || imageData.data.buffer !== heap.buffer)
      imageData = new ImageData(new Uint8ClampedArray(heap.buffer, rgba,
        ui.canvasWidth * ui.canvasHeight * 4), ui.canvasWidth, ui.canvasHeight);
    var words = Module.HEAP32, at = rects >> 2;
    var x0 = 0, y0 = 0, x1 = 0, y1 = 0, open = false;
    for (var i = 0; i < count; ++i, at += 4) {
      var c0 = words[at], r0 = words[at + 1], c1 = c0 + words[at + 2], r1 = r0 + words[at + 3];
      if (open) {
        var u0 = Math.min(x0, c0), v0 = Math.min(y0, r0), u1 = Math.max(x1, c1), v1 = Math.max(y1, r1);
        var waste = (u1 - u0) * (v1 - v0) - (x1 - x0) * (y1 - y0) - (c1 - c0) * (r1 - r0);
        if (waste <= kCallCells) {
          x0 = u0; y0 = v0; x1 = u1; y1 = v1;
          continue;
        }
        putCells(x0, y0, x1, y1);
      }
      x0 = c0; y0 = r0; x1 = c1; y1 = r1; open = true;
    }
    if (open) putCells(x0, y0, x1, y1);
  }

  function putCells(x0, y0, x1, y1) {
    var cell = ui.cellPixels;
    context.putImageData(imageData, 0, 0, x0 * cell, y0 * cell, (x1 - x0) * cell, (y1 - y0) * cell);
  }

  var colourField, cellText;

  // Only what changed is touched: a colour is shown on every swatch event,
  // and a search of the swatches cost a Pen move a third of its time.
  var shownColour = -1;

  function showColour(index) {
    if (index === shownColour) return;
    var old = document.getElementById('swatch' + (shownColour + 1));
    if (old) old.removeAttribute('aria-selected');
    shownColour = index;
    colourField.style.background = ui.palette[index];
    colourField.setAttribute('aria-label', 'Colour ' + (index + 1));
    var swatch = document.getElementById('swatch' + (index + 1));
    if (swatch) swatch.setAttribute('aria-selected', 'true');
  }

  function showCellText(text) {
    cellText.data = text;  // the text node itself: no nodes made or removed
  }

  // Bit c of `marks`: the item of command c carries its mark.
  function showMarks(marks) {
    ui.menus.forEach(function (menu) {
      menu.items.forEach(function (item) {
        if (item.kind === 'plain') return;
        var checked = (marks >> item.command) & 1;
        itemsByCommand[item.command].setAttribute('aria-checked', checked ? 'true' : 'false');
      });
    });
  }

  // ---- the stored state ----

  // The state reaches storage within a frame of its change (one write per
  // frame however many moves it had), and at once when the page is hidden
  // or closed. The copy waiting to be written is made into one buffer.
  //
  // Several tabs share it: a tab never writes over a state another tab
  // wrote that it has not taken in. It takes that state's picture first (the
  // cells it changed itself since the two last agreed stay its own), then
  // writes; and it takes every state another tab writes as it comes (the
  // storage event), so each tab shows the others' strokes.
  var pendingState = new Uint8Array(0), statePending = false, storeTimer = 0;
  var knownText = null;  // what this tab last wrote or took in
  var takePending = false;

  function storeState(bytes) {
    if (pendingState.length !== bytes.length) pendingState = new Uint8Array(bytes.length);
    pendingState.set(bytes);
    statePending = true;
    if (!storeTimer) storeTimer = setTimeout(flushState, 16);
  }

  function storedText() {
    try {
      return localStorage.getItem(stateKey);
    } catch (e) {
      return null;
    }
  }

  function flushState() {
    if (storeTimer) clearTimeout(storeTimer);
    storeTimer = 0;
    if (!statePending) return;
    if (storedText() !== knownText) {
      // Taken in when the wasm stack is free; till then nothing is written.
      if (modal) {
        whenQuiet(flushState);
        return;
      }
      takeStored();
      if (!statePending) return;
    }
    var text = btoa(String.fromCharCode.apply(null, pendingState));
    statePending = false;
    try {
      localStorage.setItem(stateKey, text);
    } catch (e) {
      storageRefused(e);
      return;
    }
    knownText = text;
    Module._qv_session_written();
  }

  // Another tab's state, into this one; the editor hands back, through
  // storeState, what is to be written of it.
  function takeStored() {
    var text = storedText();
    if (text === knownText) return;
    knownText = text;
    // Nothing there (taken away, or not readable): nothing to take in, and
    // this tab's state is written as it is.
    var bytes = decodeState(text);
    if (!bytes.length) return;
    statePending = false;
    var pointer = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, pointer);
    Module._qv_take_session(pointer, bytes.length);
    Module._free(pointer);
  }

  function followOtherTabs() {
    window.addEventListener('storage', function (event) {
      if ((event.key !== stateKey && event.key !== null) || takePending) return;
      takePending = true;
      whenQuiet(function () {
        takePending = false;
        takeStored();
      });
    });
  }

  // Storage that takes no state (full, or off for this page) is said once,
  // in the page's own message, when no stroke or dialog is under way; the
  // writes go on being tried, and painting goes on.
  var refusalSaid = false;

  function storageRefused(error) {
    if (refusalSaid) return;
    refusalSaid = true;
    var full = error && (error.name === 'QuotaExceededError' ||
                         error.name === 'NS_ERROR_DOM_QUOTA_REACHED');
    whenQuiet(function () {
      showMessage(ui.storageTitle, full ? ui.storageFull : ui.storageOff);
    });
  }

  function decodeState(text) {
    try {
      var bytes = atob(text || ''), out = new Uint8Array(bytes.length);
      for (var i = 0; i < bytes.length; ++i) out[i] = bytes.charCodeAt(i);
      return out;
    } catch (e) {
      return new Uint8Array(0);
    }
  }

  function loadState() {
    knownText = storedText();
    return decodeState(knownText);
  }

  // A file given to the page outside the Open dialog (dropped, or handed to
  // the installed app): the editor reads it by its name's extension.
  function openNamedFile(name, bytes) {
    if (modal) return;
    var data = new Uint8Array(bytes), pointer = Module._malloc(data.length || 1);
    if (pointer) Module.HEAPU8.set(data, pointer);
    withString(name, function (text) { Module._qv_open_named_file(text, pointer, data.length); });
    if (pointer) Module._free(pointer);
  }

  function withString(text, use) {
    var size = Module.lengthBytesUTF8(text) + 1, pointer = Module._malloc(size);
    Module.stringToUTF8(text, pointer, size);
    try { use(pointer); } finally { Module._free(pointer); }
  }

  // A finger or a pen pressed on the canvas near its edge may be handed to
  // the menu bar or the tool strip beside it (the browser's touch
  // adjustment); by its point it is the canvas's, and so is the stroke.
  function keepPressesOnTheCanvas() {
    document.getElementById('client').addEventListener('pointerdown', function (event) {
      if (event.target === canvas || event.pointerType === 'mouse' || modal || openMenu >= 0 ||
          !event.isTrusted)
        return;
      var p = position(event);
      if (p[0] < 0 || p[0] >= ui.canvasWidth || p[1] < 0 || p[1] >= ui.canvasHeight) return;
      event.stopPropagation();
      event.preventDefault();  // nor the mouse events a browser makes of it
      canvas.dispatchEvent(new PointerEvent('pointerdown', event));
    }, true);
  }

  // The installed app is asked to open files (the system's "Open with"):
  // each opens as a dropped file does, in turn, each once no dialog or
  // message is up; the last one stays.
  function takeLaunchedFiles() {
    if (!('launchQueue' in window)) return;
    window.launchQueue.setConsumer(function (launch) {
      (launch.files || []).reduce(function (before, handle) {
        return before.then(function () {
          return handle.getFile().then(function (file) {
            return file.arrayBuffer().then(function (bytes) { return [file.name, bytes]; });
          }, function () { return [handle.name, null]; });
        }).then(function (read) {
          return new Promise(function (done) {
            whenQuiet(function () {
              if (read[1]) {
                openNamedFile(read[0], read[1]);
              } else {
                // No bytes for a length: Open's "cannot read" for that name.
                withString(read[0], function (name) { Module._qv_open_named_file(name, 0, 1); });
              }
              done();
            });
          });
        });
      }, Promise.resolve());
    });
  }

  // ---- fitting the viewport ----

  // The client area scaled as one and centred, by the rule of ui/layout.hpp;
  // the dialogs take the same scale, never below 1.
  function placeClient() {
    var root = document.documentElement, ratio = window.devicePixelRatio || 1;
    var at = Module._qv_place_page(root.clientWidth, root.clientHeight, ratio) >> 3;
    var scale = Module.HEAPF64[at];
    var client = document.getElementById('client');
    client.style.transform = 'translate(' + Module.HEAPF64[at + 1] + 'px,' +
      Module.HEAPF64[at + 2] + 'px) scale(' + scale + ')';
    root.style.setProperty('--scale', String(scale));
    root.style.setProperty('--dialog-scale', String(Math.max(1, scale)));
    canvasBox = null;
  }

  // The overlay over what is on screen, also while the page is pinch-zoomed.
  function placeOverlay() {
    var view = window.visualViewport, overlay = document.getElementById('overlay');
    if (!view || overlay.hidden) return;
    overlay.style.left = view.offsetLeft + 'px';
    overlay.style.top = view.offsetTop + 'px';
    overlay.style.width = view.width + 'px';
    overlay.style.height = view.height + 'px';
  }

  // ---- start ----

  function start() {
    ui = JSON.parse(Module.UTF8ToString(Module._qv_ui_json()));
    var client = document.getElementById('client');
    client.style.width = ui.clientWidth + 'px';
    client.style.height = ui.clientHeight + 'px';
    buildMenus();
    buildTools();
    buildCanvas();
    buildSwatches();
    colourField = document.getElementById('colourField');
    colourField.style.width = ui.colourFieldWidth + 'px';
    colourField.style.height = ui.swatchSize + 'px';
    var cellField = document.getElementById('cellField');
    cellField.style.width = ui.cellFieldWidth + 'px';
    cellText = cellField.appendChild(document.createTextNode(''));
    keepPressesOnTheCanvas();
    followPointers();
    followOtherTabs();
    placeClient();
    window.addEventListener('resize', placeClient);
    if (window.visualViewport) {
      window.visualViewport.addEventListener('resize', placeOverlay);
      window.visualViewport.addEventListener('scroll', placeOverlay);
    }
    document.addEventListener('keydown', keys);
    document.addEventListener('keyup', function (event) {
      if (event.key === 'Alt' && openMenu < 0) document.body.classList.remove('keyboard');
    });
    document.addEventListener('mousedown', function () { document.body.classList.remove('keyboard'); });
    window.addEventListener('pagehide', flushState);
    document.addEventListener('visibilitychange', flushState);
    var state = loadState(), pointer = Module._malloc(state.length || 1);
    Module.HEAPU8.set(state, pointer);
    Module._qv_start(pointer, state.length);
    Module._free(pointer);
    takeLaunchedFiles();
    performance.mark('quorvane-ready');
    if (window.QuorvaneReady) window.QuorvaneReady();
    QuorvaneOffline.start();
  }

  return {
    start: start, showCanvas: showCanvas, showColour: showColour, showCellText: showCellText,
    showMarks: showMarks, showMessage: showMessage, chooseFile: chooseFile,
    deliverDownloads: deliverDownloads, storeState: storeState, openNamedFile: openNamedFile,
    isModal: function () { return modal; }
  };
})();

// The app's manifest only where a browser may fetch it: over file:// it is
// refused, with an error in the console.
if (/^https?:$/.test(location.protocol)) {
  document.head.appendChild(Object.assign(document.createElement('link'),
    { rel: 'manifest', href: 'manifest.webmanifest' }));
}

var Module = { onRuntimeInitialized: QuorvanePage.start };
