#!/usr/bin/env node
// The page's CPU in headed Chromium and the desktop window's, screen by
// screen, in one run; bench/page_cpu.sh brings the X server, the sound
// server and the save, and runs this under a timeout.
//   node bench/page_cpu.js --site DIR --exe BUDKEEP --tmp DIR --save FILE
//     --intro-wait SECONDS [--span SECONDS]
'use strict';

const fs = require('fs');
const path = require('path');
const http = require('http');
const { spawn, spawnSync } = require('child_process');

const repo = path.resolve(__dirname, '..');
function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const site = path.resolve(arg('--site', path.join(repo, 'build-web', 'site')));
const exe = path.resolve(arg('--exe', path.join(repo, 'build', 'budkeep')));
const tmp = path.resolve(arg('--tmp', '/tmp'));
const savFile = arg('--save', '');
const span = Number(arg('--span', '20'));
const introWait = Number(arg('--intro-wait', '10'));
// The intro waits for a key at introWait s; its span ends well before.
const introLead = 1.5;
const introSpan = Math.min(span, 7, introWait - introLead - 1);
// The story types its first page for about 22 s after the key.
const storyLead = 2;
const storySpan = Math.min(span, 18);
const battleLead = 9;  // the level start: banner, falling sky, shield, plants
const settle = 2;
const only = arg('--only', '');  // page or window: the other side is left out

const sleep = (s) => new Promise((r) => setTimeout(r, s * 1000));
const notes = [];
const R = {};  // row -> { page, window, pageSplit }

// ------------------------------------------------------------ CPU from /proc

const HZ = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;

// Every process: pid -> { ppid, ticks (utime + stime), start }
function allStats() {
  const out = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    let s;
    try { s = fs.readFileSync(`/proc/${d}/stat`, 'latin1'); } catch (e) { continue; }
    // The name may hold spaces and parentheses: the fields start after the last ')'.
    const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
    out.set(Number(d), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), start: f[19] });
  }
  return out;
}

// The root and all its descendants now: "pid:start" -> { pid, ticks }
function tree(root) {
  const all = allStats();
  const kids = new Map();
  for (const [pid, s] of all) {
    if (!kids.has(s.ppid)) kids.set(s.ppid, []);
    kids.get(s.ppid).push(pid);
  }
  const out = new Map();
  const todo = all.has(root) ? [root] : [];
  while (todo.length) {
    const pid = todo.pop();
    const s = all.get(pid);
    out.set(`${pid}:${s.start}`, { pid, ticks: s.ticks });
    for (const k of kids.get(pid) || []) todo.push(k);
  }
  return out;
}

const types = new Map();  // "pid:start" -> kind, read once
function kindOf(key, pid) {
  if (types.has(key)) return types.get(key);
  let cmd = '';
  try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').replace(/\0/g, ' '); } catch (e) { /* gone */ }
  let k;
  if (/--type=renderer/.test(cmd)) k = 'renderer';
  else if (/--type=gpu-process/.test(cmd)) k = 'gpu';
  else if (/--type=utility/.test(cmd)) k = /AudioService/.test(cmd) ? 'audio' : 'utility';
  else if (/--type=zygote/.test(cmd)) k = 'zygote';
  else if (/--type=/.test(cmd)) k = 'other';
  else if (/chromium/.test(cmd.split(' ')[0]) && !/\/bin\/(ba|da)?sh\b/.test(cmd)) k = 'browser';
  else k = 'other';  // the wrapper script, a game
  types.set(key, k);
  return k;
}

// CPU of root and its descendants over the next `secs` seconds, in % of a
// core: the set at both ends; one that ended within counts to its last
// reading (taken every half second), one that began counts from nothing.
async function measure(root, secs) {
  const t0 = process.hrtime.bigint();
  const first = tree(root);
  const last = new Map(first);
  for (const [key, v] of first) kindOf(key, v.pid);
  const poll = setInterval(() => {
    for (const [key, v] of tree(root)) { last.set(key, v); kindOf(key, v.pid); }
  }, 500);
  await sleep(secs);
  clearInterval(poll);
  const end = tree(root);
  const t1 = process.hrtime.bigint();
  const wall = Number(t1 - t0) / 1e9;
  const split = {};
  let ticks = 0, born = 0, ended = 0;
  for (const key of new Set([...first.keys(), ...last.keys(), ...end.keys()])) {
    const b = first.has(key) ? first.get(key).ticks : 0;
    const e = (end.get(key) || last.get(key)).ticks;
    if (!first.has(key)) ++born;
    if (!end.has(key)) ++ended;
    const k = kindOf(key, (end.get(key) || last.get(key)).pid);
    split[k] = (split[k] || 0) + (e - b);
    ticks += e - b;
  }
  const pct = (t) => 100 * t / HZ / wall;
  for (const k of Object.keys(split)) split[k] = pct(split[k]);
  return { pct: pct(ticks), split, wall, born, ended, procs: end.size };
}

