// Both pages: the service worker that keeps the site for use offline. It is
// registered once the page is ready, so that a first visit fetches nothing
// but the page's own files before then; when the page is idle it is asked to
// keep the files left for later (the converter's worker, 1.2 MB).
var QuorvaneOffline = {
  start: function () {
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').then(function () {
      return navigator.serviceWorker.ready;
    }).then(function (registration) {
      var keepTheRest = function () { registration.active.postMessage('keep-the-rest'); };
      if (window.requestIdleCallback) requestIdleCallback(keepTheRest, { timeout: 5000 });
      else setTimeout(keepTheRest, 1000);
    }).catch(function () {});  // the pages work without it, online
  }
};
