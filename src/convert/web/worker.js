// The worker's side, before Emscripten's runtime in the same script: it
// converts one file per message, so the page never waits on a conversion.
var Module = {
  onRuntimeInitialized: function () {
    postMessage({ type: 'ready', info: JSON.parse(UTF8ToString(_quorvane_convert_info())) });
  },
};

self.onmessage = function (event) {
  var job = event.data;
  var input = new Uint8Array(job.bytes);
  var pointer = _malloc(Math.max(1, input.length));
  if (!pointer) {
    postMessage({ type: 'done', id: job.id, ok: false,
                  messages: 'quorvane-convert: ' + job.name + ': out of memory\n' });
    return;
  }
  HEAPU8.set(input, pointer);
  // The texts on the heap: ccall's strings go on the stack, which a long
  // option value would overrun.
  var texts = [job.name, job.options, job.taken].map(function (text) {
    var size = lengthBytesUTF8(text) + 1, at = _malloc(size);
    if (at) stringToUTF8(text, at, size);
    return at;
  });
  var stored = texts.indexOf(0) < 0;
  var ok = stored && _quorvane_convert(texts[0], pointer, input.length, texts[1], texts[2]) === 1;
  texts.forEach(function (at) { if (at) _free(at); });
  _free(pointer);
  var result = { type: 'done', id: job.id, ok: ok,
                 messages: stored ? UTF8ToString(_quorvane_convert_messages())
                                  : 'quorvane-convert: ' + job.name + ': out of memory\n',
                 name: stored ? UTF8ToString(_quorvane_convert_output_name()) : '',
                 option: stored ? UTF8ToString(_quorvane_convert_refused_option()) : '' };
  var transfer = [];
  if (result.ok) {
    var output = _quorvane_convert_output();
    result.output = HEAPU8.slice(output, output + _quorvane_convert_output_size()).buffer;
    result.previews = [0, 1].map(function (zx) {
      var at = _quorvane_convert_preview(zx);
      return HEAPU8.slice(at, at + _quorvane_convert_preview_size(zx)).buffer;
    });
    transfer = [result.output].concat(result.previews);
  }
  postMessage(result, transfer);
};
