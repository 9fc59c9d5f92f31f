// SPDX-License-Identifier: MIT
// The page offline: after one visit its files come from a cache named by
// their content (scripts/build-web fills in the name and the files). A new
// build is a new sw.js, which the browser installs on the next visit; it
// takes over at once and drops the caches of earlier builds.
//
// The page registers it once its first prompt is shown, when the browser has
// just loaded the files: they are taken from the browser's own cache where
// it has them, rather than downloaded again, and from the network where that
// holds another build's (their hashes tell).
const CACHE = 'ggtkgv-@CONTENT@';
const FILES = [@FILES@];  // [name, its hash as subresource integrity]

self.addEventListener('install', (event) => {
  const fetched = FILES.map(([file, integrity]) => fetch(file, { cache: 'force-cache', integrity })
    .catch(() => fetch(file, { cache: 'no-cache', integrity }))
    .then((response) => {
      if (!response.ok) {
        throw new Error(`${file}: ${response.status}`);
      }
      return [file, response];
    }));
  event.waitUntil(Promise.all(fetched)
    .then((responses) => caches.open(CACHE)
      .then((cache) => Promise.all(responses.map(([file, response]) => cache.put(file, response)))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('ggtkgv-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The site's own files from the cache, the page itself for its address
// ("/" as well as index.html); anything else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: true })
      .then((found) => found || (request.mode === 'navigate' ? cache.match('index.html') : undefined)))
    .then((found) => found || fetch(request)));
});
