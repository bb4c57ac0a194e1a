// Runs in the editor page (injected by run_bench.py): a Pen move and a
// Line-preview move through the page's own pointer handler, from the event
// to the pixels on the canvas, and the memcpy baseline in the same wasm run.
// Each figure is in nanoseconds per move (per copy for the baseline).
(function (moves, repetitions) {
  var canvas = document.getElementById('canvas');
  var context = canvas.getContext('2d');
  var box = canvas.getBoundingClientRect();
  function pointer(type, x, y, buttons) {
    canvas.dispatchEvent(new PointerEvent(type, { clientX: box.left + x, clientY: box.top + y,
      buttons: buttons, button: type === 'pointermove' ? -1 : 0, pointerId: 1, bubbles: true,
      isPrimary: true, pointerType: 'mouse' }));
  }
  function flush() { return context.getImageData(0, 0, 1, 1).data[0]; }
  // As the desktop benchmark: the ZX view with the grid, moves between two far cells.
  Module._qv_dispatch(0);
  Module._qv_dispatch(4);
  Module._qv_dispatch(6);
  var points = [[260, 200], [500, 380]];
  function pen() {
    Module._qv_dispatch(8);
    var colour = 0, start = performance.now();
    for (var i = 0; i < moves; ++i) {
      Module._qv_swatch((colour = (colour + 1) % 72) + 1);  // a new colour on every move
      pointer('pointermove', points[i & 1][0], points[i & 1][1], 1);
    }
    flush();
    return (performance.now() - start) * 1e6 / moves;
  }
  function line() {
    Module._qv_dispatch(10);
    pointer('pointerdown', 8, 8, 1);
    pointer('pointerup', 8, 8, 0);  // the anchor: top left
    var start = performance.now();
    for (var i = 0; i < moves; ++i) pointer('pointermove', points[i & 1][0], points[i & 1][1], 0);
    flush();
    var ns = (performance.now() - start) * 1e6 / moves;
    Module._qv_dispatch(10);  // no pending line for the next round
    return ns;
  }
  function baseline() {
    var copies = moves, start = performance.now();
    Module._qv_bench_memcpy(copies);
    return (performance.now() - start) * 1e6 / copies;
  }
  var best = { pen: Infinity, line: Infinity, memcpy: Infinity };
  for (var r = 0; r < repetitions; ++r) {
    best.memcpy = Math.min(best.memcpy, baseline());
    best.pen = Math.min(best.pen, pen());
    best.line = Math.min(best.line, line());
  }
  return best;
})
