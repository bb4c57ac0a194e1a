// The service worker: every file of the site in one cache, so the pages load
// offline after the first visit. scripts/build-web.sh fills in the lists and
// the cache name, which changes with the files. The files of LATER are kept
// when a page says it is idle (offline.js), or when first fetched.
'use strict';
var CACHE = 'quorvane-@VERSION@';
var FILES = @FILES@;
var LATER = @LATER@;

// Revalidated rather than fetched again: what the page has just loaded comes
// back from the browser's own cache as "not modified", and nothing stale does.
function keep(cache, names) {
  return cache.addAll(names.map(function (name) { return new Request(name, { cache: 'no-cache' }); }));
}

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return keep(cache, FILES);
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf('quorvane-') === 0 && name !== CACHE;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('message', function (event) {
  if (event.data !== 'keep-the-rest') return;
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return Promise.all(LATER.map(function (name) {
      return cache.match(name).then(function (hit) { return hit || keep(cache, [name]); });
    }));
  }));
});

function isLater(request) {
  var path = new URL(request.url).pathname;
  return LATER.some(function (name) { return path.slice(-name.length - 1) === '/' + name; });
}

// The cache first: the files of one build belong together.
self.addEventListener('fetch', function (event) {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.match(event.request, { ignoreSearch: true }).then(function (hit) {
    if (hit) return hit;
    return fetch(event.request).then(function (response) {
      if (response.ok && isLater(event.request)) {
        var copy = response.clone();
        caches.open(CACHE).then(function (cache) { return cache.put(event.request, copy); });
      }
      return response;
    });
  }));
});