// ---------------------------------------------------------------- the server

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.txt': 'text/plain; charset=utf-8',
};
// Chromium's own floor, for the rows that show what no page here can go
// under: a 640x480 canvas with one small square changed at the battle's
// rate (18.2 a second), drawn by a worker at its next animation frame as the
// game's page draws; and, after a click, an AudioWorklet that plays silence.
const FLOOR = {
  '/__floor/index.html': ['text/html; charset=utf-8', `<!doctype html><title>floor</title>
<body style="margin:0;background:#000"><canvas id="c" width="640" height="480"></canvas><button id="b">sound</button>
<script>
const q = new URLSearchParams(location.search);
if (q.get('frames') === '1') {
  const off = document.getElementById('c').transferControlToOffscreen();
  new Worker('draw.js').postMessage({ canvas: off }, [off]);
}
document.getElementById('b').onclick = async () => {
  const ac = new AudioContext();
  await ac.audioWorklet.addModule('silence.js');
  new AudioWorkletNode(ac, 'silence').connect(ac.destination);
  window.audioState = () => ac.state;
};
</script>`],
  '/__floor/draw.js': ['text/javascript; charset=utf-8', `
onmessage = (e) => {
  const ctx = e.data.canvas.getContext('2d', { alpha: false });
  const img = ctx.createImageData(16, 16), px = new Uint32Array(img.data.buffer);
  let n = 0;
  const tick = () => {
    ++n;
    px.fill(n & 1 ? 0xFF0000AA : 0xFF00AA00);
    requestAnimationFrame(() => ctx.putImageData(img, (n * 37) % 624, (n * 23) % 464));
    setTimeout(tick, 1000 / 18.2);
  };
  tick();
};`],
  '/__floor/silence.js': ['text/javascript; charset=utf-8',
    "registerProcessor('silence', class extends AudioWorkletProcessor { process(i, o) { o[0][0].fill(0); return true; } });"],
};

