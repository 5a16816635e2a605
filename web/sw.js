// The site kept in the browser, so that the page starts with no network.
// The build writes this file from web/sw.js (web/make-sw.cmake): the site's
// files with a SHA-256 of each, and a version named after them all. A
// version is one cache, taken whole at install or not at all, so a page
// never runs one build's budkeep.js with another's budkeep.wasm.
'use strict';
const VERSION = '@SW_VERSION@';
const FILES = {
@SW_FILES@};

// Other copies of the game on the same origin keep their own caches.
const scope = new URL(self.registration.scope);
const prefix = 'budkeep ' + scope.pathname + ' ';
const CACHE = prefix + VERSION;

function hex(buf) {
  return Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');
}

// Past the HTTP cache, and checked against the list: a host caught half way
// through a deploy fails the install, and the version before stays.
async function fetchChecked(name) {
  const res = await fetch(new Request(name, { cache: 'no-cache' }));
  if (!res.ok) throw new Error(name + ': ' + res.status + ' ' + res.statusText);
  const got = hex(await crypto.subtle.digest('SHA-256', await res.clone().arrayBuffer()));
  if (got !== FILES[name]) throw new Error(name + ': not the file of version ' + VERSION);
  return res;
}

self.addEventListener('install', (e) => {
  e.waitUntil((async () => {
    const got = await Promise.all(Object.keys(FILES).map(async (n) => [n, await fetchChecked(n)]));
    const cache = await caches.open(CACHE);
    await Promise.all(got.map(([n, res]) => cache.put(n, res)));
  })());
});

self.addEventListener('activate', (e) => {
  e.waitUntil((async () => {
    for (const k of await caches.keys()) if (k.startsWith(prefix) && k !== CACHE) await caches.delete(k);
    // The first visit's page is served from the cache from now on.
    await self.clients.claim();
  })());
});

self.addEventListener('message', (e) => {
  if (e.data === 'take-over') self.skipWaiting();
  else if (e.data === 'version' && e.ports[0]) e.ports[0].postMessage(VERSION);
});

// When this version last handed over: a new one that fails to take over is
// asked again 10 s later at the soonest, so the page never reloads in a loop.
let handedAt = -Infinity;

async function answer(req, name) {
  // A reload of the last page of this version: the waiting one takes over,
  // and the page is loaded again under it. With other pages of this version
  // open it waits for them, as they may still fetch their files.
  if (req.mode === 'navigate' && self.registration.waiting && Date.now() - handedAt > 10000 &&
      (await self.clients.matchAll({ type: 'window' })).length <= 1) {
    handedAt = Date.now();
    self.registration.waiting.postMessage('take-over');
    // The header, a meta tag and a late reload: the browser may let one pass.
    return new Response('<!doctype html><meta http-equiv="refresh" content="0">' +
      '<script>setTimeout(function () { location.reload(); }, 1000);</script>',
    { headers: { Refresh: '0', 'Content-Type': 'text/html; charset=utf-8' } });
  }
  const hit = await (await caches.open(CACHE)).match(name);
  return hit || fetch(req);
}

self.addEventListener('fetch', (e) => {
  const req = e.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  let name = url.pathname.slice(scope.pathname.length);
  if (name === '') name = 'index.html';
  // What the site does not list (a ?keys= script) is the network's.
  if (!Object.prototype.hasOwnProperty.call(FILES, name)) return;
  e.respondWith(answer(req, name));
});