function startServer(root) {
  const server = http.createServer((req, res) => {
    const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (FLOOR[p]) { res.writeHead(200, { 'Content-Type': FLOOR[p][0] }); res.end(FLOOR[p][1]); return; }
    const file = path.join(root, p.endsWith('/') ? p + 'index.html' : p);
    if (!file.startsWith(root + path.sep)) { res.writeHead(403); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(p === '/favicon.ico' ? 204 : 404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// -------------------------------------------------------------- the page

async function until(fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(0.1);
  }
}

// What is on the program's screen, in a few words (read in the page: the
// screen itself is 300 KB).
function looks(page) {
  return page.evaluate(() => {
    const s = window.budkeep.screen();
    if (s.width !== 640) return { w: s.width };
    const seen = new Set(s.pixels);
    let top = false;
    for (let y = 0; y < 20 && !top; ++y)
      for (let x = 0; x < 300; ++x) if (s.pixels[y * 640 + x] === 15) { top = true; break; }
    return { w: 640, colours: [...seen].sort((a, b) => a - b), top, divider: s.pixels[300 * 640 + 479] };
  });
}
const isMenu = (l) => l.w === 640 && l.colours.every((c) => [0, 9, 13].includes(c)) &&
  l.colours.includes(9) && l.colours.includes(13);
const isStory = (l) => l.w === 640 && l.top && l.colours.every((c) => c === 0 || c === 15);
const isBattle = (l) => l.w === 640 && l.divider === 7;

async function pressUntil(page, key, cond, ms) {
  return until(async () => {
    if (cond(await looks(page))) return true;
    await page.keyboard.press(key);
    await sleep(1);
    return cond(await looks(page));
  }, ms);
}

function storedFile(page, name) {
  return page.evaluate((n) => new Promise((resolve) => {
    const open = indexedDB.open('budkeep');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('files')) { db.close(); resolve(null); return; }
      const get = db.transaction('files', 'readonly').objectStore('files').get(n);
      get.onsuccess = () => { db.close(); resolve(get.result ? Array.from(get.result.data) : null); };
      get.onerror = () => { db.close(); resolve(null); };
    };
  }), name).then((a) => (a ? Buffer.from(a) : null));
}

const sinkInputs = () => (spawnSync('timeout', ['5', 'pactl', 'list', 'short', 'sink-inputs'], { encoding: 'utf8' })
  .stdout || '').split('\n').filter(Boolean).length;

// The page at the gesture, at the whole scale (1x in this window).
async function openGame(ctx, base, tab, more = '') {
  const page = tab || await ctx.newPage();
  page.on('pageerror', (e) => notes.push(`page error: ${e.message}`));
  await page.goto(`${base}/?seed=1&time=12:00:00${more}`, { timeout: 30000 });
  await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture' &&
    !document.getElementById('start').disabled, null, { timeout: 30000 });
  // The scale is in the settings panel, closed again for the spans.
  if (await page.locator('#scale').innerText() !== 'Scale: whole') {
    await page.click('#settings', { timeout: 5000 });
    for (let i = 0; i < 2 && await page.locator('#scale').innerText() !== 'Scale: whole'; ++i)
      await page.click('#scale', { timeout: 5000 });
    await page.click('#settings', { timeout: 5000 });
  }
  return page;
}

async function startGame(page) {
  await page.click('#start', { timeout: 10000 });
  const pic = await until(async () => (await looks(page)).top, 15000);
  const at = Date.now();
  await page.focus('canvas').catch(() => {});
  return pic ? at : null;
}

async function pageRuns(browserPid, browser, base, sav) {
  const pageSpan = async (row, secs) => {
    const m = await measure(browserPid, secs);
    R[row] = Object.assign(R[row] || {}, { page: m.pct, pageSplit: m.split, pageSecs: secs });
    if (m.born || m.ended) notes.push(`page, ${row}: ${m.born} processes began and ${m.ended} ended in the span`);
  };
  // The default profile's context: there playwright leaves the pages'
  // focus and visibility to the browser (noDefaults).
  const ctx = browser.contexts()[0];
  const blank = ctx.pages()[0] || await ctx.newPage();
  await blank.goto('about:blank');
  await sleep(3);
  await pageSpan('baseline', span);

  let page = await openGame(ctx, base, blank);
  await page.setInputFiles('#upload', { name: 'BUDKEEPS.SAV', mimeType: 'application/octet-stream', buffer: sav });
  const stored = await until(async () => { const b = await storedFile(page, 'BUDKEEPS.SAV'); return b && b.equals(sav); }, 10000);
  if (!stored) notes.push('page: the save is not in the page\'s storage after its upload: the battle is not level 8');
  // A first visit's service worker fetches the site into its cache: once, not the start screen's cost.
  const worker = await page.evaluate(() => (navigator.serviceWorker ? Promise.race([
    navigator.serviceWorker.ready.then(() => 'ready'),
    new Promise((r) => setTimeout(() => r('not ready in 15 s'), 15000))]) : 'none'));
  if (worker !== 'ready') notes.push(`page: service worker ${worker}`);
  // A page's first seconds (the worker's and the store's work after a first
  // visit) are not what a player waiting at it costs: measured 10 s on, it
  // is nothing above about:blank.
  await sleep(Math.max(settle, 10));
  await pageSpan('start', span);

  const pic = await startGame(page);
  if (!pic) { notes.push('page: no intro after the start click'); return; }
  await sleep(introLead - (Date.now() - pic) / 1000);
  await pageSpan('intro', introSpan);
  await sleep(introWait + 0.4 - (Date.now() - pic) / 1000);
  if (!await pressUntil(page, 'Space', isMenu, 20000)) { notes.push('page: no menu after the intro'); return; }
  await sleep(settle);
  await pageSpan('menu', span);
  // V8's collection once a page goes quiet and the browser's own work half
  // a minute after a load fall in the first span; a player at the menu
  // pays them once.
  await pageSpan('menu2', span);

  await page.keyboard.press('l');
  const lAt = Date.now();
  await sleep(battleLead);
  if (!isBattle(await looks(page))) notes.push('page: no battle 9 s after L');
  await page.screenshot({ path: path.join(tmp, 'page-battle.png'), timeout: 10000 }).catch(() => {});
  const audio = await page.evaluate(() => window.budkeep.audioState());
  const streams = sinkInputs();
  const box = await page.evaluate(() => {
    const c = document.getElementById('screen'), px = window.budkeep.canvasSize();
    return { w: px.width, h: px.height, cw: c.clientWidth, ch: c.clientHeight, dpr: window.devicePixelRatio,
      by: window.budkeep.drawnBy };
  });
  notes.push(`page battle: audio context ${audio}, ${streams} stream(s) on the sound server, ` +
    `canvas ${box.w}x${box.h} shown at ${box.cw}x${box.ch} CSS px (device pixel ratio ${box.dpr}, drawn by the ${box.by}), ` +
    `span from ${((Date.now() - lAt) / 1000).toFixed(1)} s after L`);
  if (streams < 1) notes.push('page battle: no stream on the sound server');
  // The battle has its quiet seconds (the context sleeps then): what counts
  // is that it sounded in the span.
  const tones0 = await page.evaluate(() => window.budkeep.tones.length);
  await pageSpan('battle', span);
  const sounded = await page.evaluate(() => window.budkeep.tones.length) - tones0;
  const audioAfter = await page.evaluate(() => window.budkeep.audioState());
  notes.push(`page battle: ${sounded} speaker changes in the span, the audio context ${audioAfter} at its end`);
  if (!sounded)
    notes.push('page battle: the battle did not sound in its span: no sound rendered');
  if (!isBattle(await looks(page))) notes.push('page: the battle was over by the end of its span: its figure is not one');

  // Another tab in front: the game's is hidden, its battle under way.
  const other = await ctx.newPage();
  await other.bringToFront();
  await sleep(0.5);
  const vis = await page.evaluate(() => document.visibilityState);
  if (vis !== 'hidden') notes.push(`page: the game's tab is ${vis} behind the other tab: the hidden row is not one`);
  await sleep(settle);
  await pageSpan('hidden', span);
  // The browser's own work at a switch of tabs may outlast the first seconds.
  await pageSpan('hidden2', span);
  await page.bringToFront();
  await sleep(0.5);
  if (!isBattle(await looks(page))) notes.push('page: no battle when the game\'s tab came back');

  // The story, in the other tab once this one is gone: it owns the files then.
  await page.close();
  page = await openGame(ctx, base, other);
  const pic2 = await startGame(page);
  if (!pic2) { notes.push('page: no intro at the second start'); return; }
  await sleep(introWait + 0.4 - (Date.now() - pic2) / 1000);
  if (!await pressUntil(page, 'Space', isMenu, 20000)) { notes.push('page: no menu at the second start'); return; }
  await sleep(1);
  await page.keyboard.press('i');
  const iAt = Date.now();
  await sleep(storyLead);
  if (!isStory(await looks(page))) notes.push('page: no story 2 s after I');
  await pageSpan('story', storySpan);
  if (!isStory(await looks(page))) notes.push('page: the story was over by the end of its span');
  if ((Date.now() - iAt) / 1000 > 23) notes.push('page: the story span ran past the first page\'s typing');

  // The battle again, its canvas drawn on the page's own thread as where no
  // worker may draw it: what the worker saves, in the same run.
  page = await openGame(ctx, base, page, '&worker=0');
  if (await startGame(page)) {
    const at = Date.now();
    await sleep(introWait + 0.4 - (Date.now() - at) / 1000);
    if (await pressUntil(page, 'Space', isMenu, 20000)) {
      await sleep(1);
      await page.keyboard.press('l');
      await sleep(battleLead);
      const by = await page.evaluate(() => window.budkeep.drawnBy);
      if (!isBattle(await looks(page)) || by !== 'page') notes.push(`page, ?worker=0: no battle drawn by the page (${by})`);
      await pageSpan('battlePage', span);
    } else notes.push('page, ?worker=0: no menu');
  } else notes.push('page, ?worker=0: no intro');

  await page.goto(`${base}/__floor/index.html?frames=1`, { timeout: 30000 });
  await sleep(settle);
  await pageSpan('floorFrames', span);
  await page.click('#b', { timeout: 5000 });
  const playing = await until(() => page.evaluate(() => window.audioState && window.audioState() === 'running'), 10000);
  if (!playing) notes.push('page floor: the silent worklet did not run');
  await sleep(settle);
  await pageSpan('floorBoth', span);
  await page.goto(`${base}/__floor/index.html`, { timeout: 30000 });
  await page.click('#b', { timeout: 5000 });
  await until(() => page.evaluate(() => window.audioState && window.audioState() === 'running'), 10000);
  await sleep(settle);
  await pageSpan('floorAudio', span);
  // The hidden row's two tabs: a still page behind about:blank.
  await page.goto(`${base}/__floor/index.html`, { timeout: 30000 });
  const front = await ctx.newPage();
  await front.bringToFront();
  await sleep(0.5);
  const hidden = await page.evaluate(() => document.visibilityState);
  if (hidden !== 'hidden') notes.push(`page floor: the still page is ${hidden} behind the other tab`);
  await sleep(settle);
  await pageSpan('floorHidden', span);
  await front.close();
}

// ------------------------------------------------------------- the window

const x = (...a) => spawnSync('timeout', ['10', ...a], { encoding: 'utf8' });
const xkey = (k) => x('xdotool', 'key', k);
// What the window shows, as looks() tells it of the page; a picture of it
// in the kept folder.
let shots = 0;
function windowLooks(wid) {
  const png = path.join(tmp, `window-${++shots}.png`);
  const shot = x('import', '-window', wid, png);
  if (shot.status !== 0 && !windowLooks.told) {
    windowLooks.told = true;
    notes.push(`window: no picture of it: ${(shot.stderr || shot.error || '').toString().split('\n')[0]}`);
  }
  const colours = (x('convert', png, '-unique-colors', 'txt:-').stdout || '').match(/#[0-9A-F]{6}/g) || [];
  const at = x('convert', png, '-crop', '1x1+479+300', 'txt:-').stdout || '';
  const top = x('convert', png, '-crop', '300x20+0+0', '-unique-colors', 'txt:-').stdout || '';
  const index = { '#000000': 0, '#5555FF': 9, '#FF55FF': 13, '#FFFFFF': 15, '#AAAAAA': 7 };
  return { w: 640, colours: colours.map((c) => (c in index ? index[c] : 99)), top: /#FFFFFF/.test(top),
    divider: /#AAAAAA/.test(at) ? 7 : -1, png };
}
// Presses key until cond holds, as pressUntil does for the page.
async function xpressUntil(wid, key, cond, tries) {
  for (let i = 0; i < tries; ++i) {
    if (cond(windowLooks(wid))) return true;
    xkey(key);
    await sleep(1);
  }
  return cond(windowLooks(wid));
}

let game = null;
function startWindow(data) {
  fs.rmSync(data, { recursive: true, force: true });
  fs.mkdirSync(data);
  if (savFile) fs.copyFileSync(savFile, path.join(data, 'BUDKEEPS.SAV'));
  game = spawn(exe, ['--data-dir', data, '--config', path.join(tmp, 'none.conf'), '--scale', '1',
    '--seed', '1', '--time', '12:00:00'],
  { cwd: data, stdio: ['ignore', 'ignore', fs.openSync(path.join(tmp, 'window.err'), 'a')],
    env: Object.assign({}, process.env, { SDL_AUDIODRIVER: 'pulseaudio' }) });
  fs.appendFileSync(path.join(tmp, 'pids'), `${game.pid}\n`);
  const t0 = Date.now();
  // Polled: a search fails outright on a window that goes while it looks.
  let wid = '';
  for (let i = 0; i < 100 && !wid && game.exitCode === null; ++i) {
    // By its process: the browser's window, named after the page, may linger.
    // The one on the screen: the window SDL makes first need not be the one it keeps.
    wid = (x('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(game.pid), '--name', '^Budkeep').stdout || '')
      .split('\n').filter(Boolean).pop() || '';
    if (!wid) spawnSync('sleep', ['0.2']);
  }
  if (!wid) return null;
  x('xdotool', 'windowfocus', '--sync', wid);
  return { wid, t0 };
}
async function stopWindow() {
  if (!game) return;
  const g = game;
  game = null;
  if (g.exitCode !== null) return;
  const done = new Promise((r) => g.once('exit', r));
  g.kill('SIGTERM');
  await Promise.race([done, sleep(5)]);
  if (g.exitCode === null) g.kill('SIGKILL');
}

async function windowRuns() {
  const winSpan = async (row, secs) => {
    const m = await measure(game.pid, secs);
    R[row] = Object.assign(R[row] || {}, { window: m.pct, windowSecs: secs });
  };
  const data = path.join(tmp, 'data');
  let w = startWindow(data);
  if (!w) { notes.push('window: no window'); await stopWindow(); return; }
  // Emulated time runs from the start, as the wall's.
  await sleep(introLead - (Date.now() - w.t0) / 1000);
  await winSpan('intro', introSpan);
  await sleep(introWait + 0.4 - (Date.now() - w.t0) / 1000);
  if (!await xpressUntil(w.wid, 'space', isMenu, 10)) { notes.push('window: no menu after the intro'); return; }
  await sleep(settle);
  await winSpan('menu', span);
  await winSpan('menu2', span);

  xkey('l');
  const lAt = Date.now();
  await sleep(1);
  if (isMenu(windowLooks(w.wid))) notes.push('window: L was not taken at the menu');
  await sleep(battleLead - (Date.now() - lAt) / 1000);
  if (!isBattle(windowLooks(w.wid))) notes.push('window: no battle 9 s after L');
  const streams = sinkInputs();
  if (streams < 1) notes.push('window battle: no stream on the sound server');
  await winSpan('battle', span);
  if (!isBattle(windowLooks(w.wid))) notes.push('window: the battle was over by the end of its span: its figure is not one');

  x('xdotool', 'windowminimize', w.wid);
  await sleep(0.5);
  if (/IsViewable/.test(x('xwininfo', '-id', w.wid).stdout || '')) {
    // No window manager on this X server: do what one does to iconify.
    x('xdotool', 'windowunmap', w.wid);
    notes.push('window, hidden: no window manager to minimise it: unmapped as one does');
  }
  await sleep(settle);
  if (game.exitCode !== null) { notes.push('window: the game ended when it was minimised'); return; }
  // One span only: the window's battle goes on unmapped, and ends.
  await winSpan('hidden', span);
  x('xdotool', 'windowmap', '--sync', w.wid);
  await sleep(0.5);
  if (!isBattle(windowLooks(w.wid))) notes.push('window: no battle when it was shown again: the hidden row is not one');
  await stopWindow();

  w = startWindow(data);
  if (!w) { notes.push('window: no window at the second start'); await stopWindow(); return; }
  await sleep(introWait + 0.4 - (Date.now() - w.t0) / 1000);
  if (!await xpressUntil(w.wid, 'space', isMenu, 10)) { notes.push('window: no menu at the second start'); return; }
  await sleep(1);
  xkey('i');
  await sleep(storyLead);
  if (!isStory(windowLooks(w.wid))) notes.push('window: no story 2 s after I');
  await winSpan('story', storySpan);
  if (!isStory(windowLooks(w.wid))) notes.push('window: the story was over by the end of its span');
  await stopWindow();
}

// ---------------------------------------------------------------- the table

const ROWS = [
  ['baseline', 'about:blank (baseline)', null],
  ['start', 'start screen, before the click', 0.2],
  ['intro', `intro (${introSpan} s from ${introLead} s)`, 2],
  ['menu', 'menu, its first span', 0.2],
  ['menu2', 'menu, the span after', 0.2],
  ['story', `story (${storySpan} s from ${storyLead} s after I)`, 1],
  ['battle', 'battle, level 8, 1x, sound on', 3],
  ['battlePage', 'the same, drawn on the page\'s thread', null],
  ['hidden', 'hidden tab / minimised window, in a battle', 0.1],
  ['hidden2', 'the same, the span after', 0.1],
  ['floorFrames', 'floor: a square changed 18.2 times a second', null],
  ['floorAudio', 'floor: an AudioWorklet playing silence', null],
  ['floorBoth', 'floor: the two together', null],
  ['floorHidden', 'floor: a still page in a hidden tab', null],
];

function table(version) {
  const base = R.baseline && R.baseline.page;
  const f = (v) => (v === undefined || v === null || Number.isNaN(v) ? '-' : v.toFixed(2));
  const lines = [];
  lines.push(`Chromium ${version}, headed on Xvfb; ${span} s spans unless said; CPU in % of one core`);
  lines.push(`${'screen'.padEnd(46)} ${'page %'.padStart(7)} ${'above'.padStart(7)}  ${'goal'.padEnd(6)} ${'met?'.padEnd(5)} ${'window %'.padStart(8)}`);
  for (const [key, name, goal] of ROWS) {
    const r = R[key] || {};
    const above = r.page !== undefined && base !== undefined && key !== 'baseline' ? r.page - base : undefined;
    const met = goal === null || above === undefined ? '-' : Math.round(above * 100) <= Math.round(goal * 100) ? 'yes' : 'NO';
    const win = key === 'baseline' || key === 'start' || key === 'battlePage' || key.startsWith('floor') ? '-' : f(r.window);
    lines.push(`${name.padEnd(46)} ${f(r.page).padStart(7)} ${f(above).padStart(7)}  ${(goal === null ? '-' : `<= ${goal}`).padEnd(6)} ${met.padEnd(5)} ${win.padStart(8)}`);
  }
  const kinds = ['browser', 'gpu', 'renderer', 'audio', 'utility', 'zygote', 'other'];
  for (const [key] of ROWS) {
    const s = R[key] && R[key].pageSplit;
    if (!s) continue;
    lines.push(`page by process, ${key}: ` + kinds.filter((k) => k in s).map((k) => `${k} ${s[k].toFixed(2)}`).join(', '));
  }
  return lines.join('\n');
}

// ----------------------------------------------------------------------- main

let browser = null, server = null, browserPid = 0;
async function main() {
  const { chromium } = require(require.resolve('playwright-core', { paths: [path.join(repo, 'tests', 'web')] }));
  const sav = savFile ? fs.readFileSync(savFile) : null;
  server = await startServer(site);
  const base = `http://127.0.0.1:${server.address().port}`;
  // Launched as a user would, not by playwright, which would keep every
  // page it launches focused and visible; attached to over CDP.
  const chrome = spawn(process.env.CHROMIUM || '/usr/bin/chromium', [
    `--user-data-dir=${path.join(tmp, 'profile')}`, '--remote-debugging-port=0',
    '--window-position=0,0', '--window-size=1024,800', '--no-first-run', '--no-default-browser-check',
    '--disable-sync', '--disable-background-networking', '--disable-component-update', '--password-store=basic',
    ...(process.getuid() === 0 ? ['--no-sandbox'] : []), 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  browserPid = chrome.pid;
  fs.appendFileSync(path.join(tmp, 'pids'), `${browserPid}\n`);
  const log = fs.createWriteStream(path.join(tmp, 'chromium.log'));
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    const t = setTimeout(() => reject(new Error('chromium: no DevTools endpoint in 30 s')), 30000);
    chrome.stderr.on('data', (d) => {
      log.write(d);
      text += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) { clearTimeout(t); resolve(m[1]); }
    });
    chrome.once('exit', (c) => reject(new Error(`chromium ended (${c})`)));
  });
  browser = await chromium.connectOverCDP(endpoint, { noDefaults: true, timeout: 30000 });
  const version = browser.version();
  try {
    if (only !== 'window') await pageRuns(browserPid, browser, base, sav);
  } catch (e) {
    notes.push(`page: ${e.message.split('\n')[0]}`);
  }
  await browser.close().catch(() => {});
  browser = null;
  killTree(browserPid);
  browserPid = 0;
  server.close();
  server = null;
  try {
    if (only !== 'page') await windowRuns();
  } catch (e) {
    notes.push(`window: ${e.message.split('\n')[0]}`);
  }
  await stopWindow();
  console.log(table(version));
  for (const n of notes) console.log(n);
}

// The browser runs under Debian's wrapper script: its whole tree, by pid.
function killTree(root) {
  for (const v of tree(root).values()) { try { process.kill(v.pid, 'SIGKILL'); } catch (e) { /* gone */ } }
}
function hardStop() {
  if (game && game.exitCode === null) game.kill('SIGKILL');
  if (browserPid) killTree(browserPid);
}
process.on('SIGTERM', () => { hardStop(); process.exit(1); });
process.on('SIGINT', () => { hardStop(); process.exit(1); });
process.on('exit', hardStop);
main().catch((e) => {
  console.log(`page_cpu: ${e.stack || e}`);
  process.exitCode = 1;
}).finally(async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) server.close();
  process.exit(process.exitCode || 0);
});
