#!/usr/bin/env node
// The web build in a real browser (Debian's chromium, driven by playwright-core):
// parity with the native headless runner, then the page as a player meets it.
//
//   node tests/web/browser_test.js [--web DIR] [--native EXE] [--only NAME[,NAME...]]
//
// Exit status: 0 pass, 1 fail, 77 skipped (no web build, no browser, no
// playwright-core; with BUDKEEP_WEB_TEST_REQUIRED=1 a missing browser or
// playwright-core fails instead).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const zlib = require('zlib');
const { spawnSync } = require('child_process');

const SKIP = 77;
const repo = path.resolve(__dirname, '..', '..');

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const webDir = path.resolve(arg('--web', process.env.BUDKEEP_WEB_DIR || path.join(repo, 'build-web', 'site')));
const nativeExe = path.resolve(arg('--native', process.env.BUDKEEP_EXE || path.join(repo, 'build', 'budkeep')));
// The build's test list runs the cases in a few groups, side by side.
const only = arg('--only', '').split(',').filter(Boolean);

function skip(why) {
  const required = process.env.BUDKEEP_WEB_TEST_REQUIRED === '1';
  console.log(`${required ? 'FAIL' : 'SKIP'}: ${why}`);
  process.exit(required ? 1 : SKIP);
}

// ---------------------------------------------------------------- palette PNG

const VGA = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xAA], [0x00, 0xAA, 0x00], [0x00, 0xAA, 0xAA],
  [0xAA, 0x00, 0x00], [0xAA, 0x00, 0xAA], [0xAA, 0x55, 0x00], [0xAA, 0xAA, 0xAA],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xFF], [0x55, 0xFF, 0x55], [0x55, 0xFF, 0xFF],
  [0xFF, 0x55, 0x55], [0xFF, 0x55, 0xFF], [0xFF, 0xFF, 0x55], [0xFF, 0xFF, 0xFF],
];
const rgbToIndex = new Map(VGA.map(([r, g, b], i) => [(r << 16) | (g << 8) | b, i]));

// 8-bit RGB or RGBA non-interlaced PNGs, as the native runner, mkart and the
// browser write them (a file, or its bytes): width, height, bytes per pixel
// and the pixels' bytes.
function decodePng(file) {
  const buf = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file}: not a PNG`);
  let pos = 8, width = 0, height = 0, colourType = -1;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      colourType = data[9];
      if (data[8] !== 8 || data[12] !== 0 || (colourType !== 2 && colourType !== 6))
        throw new Error(`${file}: unexpected PNG format`);
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    pos += 12 + len;
  }
  const bpp = colourType === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = out.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? out.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
      let pred;
      switch (filter) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) >> 1; break;
        case 4: {
          const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`${file}: bad filter ${filter} on row ${y}`);
      }
      row[i] = (src[i] + pred) & 0xff;
    }
  }
  return { width, height, bpp, data: out };
}

// Palette indices, 255 where a pixel is none of the 16 colours.
function readPngIndices(file) {
  const { width, height, bpp, data: out } = decodePng(file);
  const pixels = new Uint8Array(width * height);
  for (let i = 0; i < width * height; ++i) {
    const key = (out[i * bpp] << 16) | (out[i * bpp + 1] << 8) | out[i * bpp + 2];
    const idx = rgbToIndex.get(key);
    pixels[i] = idx === undefined ? 255 : idx;
  }
  return { width, height, pixels };
}

// "<us> <hz> <divisor>" or "<us> off" per line -> [us, divisor] with 0 for off.
function readToneLog(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => {
    const f = line.split(' ');
    return [Number(f[0]), f[1] === 'off' ? 0 : Number(f[2])];
  });
}

// ------------------------------------------------------------- native runner

function runNative(dir, script, args) {
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  const r = spawnSync(nativeExe, ['--headless', '--keys', 'script.txt', '--data-dir', dir, ...args],
    { cwd: dir, timeout: 120000, encoding: 'utf8' });
  if (r.error) throw new Error(`native runner: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`native runner exited ${r.status}: ${r.stderr}`);
  return r;
}

// ---------------------------------------------------------------- the server

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml', '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.txt': 'text/plain; charset=utf-8',
};

// A plain static server of the site folder, plus the test's key scripts under /__keys/.
// root may be a function: the folder served now (a new build in its place).
function startServer(root, extra) {
  const server = http.createServer((req, res) => {
    const top = typeof root === 'function' ? root() : root;
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file;
    if (urlPath.startsWith('/__keys/')) {
      const name = path.basename(urlPath);
      if (!(name in extra)) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(extra[name]);
      return;
    }
    file = path.join(top, urlPath.endsWith('/') ? urlPath + 'index.html' : urlPath);
    if (!file.startsWith(top + path.sep)) { res.writeHead(403); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) {
        // A page without a favicon is no fault of the game.
        res.writeHead(urlPath === '/favicon.ico' ? 204 : 404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// ------------------------------------------------------------------- helpers

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  return ok;
}

async function screen(page) {
  const s = await page.evaluate(() => {
    const sc = window.budkeep.screen();
    return { width: sc.width, height: sc.height, pixels: Array.from(sc.pixels) };
  });
  s.pixels = Uint8Array.from(s.pixels);
  return s;
}

function coloursIn(img, y0, y1, x0 = 0, x1 = img.width - 1) {
  const s = new Set();
  for (let y = y0; y <= y1; ++y)
    for (let x = x0; x <= x1; ++x) s.add(img.pixels[y * img.width + x]);
  return s;
}

// The menu: light magenta entries and light blue key labels on their text rows, black elsewhere.
function menuMismatches(img) {
  if (img.width !== 640 || img.height !== 480) return ['not 640x480'];
  const magenta = [1, 3, 7, 10, 13, 16, 19, 22], blue = [6, 9, 12, 15, 18, 21];
  const bad = [];
  for (let row = 0; row < 24; ++row) {
    const want = new Set([0]);
    if (magenta.includes(row)) want.add(13);
    if (blue.includes(row)) want.add(9);
    const got = coloursIn(img, row * 20 + 5, row * 20 + 19);
    if (got.size !== want.size || [...want].some((c) => !got.has(c))) bad.push(row);
  }
  return bad;
}

// Centre of the yellow crosshair in the playfield (left of the panel, above the plants).
function crosshair(img) {
  let n = 0, sx = 0, sy = 0;
  for (let y = 0; y < 420; ++y)
    for (let x = 0; x < 478; ++x)
      if (img.pixels[y * img.width + x] === 14) { ++n; sx += x; sy += y; }
  return n ? { x: sx / n, y: sy / n, n } : null;
}

// The page's canvas against the program's screen, read in one go: at the
// middle of each patch of one colour the canvas has that colour, whatever
// its scale (n such places, off of them not so).
function shownOff(page) {
  return page.evaluate(async (vga) => {
    const s = window.budkeep.screen(), c = await window.budkeep.shown();
    const d = c.data;
    let n = 0, off = 0;
    for (let y = 1; y < s.height - 1; y += 2) {
      for (let x = 1; x < s.width - 1; x += 2) {
        const v = s.pixels[y * s.width + x];
        let one = true;
        for (let dy = -1; dy <= 1 && one; ++dy)
          for (let dx = -1; dx <= 1; ++dx) if (s.pixels[(y + dy) * s.width + x + dx] !== v) { one = false; break; }
        if (!one) continue;
        const X = Math.floor((x + 0.5) * c.width / s.width), Y = Math.floor((y + 0.5) * c.height / s.height);
        const i = (Y * c.width + X) * 4, [r, g, b] = vga[v & 15];
        ++n;
        if (d[i] !== r || d[i + 1] !== g || d[i + 2] !== b) ++off;
      }
    }
    return { n, off };
  }, VGA);
}

// A page's picture in palette indices (255 for a blend) against the screen it
// shows. Along a row (column), where the source has no edge of the other way
// near, each step between two colours (edges) takes one blended pixel at
// most: twice counts two blends side by side there, a blur. Pure pixels must
// be a colour of the source under them or beside it (wrong counts those that
// are not: not the picture, or not in place).
function sharpness(img, src) {
  const W = img.width, H = img.height, px = img.pixels, w = src.width, h = src.height;
  let twice = 0, edges = 0, wrong = 0;
  const at = (x, y) => src.pixels[y * w + x];
  // Source pixels alike with both their neighbours across: rows (dx 0, dy 1) or columns.
  const alike = (x, y, dx, dy) => x - dx >= 0 && y - dy >= 0 && x + dx < w && y + dy < h &&
    at(x - dx, y - dy) === at(x, y) && at(x + dx, y + dy) === at(x, y);
  // One line: n pixels, get(i) the i-th, ok(i) whether no edge across is near it.
  const line = (n, get, ok) => {
    let last = -1;
    for (let i = 0; i < n; ++i) {
      if (!ok(i)) { last = -1; continue; }
      const v = get(i);
      if (v === 255) { if (i && ok(i - 1) && get(i - 1) === 255) ++twice; continue; }
      if (last >= 0 && v !== last) ++edges;
      last = v;
    }
  };
  const sxOf = (x) => Math.floor((x + 0.5) * w / W), syOf = (y) => Math.floor((y + 0.5) * h / H);
  const near = (s, n, f) => [s - 1, s, s + 1].every((t) => t < 0 || t >= n || f(t));
  for (let y = 0; y < H; ++y) {
    const sy = syOf(y);
    line(W, (i) => px[y * W + i], (i) => near(sxOf(i), w, (t) => alike(t, sy, 0, 1)));
  }
  for (let x = 0; x < W; ++x) {
    const sx = sxOf(x);
    line(H, (i) => px[i * W + x], (i) => near(syOf(i), h, (t) => alike(sx, t, 1, 0)));
  }
  for (let y = 0; y < H; ++y) {
    for (let x = 0; x < W; ++x) {
      const v = px[y * W + x];
      if (v === 255) continue;
      const sx = sxOf(x), sy = syOf(y);
      let found = false;
      for (let dy = -1; dy <= 1 && !found; ++dy) {
        for (let dx = -1; dx <= 1 && !found; ++dx) {
          const qx = sx + dx, qy = sy + dy;
          found = qx >= 0 && qy >= 0 && qx < w && qy < h && at(qx, qy) === v;
        }
      }
      if (!found) ++wrong;
    }
  }
  return { twice, edges, wrong };
}

// Pixels of a picture k times the screen that are not the screen's pixel under them.
function wholeOff(img, src, k) {
  if (img.width !== src.width * k || img.height !== src.height * k) return -1;
  let off = 0;
  for (let y = 0; y < img.height; ++y)
    for (let x = 0; x < img.width; ++x)
      if (img.pixels[y * img.width + x] !== src.pixels[Math.floor(y / k) * src.width + Math.floor(x / k)]) ++off;
  return off;
}

function regionEqual(a, b, y0, y1, x0, x1) {
  for (let y = y0; y <= y1; ++y)
    for (let x = x0; x <= x1; ++x)
      if (a.pixels[y * a.width + x] !== b.pixels[y * b.width + x]) return false;
  return true;
}

// Polls fn (async, returns truthy when done) every 100 ms; the value, or null at the deadline.
async function until(fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return null;
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Presses key until cond holds: a key typed while the program is busy elsewhere
// (the intro's burst, the level start) may be read later or not at all.
async function pressUntil(page, key, cond, ms, holdMs = 0) {
  return until(async () => {
    const v = await cond();
    if (v) return v;
    if (holdMs) {
      await page.keyboard.down(key);
      await new Promise((r) => setTimeout(r, holdMs));
      await page.keyboard.up(key);
    } else {
      await page.keyboard.press(key);
    }
    await new Promise((r) => setTimeout(r, 1000));
    return cond();
  }, ms);
}

function withTimeout(promise, ms, what) {
  let t;
  return Promise.race([
    promise,
    new Promise((_, reject) => { t = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms); }),
  ]).finally(() => clearTimeout(t));
}

// What the page says about itself, for a failure's message.
async function pageStatus(page) {
  return page.evaluate(() => {
    const b = window.budkeep;
    return b ? `state ${b.state}, scriptDone ${b.scriptDone}, ${b.tones.length} tones` : 'no window.budkeep';
  }).catch((e) => `page gone: ${e.message.split('\n')[0]}`);
}

// A failed check keeps a picture of the page for whoever reads the log.
async function evidence(page, name) {
  const file = path.join(os.tmpdir(), `budkeep-web-${name}.png`);
  const ok = await page.screenshot({ path: file, timeout: 10000 }).then(() => true, () => false);
  if (ok) console.log(`       page as it was: ${file} (${await pageStatus(page)})`);
}

function watchConsole(page, errors) {
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  // A navigation aborted by the next one (a reload racing the worker's own
  // refresh at a hand-over) is the browser's, not the page's.
  page.on('requestfailed', (r) => {
    const why = (r.failure() || {}).errorText || '';
    if (r.isNavigationRequest() && why === 'net::ERR_ABORTED') return;
    errors.push(`request failed: ${r.url()} (${why})`);
  });
}

// ---------------------------------------------------------------------- tests

// Key scripts, served to the page under /__keys/ and given to the native runner.
const SCRIPTS = {
  // A malformed line, and a quit from the menu.
  'bad.txt': 'key space\nbogus\n',
  'quit.txt': 'key space\nkey q\n',
  // The intro, the menu and half a minute of a battle left alone.
  'battle.txt': 'key space\nkey n\nat 30 end\n',
  // Aiming and firing from 15 s (the battle runs from 14.4 s): missiles,
  // explosions, a super bomb and their sounds.
  'firing.txt': 'key space\nkey n\nat 15 key 9 9 9 9 5\nat 17 key 7 7 7 7 7 7 5\nat 19 key 3 3 b 5 5\nat 28 end\n',
  // Seed 22 keeps a plant through level 1; after the harvest sell an ounce,
  // buy a missile, leave the shop and save.
  'save.txt': 'key space\nkey n\nkey x\nkey s a q\nkey y\nafter 2 end\n',
};

// Same seed, time and key script: the same last screen and the same tones as the native runner.
async function parity(ctx, base, tmp) {
  const cases = [
    { name: 'battle', seed: 1 },
    { name: 'firing', seed: 3 },
  ];
  for (const c of cases) {
    console.log(`parity: ${c.name}`);
    const dir = fs.mkdtempSync(path.join(tmp, `native-${c.name}-`));
    runNative(dir, SCRIPTS[`${c.name}.txt`], ['--seed', String(c.seed), '--time', '12:00:00',
      '--screenshot', 'end.png', '--tone-log', 'tones.txt']);
    const want = readPngIndices(path.join(dir, 'end.png'));
    const wantTones = readToneLog(path.join(dir, 'tones.txt'));

    const page = await ctx.newPage();
    const errors = [];
    watchConsole(page, errors);
    try {
      const url = `${base}/?seed=${c.seed}&time=12:00:00&fast=1&mute=1&keys=${encodeURIComponent(`/__keys/${c.name}.txt`)}`;
      await page.goto(url, { timeout: 30000 });
      await page.waitForFunction(() => window.budkeep && window.budkeep.state, null, { timeout: 30000 });
      if (await page.evaluate(() => window.budkeep.state === 'gesture')) await page.click('#start', { timeout: 10000 });
      const done = await page.waitForFunction(() => window.budkeep.scriptDone, null, { timeout: 90000 })
        .then(() => true, () => false);
      if (!check(done, `${c.name}: the script ran out within 90 s` + (done ? '' : ` (${await pageStatus(page)}; ${errors.join(' | ')})`))) continue;
      const got = await screen(page);
      check(got.width === want.width && got.height === want.height,
        `${c.name}: ${got.width}x${got.height} as native ${want.width}x${want.height}`);
      let diff = 0, first = -1;
      for (let i = 0; i < Math.min(got.pixels.length, want.pixels.length); ++i)
        if (got.pixels[i] !== want.pixels[i]) { if (first < 0) first = i; ++diff; }
      check(diff === 0 && got.pixels.length === want.pixels.length,
        `${c.name}: screen byte for byte` + (diff ? ` (${diff} pixels differ, first at ${first % want.width},${Math.floor(first / want.width)})` : ''));
      const tones = await page.evaluate(() => window.budkeep.tones.map(([t, d]) => [t, d || 0]));
      let at = -1;
      for (let i = 0; i < Math.max(tones.length, wantTones.length); ++i) {
        const a = tones[i], b = wantTones[i];
        if (!a || !b || a[0] !== b[0] || a[1] !== b[1]) { at = i; break; }
      }
      check(wantTones.length > 100 && at < 0,
        `${c.name}: ${tones.length} tones as native ${wantTones.length}` +
        (at >= 0 ? ` (first difference at ${at}: ${JSON.stringify(tones[at])} vs ${JSON.stringify(wantTones[at])})` : ''));
      check(errors.length === 0, `${c.name}: no console error` + (errors.length ? `: ${errors.join(' | ')}` : ''));
    } finally {
      await page.close();
    }
  }
}

// The page as a player meets it: gesture, intro, menu, a battle aimed with the keypad.
async function interactive(ctx, base) {
  console.log('interactive');
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  try {
    await page.goto(`${base}/?seed=1&time=12:00:00`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state, null, { timeout: 30000 });
    check(await page.evaluate(() => window.budkeep.state) === 'gesture', 'waits for the start gesture');
    check(await page.evaluate(() => window.budkeep.tones.length) === 0, 'no tone before the gesture');
    await page.click('#start', { timeout: 10000 });
    check(!!await until(() => page.evaluate(() => window.budkeep.state === 'running'), 10000), 'running after the click');
    check(!!await until(() => page.evaluate(() => window.budkeep.audioState() === 'running'), 10000),
      'the audio context runs after the gesture');

    // The intro: the report lines in white at the top left, its rumble on the speaker.
    const intro = await until(async () => {
      const s = await screen(page);
      return s.width === 640 && coloursIn(s, 0, 19, 0, 300).has(15) ? s : null;
    }, 15000);
    check(!!intro, 'the intro shows its report lines');
    check(!!await until(() => page.evaluate(() => window.budkeep.tones.length > 50), 15000), 'the intro\'s tones reach the page');

    // Any key: the menu.
    await page.focus('canvas').catch(() => {});
    const menu = await pressUntil(page, 'Space', async () => {
      const s = await screen(page);
      return menuMismatches(s).length === 0 ? s : null;
    }, 30000);
    if (!check(!!menu, 'a key shows the menu' + (menu ? '' : ` (rows off: ${menuMismatches(await screen(page)).join(',')})`)))
      await evidence(page, 'menu');
    const scrollY = await page.evaluate(() => window.scrollY);
    check(scrollY === 0, 'Space did not scroll the page');
    // The canvas on the page shows it (by the next frames), at its own scale.
    const off = await until(async () => {
      const o = await shownOff(page);
      return o.n > 1000 && o.off === 0 ? o : null;
    }, 5000);
    check(!!off, `the canvas shows the menu in its colours (${JSON.stringify(off || await shownOff(page))})`);

    // "n": a battle with the crosshair in the playfield; the keypad moves it.
    await page.keyboard.press('n');
    const start = await until(async () => {
      const s = await screen(page);
      const c = crosshair(s);
      return c && coloursIn(s, 0, 19, 488, 639).has(15) ? c : null;
    }, 20000);
    if (!check(!!start, 'n starts a battle with the crosshair shown')) await evidence(page, 'battle');
    else {
      // Held: the emulated typematic repeat, not the browser's.
      const right = await pressUntil(page, 'Numpad6', async () => {
        const c = crosshair(await screen(page));
        return c && c.x > start.x + 8 && Math.abs(c.y - start.y) < 4 ? c : null;
      }, 15000, 600);
      if (!check(!!right, `keypad 6 moves the crosshair right (from ${start.x.toFixed(0)},${start.y.toFixed(0)})`))
        await evidence(page, 'keypad');
      const from = right || start;
      const up = await pressUntil(page, 'Numpad8', async () => {
        const c = crosshair(await screen(page));
        return c && c.y < from.y - 1 && Math.abs(c.x - from.x) < 4 ? c : null;
      }, 8000);
      check(!!up, 'keypad 8 moves it up');

      // The mouse: a click into the canvas takes it (that click fires nothing), motion aims.
      const box = await page.locator('canvas').boundingBox();
      const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
      // The panel's ammunition row only: warheads cross the play field's part of those rows.
      const ammo = async () => {
        const sc = await screen(page);
        let row = '';
        for (let y = 180; y < 200; ++y) row += Array.from(sc.pixels.subarray(y * 640 + 488, y * 640 + 640)).join('');
        return row;
      };
      const ammoBefore = await ammo();
      await page.mouse.move(cx, cy);
      await page.mouse.click(cx, cy);
      const locked = await until(() => page.evaluate(() => document.pointerLockElement === document.querySelector('canvas')), 5000);
      if (check(!!locked, 'a click into the canvas locks the pointer')) {
        check(!!await until(() => page.evaluate(() => /Esc/.test(document.body.innerText)), 6000),
          'the page says Esc releases the mouse');
        const at = crosshair(await screen(page));
        let moved = null;
        for (let step = 1; step <= 10 && !moved; ++step) {
          await page.mouse.move(cx - 20 * step, cy + 10 * step, { steps: 2 });
          moved = await until(async () => {
            const c = crosshair(await screen(page));
            return c && at && c.x < at.x - 8 && c.y > at.y + 2 ? c : null;
          }, 1000);
        }
        check(!!moved, 'mouse motion moves the crosshair left and down');
        check(await ammo() === ammoBefore, 'the click that took the mouse fired nothing');
        await page.keyboard.press('Escape');
      }

      const before = await page.evaluate(() => window.budkeep.tones.length);
      await page.keyboard.press('Numpad5');
      check(!!await until(() => page.evaluate((n) => window.budkeep.tones.length > n, before), 5000),
        'firing sounds on the speaker');
    }
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await page.close();
  }
}

// A touch screen: the on-screen keys type as keys do, a drag aims, a tap fires.
async function touch(browser, base) {
  console.log('touch');
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 }, hasTouch: true });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  try {
    await page.goto(`${base}/?touchkeys=1&seed=1&time=12:00:00&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    check(await page.locator('#touchkeys button', { hasText: /^Space$/ }).isVisible(), 'touchkeys=1 shows the on-screen keys');
    await page.tap('#start', { timeout: 10000 });
    check(!!await until(() => page.evaluate(() => window.budkeep.state === 'running'), 10000), 'a tap starts the program');
    check(!!await until(async () => {
      const s = await screen(page);
      return s.width === 640 && coloursIn(s, 0, 19, 0, 300).has(15);
    }, 15000), 'the intro after the tap');

    // The system keyboard comes through the hidden input; Backspace and Enter keep their names.
    const cdp = await ctx.newCDPSession(page);
    const finger = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    const tapKey = async (label) => {
      const b = await page.locator('#touchkeys button', { hasText: new RegExp(`^${label}$`) }).boundingBox();
      await finger('touchStart', [{ x: b.x + b.width / 2, y: b.y + b.height / 2 }]);
      await new Promise((r) => setTimeout(r, 60));
      await finger('touchEnd', []);
    };
    const menu = await until(async () => {
      if (menuMismatches(await screen(page)).length === 0) return true;
      await tapKey('Space');
      await new Promise((r) => setTimeout(r, 1000));
      return menuMismatches(await screen(page)).length === 0;
    }, 30000);
    if (!check(!!menu, 'the on-screen Space shows the menu')) await evidence(page, 'touch-menu');
    check(await page.evaluate(() => window.scrollY) === 0, 'the page did not scroll');

    await tapKey('N');
    const start = await until(async () => {
      const s = await screen(page);
      const c = crosshair(s);
      return c && coloursIn(s, 0, 19, 488, 639).has(15) ? c : null;
    }, 20000);
    if (!check(!!start, 'the on-screen N starts a battle')) { await evidence(page, 'touch-battle'); return; }

    // A drag to the left and down on the canvas; no pointer lock is taken.
    const box = await page.locator('canvas').boundingBox();
    const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    let moved = null;
    for (let round = 0; round < 5 && !moved; ++round) {
      await finger('touchStart', [{ x: cx, y: cy }]);
      for (let i = 1; i <= 8; ++i) {
        await finger('touchMove', [{ x: cx - 10 * i, y: cy + 5 * i }]);
        await new Promise((r) => setTimeout(r, 20));
      }
      await finger('touchEnd', []);
      moved = await until(async () => {
        const c = crosshair(await screen(page));
        return c && c.x < start.x - 8 && c.y > start.y + 2 ? c : null;
      }, 1500);
    }
    check(!!moved, 'a touch drag moves the crosshair left and down');
    check(await page.evaluate(() => document.pointerLockElement === null), 'a touch takes no pointer lock');

    // A tap fires: the ammunition count in the panel changes.
    const ammo = async () => {
      const sc = await screen(page);
      let t = '';
      for (let y = 180; y < 200; ++y) t += Array.from(sc.pixels.subarray(y * 640 + 488, y * 640 + 640)).join('');
      return t;
    };
    const before = await ammo();
    const fired = await until(async () => {
      if (await ammo() !== before) return true;
      await finger('touchStart', [{ x: cx, y: cy }]);
      await finger('touchEnd', []);
      await new Promise((r) => setTimeout(r, 700));
      return await ammo() !== before;
    }, 8000);
    check(!!fired, 'a tap on the canvas fires');

    // A new game has no super bomb to show it by: the buttons that reach the program tell.
    await page.evaluate(() => {
      const M = window.Module, push = M.bkPush;
      window.__buttons = [];
      M.bkPush = (a, b, c) => { if (a === 4) window.__buttons.push(b); return push(a, b, c); };
    });
    await finger('touchStart', [{ x: cx, y: cy, id: 1 }, { x: cx + 60, y: cy, id: 2 }]);
    await finger('touchEnd', []);
    const both = await until(() => page.evaluate(() => {
      const b = window.__buttons;
      return b.length && b[b.length - 1] === 0 ? b.join(',') : null;
    }), 3000);
    check(both === '2,3,0', `a two-finger tap holds right, then right + left (buttons ${both})`);

    // The system keyboard's text (no key names) reaches the program as its keys' BIOS words.
    await page.evaluate(() => {
      const M = window.Module, push = M.bkPush;
      window.__keys = [];
      M.bkPush = (a, b, c) => { if (a === 1) window.__keys.push(b); return push(a, b, c); };
    });
    await page.tap('#keyboard');
    check(await page.evaluate(() => document.activeElement && document.activeElement.id === 'typer'),
      'the Keyboard button focuses the text input');
    await page.keyboard.insertText('Ab');
    const typed = await until(() => page.evaluate(() => (window.__keys.length >= 2 ? window.__keys.join(',') : null)), 3000);
    check(typed === `${0x1E41},${0x3062}`, `typed text arrives as A and b (${typed})`);
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }
}

// ----------------------------------------------------------------- the picture

// The picture fills the room and stays sharp: a whole multiple where one
// fills it, else a whole upscale stepped down smoothly (one blended pixel at
// most between two colours); "whole" keeps to whole multiples, and the page
// remembers the choice. What the page shows is read off a page screenshot.
async function fit(browser, base) {
  console.log('fit');
  const ctx = await browser.newContext({ viewport: { width: 1920, height: 955 }, acceptDownloads: true });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  try {
    await page.goto(`${base}/?seed=1&time=12:00:00&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    const scale = () => page.locator('#scale').textContent({ timeout: 2000 }).catch(() => 'no scale button');
    // The choice is in the settings panel, closed again to leave the picture its room.
    const toggleScale = async () => {
      await page.click('#settings', { timeout: 2000 }).catch(() => {});
      await page.click('#scale', { timeout: 2000 }).catch(() => {});
      await page.click('#settings', { timeout: 2000 }).catch(() => {});
    };
    check(await scale() === 'Scale: fit', 'the scale starts as the page\'s fit');
    await page.click('#start', { timeout: 10000 });
    await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000);
    await page.focus('canvas').catch(() => {});
    if (!check(!!await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000),
      'fit: the menu')) { await evidence(page, 'fit-menu'); return; }

    // The picture on the page and the screen it shows, unchanged meanwhile.
    const shown = async () => {
      for (let i = 0; i < 5; ++i) {
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const a = await screen(page);
        const b = await page.locator('#screen').boundingBox();
        const box = { x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) };
        const img = readPngIndices(await page.screenshot({ clip: box, timeout: 10000 }));
        const c = await screen(page);
        if (a.pixels.length === c.pixels.length && a.pixels.every((v, j) => v === c.pixels[j])) return { src: a, box, img };
      }
      return null;
    };
    const room = () => page.evaluate(() => {
      const line = document.getElementById('line'), st = getComputedStyle(line);
      return window.innerHeight - line.getBoundingClientRect().height - parseFloat(st.marginTop) -
        parseFloat(st.marginBottom) - document.getElementById('controls').getBoundingClientRect().height;
    });

    let s = await shown();
    if (!check(!!s, 'fit: a still screen to look at')) return;
    const free = await room();
    check(s.box.height >= 0.9 * free && Math.abs(s.box.width * 3 - s.box.height * 4) <= 4,
      `1920x955: the picture ${s.box.width}x${s.box.height}, 4:3 and at least 90% of the ${free.toFixed(0)} px free`);
    let q = sharpness(s.img, s.src);
    check(q.twice === 0 && q.wrong === 0 && q.edges > 1000,
      `1920x955: sharp, one blended pixel at most between two colours, and the screen's (${JSON.stringify(q)})`);

    // Unchanged, nothing is drawn again.
    const draws = await page.evaluate(() => window.budkeep.draws);
    await new Promise((r) => setTimeout(r, 1000));
    const still = await screen(page);
    const drawn = await page.evaluate(() => window.budkeep.draws);
    if (still.pixels.every((v, j) => v === s.src.pixels[j]))
      check(drawn === draws, `a still screen is not drawn again (${drawn - draws} draws in 1 s)`);

    // The screenshot button gives the program's own picture.
    const [dl] = await Promise.all([
      page.waitForEvent('download', { timeout: 10000 }).catch(() => null),
      page.click('#shot', { timeout: 10000 }),
    ]);
    const saved = dl ? readPngIndices(fs.readFileSync(await dl.path())) : null;
    check(!!saved && wholeOff(saved, s.src, 1) === 0,
      `Screenshot saves the program's ${s.src.width}x${s.src.height} picture` + (saved ? ` (got ${saved.width}x${saved.height})` : ''));

    await toggleScale();
    check(await scale() === 'Scale: whole', 'the button says whole');
    s = await shown();
    check(!!s && wholeOff(s.img, s.src, 1) === 0,
      `whole at 1920x955: the picture is 640x480, the screen's pixels (${s && `${s.box.width}x${s.box.height}`})`);
    await toggleScale();

    // Room for 2x with a little to spare: 2x, not a fit a few pixels larger.
    await page.setViewportSize({ width: 1360, height: 1040 });
    s = await shown();
    check(!!s && wholeOff(s.img, s.src, 2) === 0,
      `1360x1040: the picture is 1280x960, the screen's pixels doubled (${s && `${s.box.width}x${s.box.height}`})`);

    // Chosen, whole stays through a reload.
    await toggleScale();
    await page.setViewportSize({ width: 1920, height: 955 });
    await page.reload({ timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    const b = await page.locator('#screen').boundingBox();
    check(await scale() === 'Scale: whole' && b.width === 640 && b.height === 480,
      `whole is remembered after a reload (${b.width}x${b.height})`);
    check(await page.evaluate(() => window.budkeep.drawnBy) === 'worker', 'a worker draws the canvas');

    // Where no worker may draw it (?worker=0 stands for such a browser), the
    // page's own thread draws the same fit.
    await page.evaluate(() => localStorage.setItem('budkeep.scale', 'fit'));
    await page.goto(`${base}/?seed=1&time=12:00:00&mute=1&worker=0`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    await page.click('#start', { timeout: 10000 });
    await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000);
    await page.focus('canvas').catch(() => {});
    if (check(!!await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000),
      'without the worker: the menu')) {
      s = await shown();
      q = s && sharpness(s.img, s.src);
      check(!!q && q.twice === 0 && q.wrong === 0 && q.edges > 1000 && await page.evaluate(() => window.budkeep.drawnBy) === 'page',
        `without the worker: the page draws it, as sharp (${JSON.stringify(q)})`);
    }
    check(errors.length === 0, 'fit: no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }
}

// A phone: the aiming pad a real 3x3 keypad beside the picture in
// landscape, under it in portrait; the picture as large as fits; every key
// on the screen and big enough for a finger.
async function phone(browser, base) {
  console.log('phone');
  const ctx = await browser.newContext({ viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true,
    deviceScaleFactor: 3 });
  const page = await ctx.newPage();
  try {
    await page.goto(`${base}/?seed=1&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    for (const [w, h] of [[844, 390], [390, 844]]) {
      const land = w > h, at = `${w}x${h}`;
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const got = await page.evaluate(() => {
        const box = (el) => {
          const b = el.getBoundingClientRect();
          return { x: b.x, y: b.y, w: b.width, h: b.height, r: b.right, b: b.bottom, code: el.dataset.code || el.id };
        };
        const c = document.getElementById('screen');
        const px = window.budkeep.canvasSize();
        return { pic: box(c), px: [px.width, px.height], keys: [...document.querySelectorAll('#touchkeys button')].map(box),
          scrollW: document.documentElement.scrollWidth };
      });
      const { pic, keys } = got;
      const pad = [7, 8, 9, 4, 5, 6, 1, 2, 3].map((d) => keys.find((k) => k.code === `Numpad${d}`));
      if (!check(pad.every(Boolean), `${at}: the nine keypad keys`)) continue;
      let grid = true;
      for (let i = 0; i < 9; ++i) {
        const k = pad[i], left = i % 3 ? pad[i - 1] : null, up = i >= 3 ? pad[i - 3] : null;
        if (left && (Math.abs(k.y - left.y) > 1 || k.x < left.r)) grid = false;
        if (up && (Math.abs(k.x - up.x) > 1 || k.y < up.b)) grid = false;
      }
      check(grid, `${at}: 7 8 9 / 4 5 6 / 1 2 3 in three rows and columns`);
      const px0 = Math.min(...pad.map((k) => k.x)), px1 = Math.max(...pad.map((k) => k.r));
      const py0 = Math.min(...pad.map((k) => k.y)), py1 = Math.max(...pad.map((k) => k.b));
      if (land) {
        check((px0 >= pic.r || px1 <= pic.x) && py0 < pic.b && py1 > pic.y, `${at}: the pad beside the picture`);
        check(pic.w >= 0.6 * w, `${at}: the picture ${pic.w.toFixed(0)} px wide, at least 60% of the width`);
      } else {
        check(py0 >= pic.b && px0 < pic.r && px1 > pic.x, `${at}: the pad below the picture`);
        check(pic.w >= w - 16, `${at}: the picture ${pic.w.toFixed(0)} px wide, the width but for small margins`);
      }
      check(Math.abs(pic.w * 3 - pic.h * 4) <= 2 && Math.abs(got.px[0] - pic.w * 3) < 1.5,
        `${at}: the picture 4:3, drawn in device pixels (${got.px.join('x')} for ${pic.w.toFixed(1)}x${pic.h.toFixed(1)})`);
      const bad = keys.filter((k) => k.x < 0 || k.y < 0 || k.r > w || k.b > h || k.w < 40 || k.h < 40 ||
        (k.x < pic.r && k.r > pic.x && k.y < pic.b && k.b > pic.y));
      check(bad.length === 0, `${at}: all ${keys.length} keys on the screen, off the picture, 40 px or more` +
        (bad.length ? ` (not so: ${bad.map((k) => `${k.code} ${k.x.toFixed(0)},${k.y.toFixed(0)} ${k.w.toFixed(0)}x${k.h.toFixed(0)}`).join('; ')})` : ''));
      check(got.scrollW <= w, `${at}: nothing wider than the screen (${got.scrollW})`);
    }

    // A drag aims by the picture's pixels, not the canvas's device pixels.
    await page.tap('#start', { timeout: 10000 });
    if (!check(!!await until(() => page.evaluate(() => window.budkeep.state === 'running'), 10000), 'phone: a tap starts')) return;
    await page.evaluate(() => {
      const M = window.Module, push = M.bkPush;
      window.__moved = [0, 0];
      M.bkPush = (a, b, c) => { if (a === 3) { window.__moved[0] += b; window.__moved[1] += c; } return push(a, b, c); };
    });
    const box = await page.locator('#screen').boundingBox();
    const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    const cdp = await ctx.newCDPSession(page);
    const finger = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    await finger('touchStart', [{ x: cx, y: cy }]);
    for (let i = 1; i <= 10; ++i) await finger('touchMove', [{ x: cx - 9 * i, y: cy + 6 * i }]);
    await finger('touchEnd', []);
    const moved = await page.evaluate(() => window.__moved);
    const want = [-90 * 640 / box.width, 60 * 480 / box.height];
    check(Math.abs(moved[0] - want[0]) <= 1.5 && Math.abs(moved[1] - want[1]) <= 1.5,
      `phone: a drag of -90,60 px aims by ${moved.join(',')} of the picture's pixels (${want.map((v) => v.toFixed(1)).join(',')} wanted)`);
  } finally {
    await ctx.close();
  }
}

// A game saved in the shop is still there after a reload: "l" continues it at level 2.
async function saveAndReload(ctx, base, tmp) {
  console.log('save and reload');
  const dir = fs.mkdtempSync(path.join(tmp, 'native-save-'));
  runNative(dir, SCRIPTS['save.txt'], ['--seed', '22', '--time', '12:00:00']);
  const sav = fs.readFileSync(path.join(dir, 'BUDKEEPS.SAV'));
  // The level start is over about 4.6 s after the key.
  runNative(dir, 'key space\nkey l\nafter 6 shot cont.png\nafter 0.1 end\n', ['--seed', '22', '--time', '12:00:00']);
  const cont = readPngIndices(path.join(dir, 'cont.png'));
  // A new game's panel, so that the comparison can tell the two apart.
  runNative(dir, 'key space\nkey n\nafter 6 shot lev1.png\nafter 0.1 end\n', ['--seed', '22', '--time', '12:00:00']);
  const lev1 = readPngIndices(path.join(dir, 'lev1.png'));
  // The panel from the level down to the super bombs, what the save carries,
  // but the score's value: it grows as the plants do.
  const levelLine = (img) => img.width === cont.width &&
    regionEqual(img, cont, 0, 59, 488, 639) && regionEqual(img, cont, 80, 239, 488, 639);
  if (!check(!levelLine(lev1), 'native: the panel tells a new game from the continued one')) return;

  const errors = [];
  const page = await ctx.newPage();
  watchConsole(page, errors);
  try {
    await page.goto(`${base}/?seed=22&time=12:00:00&fast=1&mute=1&keys=${encodeURIComponent('/__keys/save.txt')}`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state, null, { timeout: 30000 });
    if (await page.evaluate(() => window.budkeep.state === 'gesture')) await page.click('#start', { timeout: 10000 });
    const done = await page.waitForFunction(() => window.budkeep.scriptDone, null, { timeout: 120000 })
      .then(() => true, () => false);
    if (!check(done, 'the level, the shop and the save ran within 120 s')) return;
    // Storage is written asynchronously after the replace; give it a moment.
    await new Promise((r) => setTimeout(r, 500));

    // A reload, played by hand: the menu, then "l".
    await page.goto(`${base}/?seed=22&time=12:00:00&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    // Before the start: the stored save is there to download already.
    const [saved] = await Promise.all([
      page.waitForEvent('download', { timeout: 10000 }).catch(() => null),
      page.click('#get-sav', { timeout: 10000 }),
    ]);
    const savedBytes = saved ? fs.readFileSync(await saved.path()) : null;
    check(!!savedBytes && savedBytes.equals(sav), 'before the start, "Download my save" gives the stored save' +
      (saved ? '' : ` (${await page.locator('#line').innerText()})`));
    // And a save file loaded before the start goes in as it is.
    await page.setInputFiles('#upload', { name: 'mine.sav', mimeType: 'application/octet-stream', buffer: sav });
    check(!!await until(async () => /Loaded BUDKEEPS\.SAV/.test(await page.locator('#line').innerText()), 5000),
      'before the start, "Load a save file" takes a save' + ` (${await page.locator('#line').innerText()})`);
    await page.click('#start', { timeout: 10000 });
    await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000);
    await page.focus('canvas').catch(() => {});
    check(!!await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000),
      'the menu after the reload');
    const level2 = await pressUntil(page, 'l', async () => levelLine(await screen(page)), 20000);
    if (!check(!!level2, '"l" continues the saved game: level 2, its money and ammo on the panel'))
      await evidence(page, 'continue');

    // The page's copy of the file is the desktop program's, byte for byte.
    const webSav = await storedFile(page, 'BUDKEEPS.SAV');
    check(!!webSav && webSav.equals(sav), 'the stored BUDKEEPS.SAV equals the native save' +
      (webSav ? '' : ' (no record of it)'));
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await page.close();
  }
}

// --------------------------------------------------------------------- tabs

// A file button's download, or null when the page gives none.
async function downloaded(page, button) {
  const [d] = await Promise.all([
    page.waitForEvent('download', { timeout: 5000 }).catch(() => null),
    page.click(button, { timeout: 10000 }),
  ]);
  return d ? fs.readFileSync(await d.path()) : null;
}

// The names of the files the page stores.
function storedNames(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const open = indexedDB.open('budkeep');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('files')) { db.close(); resolve(null); return; }
      const keys = db.transaction('files', 'readonly').objectStore('files').getAllKeys();
      keys.onsuccess = () => { db.close(); resolve(keys.result.map(String).sort()); };
      keys.onerror = () => { db.close(); resolve(null); };
    };
  }));
}

// What the page stores of a file: its record's bytes, or null.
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

// The page before this store kept its files with emscripten's IDBFS: a
// database named after the folder, the full path as each record's key.
function storeAsIdbfs(page, name, bytes) {
  return page.evaluate(([n, b]) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/data', 21);
    open.onupgradeneeded = () => open.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('FILE_DATA', 'readwrite');
      const s = tx.objectStore('FILE_DATA');
      s.put({ timestamp: new Date(), mode: 0o40777 }, '/data');
      s.put({ timestamp: new Date(), mode: 0o100666, contents: Uint8Array.from(b) }, `/data/${n}`);
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }), [name, Array.from(bytes)]);
}

// Two tabs of one browser share the stored files. Tab 1 holds an older save
// from the page before (its store read over once) and sits at the menu;
// tab 2 plays to the shop and saves; tab 1 then writes a new high-score
// list. Neither file may be lost or rolled back, and a tab that does not
// own the files writes none of them.
async function tabs(browser, base, tmp) {
  console.log('tabs');
  const dir = fs.mkdtempSync(path.join(tmp, 'native-tabs-'));
  runNative(dir, SCRIPTS['save.txt'], ['--seed', '22', '--time', '12:00:00']);
  const sav = fs.readFileSync(path.join(dir, 'BUDKEEPS.SAV'));
  const oldSav = Buffer.alloc(35, 7);
  const list = (n) => Buffer.alloc(240, n);

  const errors = [];
  const contexts = [];
  const open = async (ctx, query) => {
    const page = await ctx.newPage();
    watchConsole(page, errors);
    await page.goto(`${base}/?${query}`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    // Settled once the start button is on offer, or refused for another tab.
    await until(() => page.evaluate(() => !document.getElementById('start').disabled ||
      !document.getElementById('owner').hidden).catch(() => false), 10000);
    return page;
  };
  const owner = async (page) => page.evaluate(() => {
    const o = document.getElementById('owner');
    return o && !o.hidden ? o.innerText : '';
  });
  const line = (page) => page.locator('#line').innerText();
  const upload = async (page, name, buffer) => {
    await page.setInputFiles('#upload', { name, mimeType: 'application/octet-stream', buffer });
    await new Promise((r) => setTimeout(r, 300));
  };
  const takeOver = async (page) => {
    if (await page.locator('#take').isVisible().catch(() => false)) await page.click('#take', { timeout: 10000 });
    return until(async () => await owner(page) === '', 5000);
  };
  const virt = (page) => page.evaluate(() => window.Module._bk_virtual_ms());
  const countWrites = (page) => page.evaluate(() => {
    window.__stores = 0;
    const stored = window.Module.bk.stored;
    window.Module.bk.stored = () => { window.__stores++; stored(); };
  });
  try {
    const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
    contexts.push(ctx);
    const blank = await ctx.newPage();
    await blank.goto(`${base}/__keys/quit.txt`, { timeout: 30000 });
    await storeAsIdbfs(blank, 'BUDKEEPS.SAV', oldSav);
    await blank.close();
    const t1 = await open(ctx, 'seed=1&time=12:00:00&mute=1');
    const first = await downloaded(t1, '#get-sav');
    check(!!first && first.equals(oldSav), 'tab 1 has the save the page before stored');
    await t1.click('#start', { timeout: 10000 });
    await until(async () => coloursIn(await screen(t1), 0, 19, 0, 300).has(15), 15000);
    await t1.focus('canvas').catch(() => {});
    check(!!await pressUntil(t1, 'Space', async () => menuMismatches(await screen(t1)).length === 0, 30000),
      'tab 1 at the menu');

    // Tab 2 says the game is open elsewhere, and stores nothing.
    const t2 = await open(ctx, `seed=22&time=12:00:00&fast=1&mute=1&keys=${encodeURIComponent('/__keys/save.txt')}`);
    check(/open in another tab/i.test(await owner(t2)), `tab 2 says the game is open in another tab (${await owner(t2)})`);
    // The note takes its room from the picture, not from the controls under it.
    const fits = await t2.evaluate(() => document.getElementById('controls').getBoundingClientRect().bottom <=
      document.documentElement.clientHeight + 1);
    check(fits, 'with the note shown the page still fits its window');
    check(await t2.locator('#start').isDisabled(), 'tab 2 does not start on its own');
    await upload(t2, 'theirs.lst', list(9));
    check(!/Loaded/.test(await line(t2)), `tab 2 refuses to load a file (${await line(t2)})`);

    // Taken over: tab 2 plays to the save, tab 1 stands still and says why.
    await takeOver(t2);
    await t2.click('#start', { timeout: 10000 });
    check(!!await until(async () => /moved to another tab/i.test(await owner(t1)), 5000),
      `tab 1 says the game moved to another tab (${await owner(t1)})`);
    const v0 = await virt(t1);
    await new Promise((r) => setTimeout(r, 1000));
    const v1 = await virt(t1);
    check(v1 - v0 <= 20, `tab 1's game stands still (${(v1 - v0).toFixed(0)} ms of emulated time in 1 s)`);
    check(!!await t2.waitForFunction(() => window.budkeep.scriptDone, null, { timeout: 120000 }).then(() => true, () => false),
      'tab 2 played to the save within 120 s');
    await new Promise((r) => setTimeout(r, 500));

    // Taken back (tab 2's script has ended its program, which let the files
    // go), tab 1 has the newer save; "h" writes a fresh list, and only that.
    check(!!await takeOver(t1), `tab 1 takes the game back (${await owner(t1)})`);
    const reread = await downloaded(t1, '#get-sav');
    check(!!reread && reread.equals(sav), 'taken back, tab 1 reads the save tab 2 made');
    await countWrites(t1);
    await t1.focus('canvas').catch(() => {});
    check(!!await pressUntil(t1, 'h', () => t1.evaluate(() => window.__stores > 0), 15000),
      'tab 1 stores a new list');

    // A reload of tab 1 has both files, the newer save and the new list.
    await t1.reload({ timeout: 30000 });
    await t1.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    await until(() => t1.evaluate(() => !document.getElementById('start').disabled), 10000);
    check(await owner(t1) === '', `reloaded, tab 1 owns the files (${await owner(t1)})`);
    const savAfter = await downloaded(t1, '#get-sav');
    check(!!savAfter && savAfter.equals(sav), 'after the reload the save is tab 2\'s, neither lost nor the older one' +
      (savAfter ? (savAfter.equals(oldSav) ? ' (the older one)' : '') : ` (${await line(t1)})`));
    const lstAfter = await downloaded(t1, '#get-lst');
    check(!!lstAfter && lstAfter.length === 240 && !lstAfter.equals(list(9)),
      'after the reload the list is tab 1\'s new one' + (lstAfter ? '' : ` (${await line(t1)})`));
    const names = await storedNames(t1);
    check(String(names) === 'BUDKEEPS.LST,BUDKEEPS.SAV,journal.keys',
      `the store holds the two files and the journal of the game the reload left, nothing else (${names})`);
    // Tab 2's journal was stored meanwhile; taken back, tab 1 kept its own game's and stored it over.
    const journal = String(await storedFile(t1, 'journal.keys'));
    check(/^seed 1$/m.test(journal), `the stored journal is tab 1's game's (${(/^seed .*$/m.exec(journal) || ['no seed'])[0]})`);

    // Without Web Locks each tab owns its files from the start: a tab the
    // store was claimed from since cannot write over a newer file.
    const bare = await browser.newContext();
    contexts.push(bare);
    await bare.addInitScript(() => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined }));
    const a = await open(bare, 'mute=1');
    const b = await open(bare, 'mute=1');
    check(await owner(a) === '' && await owner(b) === '', 'without locks both tabs may play');
    await upload(b, 'new.lst', list(2));
    await upload(a, 'stale.lst', list(1));
    check(!!await until(async () => /moved to another tab/i.test(await owner(a)), 5000),
      `the stale tab says the game moved (${await owner(a)})`);
    const c = await open(bare, 'mute=1');
    const kept = await downloaded(c, '#get-lst');
    check(!!kept && kept.equals(list(2)), 'the stale tab did not write over the newer list' +
      (kept ? ` (a list of ${kept[0]}s)` : ''));
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    for (const c of contexts) await c.close();
  }
}

// ------------------------------------------------------------------ recording

// "Download the recording", with the screen at that very moment: the click's
// handler and the screen's read run in one turn of the page, the program
// between two of its steps.
async function downloadRecording(page) {
  const [dl, shown] = await Promise.all([
    page.waitForEvent('download', { timeout: 10000 }),
    page.evaluate(() => {
      document.getElementById('get-keys').click();
      const sc = window.budkeep.screen();
      return { width: sc.width, height: sc.height, pixels: Array.from(sc.pixels), ms: window.Module._bk_virtual_ms() };
    }),
  ]);
  shown.pixels = Uint8Array.from(shown.pixels);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(await dl.path(), 'utf8'), shown };
}

// Where two screens differ, for a failure's message; '' when they do not.
function screenDiff(got, want) {
  if (got.width !== want.width || got.height !== want.height)
    return `${got.width}x${got.height} against ${want.width}x${want.height}`;
  let n = 0, first = -1;
  for (let i = 0; i < want.pixels.length; ++i)
    if (got.pixels[i] !== want.pixels[i]) { if (first < 0) first = i; ++n; }
  return n ? `${n} pixels differ, the first at ${first % want.width},${Math.floor(first / want.width)}` : '';
}

// The native runner's last screen for a recording, with an empty data folder as a new page has.
function replayNative(tmp, tag, text) {
  const dir = fs.mkdtempSync(path.join(tmp, `replay-${tag}-`));
  const r = runNative(dir, text, ['--screenshot', 'end.png']);
  return { screen: readPngIndices(path.join(dir, 'end.png')), err: r.stderr };
}

// Replays a recording in a fresh page with ?keys= alone, to the script's
// end: its last screen; with midMs, paced, also the page's recording as
// downloaded at that moment of emulated time, while the script plays.
async function replayInPage(browser, base, name, text, midMs = 0) {
  SCRIPTS[name] = text;
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  try {
    const fast = midMs ? '' : 'fast=1&';
    await page.goto(`${base}/?${fast}mute=1&keys=${encodeURIComponent(`/__keys/${name}`)}`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    await page.click('#start', { timeout: 10000 });
    let mid = null;
    if (midMs) {
      await page.waitForFunction((ms) => window.Module._bk_virtual_ms() > ms, midMs, { timeout: 60000 });
      mid = await downloadRecording(page);
      mid.done = await page.evaluate(() => window.budkeep.scriptDone);
    }
    const done = await page.waitForFunction(() => window.budkeep.scriptDone, null, { timeout: 60000 })
      .then(() => true, () => false);
    return { end: done ? await screen(page) : null, mid };
  } finally {
    await ctx.close();
  }
}

// A game played in the page by keyboard is recorded as --record records it:
// downloaded at any moment, it replays natively, and by ?keys= in the page
// (whose header brings back ?seed=7), to the screen the page showed then.
async function recording(browser, base, tmp) {
  console.log('recording');
  // A new page's data folder is as empty as the native runner's.
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  try {
    await page.goto(`${base}/?seed=7&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    await page.click('#get-keys', { timeout: 10000 });
    check(/No recording yet/.test(await page.locator('#line').innerText()), 'before the start there is no recording');
    await page.click('#start', { timeout: 10000 });
    await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000);
    await page.focus('canvas').catch(() => {});
    const menu = await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000);
    if (!check(!!menu, 'the menu')) { await evidence(page, 'recording-menu'); return; }
    // Held in the menu, a key it passes over repeats: each repeat is read
    // at the moment it comes, as a replay gives it.
    await page.keyboard.down('x');
    await new Promise((r) => setTimeout(r, 1500));
    await page.keyboard.up('x');
    await page.keyboard.press('n');
    const start = await until(async () => {
      const s = await screen(page);
      return crosshair(s) && coloursIn(s, 0, 19, 488, 639).has(15) ? s : null;
    }, 20000);
    if (!check(!!start, 'a battle')) { await evidence(page, 'recording-battle'); return; }
    const early = await downloadRecording(page);
    for (const key of ['Numpad9', 'Numpad9', 'Numpad5', 'Numpad7', 'Numpad5', 'Numpad3', 'Numpad5']) {
      await page.keyboard.press(key);
      await new Promise((r) => setTimeout(r, 250));
    }
    await page.keyboard.down('Numpad4');
    await new Promise((r) => setTimeout(r, 800));
    await page.keyboard.up('Numpad4');
    await new Promise((r) => setTimeout(r, 300));
    const late = await downloadRecording(page);
    check(/^budkeep-\d{8}-\d{6}\.keys$/.test(late.name), `the file's name tells when (${late.name})`);
    check(/^seed 7$/m.test(late.text) && /^clock \d+ \d\d:\d\d:\d\d$/m.test(late.text),
      'its header holds the seed and the clock');
    const fired = (late.text.match(/ kp5$/gm) || []).length;
    check(fired === 3, `the three shots are in it (${fired})`);
    const lastLine = late.text.trimEnd().split('\n').pop();
    const endAt = /^at ([0-9.]+) end$/.exec(lastLine);
    check(!!endAt && Math.abs(Number(endAt[1]) * 1000 - late.shown.ms) < 1e-3,
      `it ends at the moment of the download (${lastLine}; the page at ${late.shown.ms} ms)`);
    // What the first download added to end it is no part of the recording that went on.
    const kept = early.text.trimEnd().split('\n');
    const at = kept[kept.length - 1].split(' ')[1];
    while (kept.length && new RegExp(`^at ${at.replace('.', '\\.')} (check .*|end)$`).test(kept[kept.length - 1])) kept.pop();
    check(late.text.startsWith(kept.join('\n') + '\n') && (late.text.match(/ end$/gm) || []).length === 1,
      'the later download goes on from the earlier, with one end line, its last');
    for (const [tag, d] of [['early', early], ['late', late]]) {
      const native = replayNative(tmp, tag, d.text);
      const diff = screenDiff(native.screen, d.shown);
      check(diff === '', `${tag}: replayed natively, the page's screen at the download` + (diff ? ` (${diff})` : ''));
    }
    const replayed = await replayInPage(browser, base, 'page-late.keys', late.text);
    check(!!replayed.end, 'replayed in the page with ?keys= alone, the script runs out');
    if (replayed.end) {
      const diff = screenDiff(replayed.end, late.shown);
      check(diff === '', 'and ends on the screen the page showed at the download' + (diff ? ` (${diff})` : ''));
    }
    // What the button gives while a script plays: the run so far, as the page showed it.
    const paced = await replayInPage(browser, base, 'page-early.keys', early.text, 11000);
    const mid = replayNative(tmp, 'mid', paced.mid.text);
    const midDiff = screenDiff(mid.screen, paced.mid.shown);
    check(midDiff === '' && !paced.mid.done,
      `downloaded while a script plays, it replays natively to the screen then (at ${paced.mid.shown.ms.toFixed(0)} ms)` +
      (midDiff ? ` (${midDiff})` : ''));
    check(!!paced.end && screenDiff(paced.end, early.shown) === '', 'that script, paced, ends where the page was');
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }
}

// The settings panel's keys: Laptop is kept across a reload; bound keys
// type their PC keys only while the program aims (at the menu C is still
// the credits'), and a change applies at once, to a controller's buttons
// too. The recording holds the PC's keys: replayed natively, with no
// bindings, it ends on the page's screen.
async function settings(browser, base, tmp) {
  console.log('settings');
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // A controller plugged in from the start, its West button (2) held at will.
  await ctx.addInitScript(() => {
    const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', timestamp: 0,
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })), axes: [0, 0, 0, 0] };
    Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => [pad] });
    window.__west = (on) => { pad.buttons[2] = { pressed: on, touched: on, value: on ? 1 : 0 }; };
  });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  const load = async () => {
    await page.goto(`${base}/?seed=7&mute=1&pads=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
  };
  const setBinds = async (list) => {
    await page.fill('#binds', list, { timeout: 2000 });
    await page.press('#binds', 'Enter', { timeout: 2000 });
    return page.locator('#binds-line').innerText({ timeout: 2000 });
  };
  try {
    await load();
    check(await page.locator('#panel').isHidden(), 'the settings start closed');
    await page.click('#settings', { timeout: 2000 });
    check(await page.locator('#panel').isVisible(), 'Settings opens the panel');
    const [pic, panel] = [await page.locator('#screen').boundingBox(), await page.locator('#panel').boundingBox()];
    check(panel.x >= pic.x + pic.width && pic.width >= 640,
      `1280x800: the panel beside the picture, not over it (${pic.x + pic.width} and ${panel.x}, ${pic.width} px wide)`);
    check(await page.inputValue('#keyset') === 'keypad', 'the keys start as the keypad\'s');
    await page.selectOption('#keyset', 'laptop', { timeout: 2000 });
    await load();
    await page.click('#settings', { timeout: 2000 });
    check(await page.inputValue('#keyset') === 'laptop', 'Laptop is remembered after a reload');
    const refused = await setBinds('j kp_4');
    check(/kp_4/.test(refused), `a binding to no PC key is refused, with why (${refused})`);
    await setBinds('j kp4');
    check(await page.evaluate(() => window.budkeep.state) === 'gesture', 'Enter in the panel starts no game');
    await page.click('#settings', { timeout: 2000 });
    check(await page.locator('#panel').isHidden(), 'Settings again closes it');

    await page.click('#start', { timeout: 10000 });
    await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000);
    await page.focus('canvas').catch(() => {});
    const isMenu = async () => menuMismatches(await screen(page)).length === 0;
    if (!check(!!await pressUntil(page, 'Space', isMenu, 30000), 'settings: the menu')) {
      await evidence(page, 'settings-menu');
      return;
    }
    await page.keyboard.press('c');
    check(!!await until(async () => !await isMenu(), 5000), 'at the menu C shows the credits, bound as it is');
    if (!check(!!await pressUntil(page, 'Space', isMenu, 30000), 'back to the menu')) return;
    await page.keyboard.press('n');
    const battle = await until(async () => crosshair(await screen(page)), 20000);
    if (!check(!!battle, 'settings: a battle')) { await evidence(page, 'settings-battle'); return; }
    const typed = async (keys) => {
      for (const key of keys) {
        await page.keyboard.press(key);
        await new Promise((r) => setTimeout(r, 250));
      }
    };
    await typed(['Space', 'w', 'a', 's', 'd', 'j']);
    await page.click('#settings', { timeout: 2000 });
    await setBinds('j kp6, pad_west kp9');
    await typed(['j']);
    await page.evaluate(() => window.__west(true));
    await new Promise((r) => setTimeout(r, 150));
    await page.evaluate(() => window.__west(false));
    await new Promise((r) => setTimeout(r, 250));
    const d = await downloadRecording(page);
    const words = [...d.text.matchAll(/^at \S+ down (\S+)$/gm)].map((m) => m[1]);
    const inBattle = words.slice(words.lastIndexOf('n') + 1).join(' ');
    check(words.includes('c') && inBattle === 'kp5 kp8 kp4 kp2 kp6 kp4 kp6 kp9',
      `the recording: c at the menu, then space w a s d j j and West as the keypad's (${words.join(' ')})`);
    const native = replayNative(tmp, 'settings', d.text);
    const diff = screenDiff(native.screen, d.shown);
    check(diff === '', 'replayed natively with no bindings, the page\'s screen' + (diff ? ` (${diff})` : ''));
    check(errors.length === 0, 'settings: no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }
}

// --------------------------------------------------------------------- sound

// A 16-bit mono WAV's rate and samples.
function readWav(file) {
  const b = fs.readFileSync(file);
  if (b.toString('ascii', 0, 4) !== 'RIFF' || b.toString('ascii', 8, 12) !== 'WAVE') throw new Error(`${file}: not a WAV`);
  let rate = 0;
  for (let o = 12; o + 8 <= b.length;) {
    const id = b.toString('ascii', o, o + 4), n = b.readUInt32LE(o + 4);
    if (id === 'fmt ') {
      if (b.readUInt16LE(o + 10) !== 1 || b.readUInt16LE(o + 22) !== 16) throw new Error(`${file}: not 16-bit mono`);
      rate = b.readUInt32LE(o + 12);
    } else if (id === 'data') {
      const data = b.subarray(o + 8, o + 8 + n);
      return { rate, samples: new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length)) };
    }
    o += 8 + n + (n & 1);
  }
  throw new Error(`${file}: no data`);
}

// The page's speaker, worked out on the audio thread, gives the headless
// runner's --wav samples: a game played by keyboard (the intro's tune, a
// battle's start, shots) with ?tap=1, its recording replayed natively.
async function sound(browser, base, tmp) {
  console.log('sound');
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  try {
    await page.goto(`${base}/?seed=3&tap=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture' &&
      !document.getElementById('start').disabled, null, { timeout: 30000 });
    await page.click('#start', { timeout: 10000 });
    check(!!await until(() => page.evaluate(() => window.budkeep.tones.length > 50), 20000), 'the intro\'s tune');
    await page.focus('canvas').catch(() => {});
    const menu = await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000);
    if (!check(!!menu, 'the menu')) { await evidence(page, 'sound-menu'); return; }
    await page.keyboard.press('n');
    const battle = await until(async () => crosshair(await screen(page)) && page.evaluate(() => window.Module._bk_virtual_ms()), 20000);
    if (!check(!!battle, 'a battle')) { await evidence(page, 'sound-battle'); return; }
    for (const key of ['Numpad5', 'Numpad9', 'Numpad5', 'Numpad5']) {
      await page.keyboard.press(key);
      await new Promise((r) => setTimeout(r, 400));
    }
    await new Promise((r) => setTimeout(r, 1000));
    const rec = await downloadRecording(page);
    // What the worklet worked out, to past the download: it runs a latency behind.
    await new Promise((r) => setTimeout(r, 300));
    const state = await page.evaluate(async () => {
      const s = await window.budkeep.speaker();
      const b64 = (a) => {
        const u = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
        let t = '';
        for (let i = 0; i < u.length; i += 0x8000) t += String.fromCharCode.apply(null, u.subarray(i, i + 0x8000));
        return btoa(t);
      };
      return s && { rate: s.rate, starved: s.starved, dropped: s.dropped, tap: s.tap.map(([first, a]) => [first, b64(a)]) };
    });
    if (!check(!!state && state.rate === 48000, `the worklet runs at 48 kHz with its tap (${state && state.rate})`)) return;
    const runs = state.tap.map(([first, b]) => {
      const buf = Buffer.from(b, 'base64');
      return [first, new Int16Array(buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length))];
    });

    const dir = fs.mkdtempSync(path.join(tmp, 'sound-'));
    const endAt = Number((/^at ([0-9.]+) end$/m.exec(rec.text) || [])[1]);
    runNative(dir, rec.text, ['--wav', 'out.wav', '--max-time', String(Math.ceil(endAt) + 1)]);
    const wav = readWav(path.join(dir, 'out.wav'));
    check(wav.rate === 48000 && Math.abs(wav.samples.length / 48000 - endAt) < 0.01,
      `the native replay's WAV runs to the recording's end (${(wav.samples.length / 48000).toFixed(3)} s, ${endAt} s)`);
    const covered = new Uint8Array(wav.samples.length);
    let unequal = null;
    for (const [first, a] of runs) {
      for (let i = 0; i < a.length && first + i < wav.samples.length; ++i) {
        if (a[i] !== wav.samples[first + i] && !unequal) unequal = `sample ${first + i}: ${a[i]} against ${wav.samples[first + i]}`;
        covered[first + i] = 1;
      }
    }
    check(!unequal, `each of the ${runs.length} runs the worklet worked out is the WAV's, sample for sample` + (unequal ? ` (${unequal})` : ''));
    // Up to a latency before the download everything that sounded was worked out, the battle's too.
    const battleAt = Math.floor(battle * 48), last = wav.samples.length - 48 * 50;
    let sounding = 0, got = 0, battleSounding = 0, battleGot = 0;
    for (let n = 0; n < last; ++n) {
      if (!wav.samples[n]) continue;
      ++sounding; got += covered[n];
      if (n >= battleAt) { ++battleSounding; battleGot += covered[n]; }
    }
    check(sounding > 48000 && got >= 0.95 * sounding && battleSounding > 4800 && battleGot >= 0.95 * battleSounding,
      `the runs cover what sounded: ${got} of ${sounding} samples, ${battleGot} of ${battleSounding} in the battle`);
    console.log(`  (the worklet: ${state.starved} samples starved while sounding, ${state.dropped} worked out unplayed)`);

    // Hidden, the page stands still and its context sleeps at once; shown, it plays again.
    const setHidden = (on) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, on);
    const audioIs = (want, ms = 2000) => until(() => page.evaluate((w) => window.budkeep.audioState() === w, want), ms);
    await page.keyboard.press('Numpad5');
    if (check(!!await audioIs('running'), 'a shot wakes the audio context')) {
      await page.evaluate(() => {
        window.__suspends = 0;
        const suspend = AudioContext.prototype.suspend;
        AudioContext.prototype.suspend = function () { ++window.__suspends; return suspend.call(this); };
      });
      await setHidden(true);
      // At the event, not a quiet second later.
      check(await page.evaluate(() => window.__suspends) > 0 && !!await audioIs('suspended'),
        'hidden, the page\'s audio context is suspended at once');
      await setHidden(false);
      check(!!await audioIs('running'), 'shown again, it runs');
    }
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }

  // A browser without AudioWorklet: the game plays, silently, and says so.
  const bare = await browser.newContext();
  await bare.addInitScript(() => {
    delete window.AudioWorkletNode;
    delete BaseAudioContext.prototype.audioWorklet;
  });
  const silent = await bare.newPage();
  const silentErrors = [];
  watchConsole(silent, silentErrors);
  try {
    await silent.goto(`${base}/?seed=3`, { timeout: 30000 });
    await silent.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture' &&
      !document.getElementById('start').disabled, null, { timeout: 30000 });
    await silent.click('#start', { timeout: 10000 });
    const said = await until(async () => /No sound: this browser has no AudioWorklet/.test(await silent.locator('#line').innerText()), 5000);
    check(!!said, 'without AudioWorklet the page says there is no sound');
    check(!!await until(() => silent.evaluate(() => window.budkeep.tones.length > 50), 20000) &&
      await silent.evaluate(() => window.budkeep.sent) === 0, 'and the game goes on, its tones handed to no one');
    check(silentErrors.length === 0, 'no console error' + (silentErrors.length ? `: ${silentErrors.join(' | ')}` : ''));
  } finally {
    await bare.close();
  }
}

// -------------------------------------------------------------------- resume

// Puts a record into the page's store as its own writes do, from a page of
// the site that runs no program.
function storeRecord(page, name, bytes) {
  return page.evaluate(([n, b]) => new Promise((resolve, reject) => {
    const open = indexedDB.open('budkeep', 1);
    open.onupgradeneeded = () => {
      open.result.createObjectStore('files', { keyPath: 'name' });
      open.result.createObjectStore('meta');
    };
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('files', 'readwrite');
      tx.objectStore('files').put({ name: n, data: Uint8Array.from(b), mtime: Date.now() });
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }), [name, Array.from(bytes)]);
}

// The native runner's resume of a journal, with the data folder the page stored.
function resumeNative(tmp, files) {
  const dir = fs.mkdtempSync(path.join(tmp, 'resume-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  const r = spawnSync(nativeExe, ['--headless', '--resume', '--data-dir', dir, '--screenshot', 'end.png'],
    { cwd: dir, timeout: 120000, encoding: 'utf8' });
  if (r.error) throw new Error(`native runner: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`native runner exited ${r.status}: ${r.stderr}`);
  return readPngIndices(path.join(dir, 'end.png'));
}

// A battle left by closing the tab comes back: the journal the page stored
// as it went resumes, unseen, to the screen the native runner's resume
// gives, the battle paused there. A journal that is garbage is said and a
// new game starts; a game quit at the menu leaves no journal; one that goes
// another way on replay ends the program with a lasting word.
async function resume(browser, base, tmp) {
  console.log('resume');
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const errors = [];
  const open = async () => {
    const page = await ctx.newPage();
    watchConsole(page, errors);
    await page.goto(`${base}/?seed=1&time=12:00:00&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture' &&
      !document.getElementById('start').disabled, null, { timeout: 30000 });
    return page;
  };
  const offered = (page) => page.locator('#resume').isVisible();
  const stored = async (page) => String((await storedFile(page, 'journal.keys')) || '');
  const shots = (text) => (text.match(/ kp5$/gm) || []).length;
  const toMenu = async (page) => {
    await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000);
    await page.focus('canvas').catch(() => {});
    return pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000);
  };
  try {
    let page = await open();
    check(!await offered(page), 'a first visit offers no resume');
    await page.click('#start', { timeout: 10000 });
    if (!check(!!await toMenu(page), 'the menu')) { await evidence(page, 'resume-menu'); return; }
    await page.keyboard.press('n');
    const battle = await until(async () => crosshair(await screen(page)) && page.evaluate(() => window.Module._bk_aiming()), 20000);
    if (!check(!!battle, 'a battle')) { await evidence(page, 'resume-battle'); return; }
    for (const key of ['Numpad9', 'Numpad9', 'Numpad5', 'Numpad7', 'Numpad5', 'Numpad3', 'Numpad5']) {
      await page.keyboard.press(key);
      await new Promise((r) => setTimeout(r, 250));
    }
    // Stored as it goes: the shots are in the store before the tab goes.
    const kept = await until(async () => shots(await stored(page)) === 3, 5000);
    check(!!kept, `while the game runs the store has its journal, the three shots in it (${shots(await stored(page))})`);
    await page.close();

    page = await open();
    const logged = [];
    page.on('console', (m) => logged.push(m.text()));
    check(await offered(page), 'opened again, the page offers to resume');
    const journal = await storedFile(page, 'journal.keys');
    const files = { 'journal.keys': journal };
    for (const name of ['BUDKEEPS.SAV', 'BUDKEEPS.LST']) {
      const b = await storedFile(page, name);
      if (b) files[name] = b;
    }
    const native = resumeNative(tmp, files);
    const lines = journal.toString().trimEnd().split('\n');
    const lastAt = Number(/^at ([0-9.]+) /.exec(lines[lines.length - 1])[1]) * 1000;
    // The screen at the very take-over, before the battle reads the pause,
    // and what the page was given of the replay: nothing to show or hear.
    await page.evaluate(() => {
      const bk = window.Module.bk, was = bk.resumed, given = { frame: 0, audio: 0, tone: 0 };
      for (const k of Object.keys(given)) {
        const f = bk[k];
        bk[k] = (...a) => { ++given[k]; return f(...a); };
      }
      bk.resumed = (ms, paused) => {
        const s = window.budkeep.screen();
        window.__takeOver = { width: s.width, height: s.height, pixels: Array.from(s.pixels), paused, given: { ...given } };
        was(ms, paused);
      };
    });
    const t = Date.now();
    await page.click('#resume', { timeout: 10000 });
    const back = await until(() => page.evaluate(() => window.budkeep.resumed), 60000);
    if (!check(!!back, 'Resume takes over within 60 s')) { await evidence(page, 'resume-take-over'); return; }
    console.log(`  note: ${logged.find((l) => / is resumed at /.test(l))}; clicked to seen in about ${Date.now() - t} ms`);
    const at = await page.evaluate(() => window.budkeep.resumedMs);
    check(Math.abs(at - lastAt) < 1e-3, `at the journal's last moment (${at} ms; its last line at ${lastAt} ms)`);
    const taken = await page.evaluate(() => window.__takeOver);
    taken.pixels = Uint8Array.from(taken.pixels);
    const diff = screenDiff(taken, native);
    check(diff === '', 'the screen at the take-over is the native runner\'s resume of the stored journal' + (diff ? ` (${diff})` : ''));
    check(taken.paused, 'in a battle');
    const given = taken.given;
    check(given.frame === 0 && given.audio === 0 && given.tone === 0,
      `the replay drew nothing and fed no sound (${JSON.stringify(given)})`);

    // Paused: the battle stands still; a key goes on. The pause is the journal's.
    await new Promise((r) => setTimeout(r, 300));
    const paused = await screen(page);
    await new Promise((r) => setTimeout(r, 1000));
    const still = screenDiff(await screen(page), paused);
    check(still === '', 'the battle is paused: the screen stands still for a second' + (still ? ` (${still})` : ''));
    const p = `at ${(at / 1000).toFixed(9).replace(/\.?0+$/, '')} key p`;
    check(!!await until(async () => (await stored(page)).split('\n').includes(p), 5000),
      `the store's journal goes on from the old one, the pause in it (${p})`);
    const went = await pressUntil(page, 'Space', async () => screenDiff(await screen(page), paused) !== '', 8000);
    check(!!went, 'a key goes on with the battle');
    await page.close();

    // Garbage where the journal was: said in a line, and a new game starts.
    const blank = await ctx.newPage();
    await blank.goto(`${base}/__keys/quit.txt`, { timeout: 30000 });
    await storeRecord(blank, 'journal.keys', Buffer.from('not a journal\nat all\n'));
    await blank.close();
    page = await open();
    check(await offered(page), 'a garbage journal is offered too (the page does not read it)');
    await page.click('#resume', { timeout: 10000 });
    const said = await until(async () => {
      const l = await page.locator('#line').innerText();
      return /The game you left is not resumed: it holds no whole header; a new game starts/.test(l) ? l : null;
    }, 5000);
    check(!!said, `the page says why it is not resumed (${said || await page.locator('#line').innerText()})`);
    if (!check(!!await toMenu(page), 'and a new game starts: the intro, the menu')) { await evidence(page, 'resume-garbage'); return; }
    check(/^version /m.test(await stored(page)), 'the store\'s journal is the new game\'s');
    const names = await storedNames(page);
    check(!names.some((n) => /set-aside/.test(n)), `the garbage is not kept in the store (${names})`);

    // Quit at the menu: the program removes its journal, and the store its record.
    await page.keyboard.press('q');
    check(!!await until(() => page.evaluate(() => window.budkeep.state === 'ended'), 10000), 'Q ends the program');
    check(!!await until(async () => !(await storedNames(page)).includes('journal.keys'), 5000),
      `quit, the store holds no journal (${await storedNames(page)})`);
    await page.close();
    page = await open();
    check(!await offered(page), 'and the page offers no resume');
    await page.close();

    // The battle's journal with its last check changed: the replay goes
    // another way there. The page cannot start afresh by itself as the
    // desktop does: it says so for good and offers a new game.
    const bent = journal.toString().split('\n');
    const last = bent.map((l) => / check \d+ [0-9a-f]{16}$/.test(l)).lastIndexOf(true);
    bent[last] = bent[last].replace(/[0-9a-f]$/, (c) => (c === '0' ? '1' : '0'));
    const blank2 = await ctx.newPage();
    await blank2.goto(`${base}/__keys/quit.txt`, { timeout: 30000 });
    await storeRecord(blank2, 'journal.keys', Buffer.from(bent.join('\n')));
    await blank2.close();
    page = await open();
    await page.click('#resume', { timeout: 10000 });
    check(!!await until(() => page.evaluate(() => window.budkeep.state === 'ended'), 30000), 'a journal that goes another way ends the replay');
    await new Promise((r) => setTimeout(r, 4500));
    const told = await page.locator('#line').innerText();
    check(/could not be brought back: it went another way on replay\. Play again for a new game/.test(told),
      `and the page says so for good (${told})`);
    check(await page.locator('#start').innerText() === 'Play again', 'with Play again');
    check(!(await storedNames(page)).some((n) => /journal/.test(n)), `its journal is gone from the store (${await storedNames(page)})`);
    await page.click('#start', { timeout: 10000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture' &&
      !document.getElementById('start').disabled, null, { timeout: 30000 });
    check(!await offered(page), 'played again, the page offers no resume');
    await page.close();
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }
}

// ------------------------------------------------------------------- gamepad

// A controller through the Gamepad API (a fake one the test holds the
// buttons of): it starts the game, types nothing outside a battle, and in
// one holds the keypad's keys as the desktop's mapping does. Its game's
// recording, replayed natively, is the page's to the pixel.
async function gamepad(browser, base, tmp) {
  console.log('gamepad');
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  await ctx.addInitScript(() => {
    const button = () => ({ pressed: false, touched: false, value: 0 });
    const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', timestamp: 0,
      buttons: Array.from({ length: 17 }, button), axes: [0, 0, 0, 0] };
    window.__pads = [pad];
    window.__looks = 0;
    Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => { ++window.__looks; return window.__pads.slice(); } });
    window.__pad = (i, on) => { pad.buttons[i] = { pressed: on, touched: on, value: on ? 1 : 0 }; };
    window.__stick = (x, y) => { pad.axes[0] = x; pad.axes[1] = y; };
    window.__unplug = () => { window.__pads = []; window.dispatchEvent(new Event('gamepaddisconnected')); };
    // As a browser has it before the first key or click (this one lets sound
    // play anyway): a game a controller starts has no sound until one comes.
    Object.defineProperty(navigator, 'userActivation', { configurable: true, value: { hasBeenActive: false, isActive: false } });
  });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Held for ms, as a player holds a button; the page reads it each animation frame.
  const hold = async (i, ms) => {
    await page.evaluate((b) => window.__pad(b, true), i);
    await sleep(ms);
    await page.evaluate((b) => window.__pad(b, false), i);
  };
  const lines = async (since = 0) => (await downloadRecording(page)).text.split('\n')
    .filter((l) => /^at [0-9.]+ (key|down|up)/.test(l)).slice(since);
  const DPAD_LEFT = 14, DPAD_RIGHT = 15, SOUTH = 0, START = 9;
  try {
    await page.goto(`${base}/?seed=5&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture' &&
      !document.getElementById('start').disabled, null, { timeout: 30000 });
    // Listening for controllers costs the browser a polling thread: not
    // until one has been asked for.
    await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
    await hold(SOUTH, 200);
    check(await page.evaluate(() => window.__looks === 0 && window.budkeep.state === 'gesture'),
      'the page does not look for controllers until asked');
    await page.click('#settings');
    await page.check('#pads');
    await page.click('#panel-close');
    await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
    await hold(SOUTH, 200);
    check(!!await until(() => page.evaluate(() => window.budkeep.state === 'running'), 10000),
      'a controller\'s button starts the game');
    check(!!await until(async () => coloursIn(await screen(page), 0, 19, 0, 300).has(15), 15000), 'the intro');
    check(!!await until(() => page.evaluate(() => window.budkeep.tones.length > 50), 15000) &&
      await page.evaluate(() => window.budkeep.sent) === 0, 'its tones play no sound before a key or a click');
    await page.focus('canvas').catch(() => {});
    const menu = await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000);
    if (!check(!!menu, 'the keyboard\'s Space shows the menu')) { await evidence(page, 'pad-menu'); return; }

    // The menu: nothing the controller does reaches the program.
    const before = await lines();
    for (const b of [SOUTH, START, 2, 1, DPAD_LEFT, 12]) { await hold(b, 150); await sleep(100); }
    await page.evaluate(() => window.__stick(-1, 0));
    await sleep(600);
    await page.evaluate(() => window.__stick(0, 0));
    await sleep(100);
    const after = await lines();
    check(after.length === before.length && menuMismatches(await screen(page)).length === 0,
      `outside a battle the controller types nothing (${after.slice(before.length).join('; ')})`);

    await page.keyboard.press('n');
    const start = await until(async () => {
      const s = await screen(page);
      const c = crosshair(s);
      return c && coloursIn(s, 0, 19, 488, 639).has(15) ? c : null;
    }, 20000);
    if (!check(!!start, 'n starts a battle')) { await evidence(page, 'pad-battle'); return; }
    const inBattle = (await lines()).length;
    // The d-pad held left: the keypad's 4, held and repeated, as the keyboard's.
    await hold(DPAD_LEFT, 1200);
    const left = await until(async () => {
      const c = crosshair(await screen(page));
      return c && c.x < start.x - 8 && Math.abs(c.y - start.y) < 4 ? c : null;
    }, 3000);
    check(!!left, `the d-pad held left moves the crosshair left (from ${start.x.toFixed(0)},${start.y.toFixed(0)}` +
      `${left ? ` to ${left.x.toFixed(0)},${left.y.toFixed(0)}` : ''})`);
    await page.keyboard.press('Numpad4');
    await sleep(200);
    const held = (await lines(inBattle)).map((l) => l.replace(/^at [0-9.]+ /, ''));
    check(held.join(',') === 'down kp4,up,down kp4,up', `it holds what the keyboard's 4 holds (${held.join(', ')})`);

    // South: a missile, the ammunition in the panel goes down.
    const ammo = async () => {
      const sc = await screen(page);
      let row = '';
      for (let y = 180; y < 200; ++y) row += Array.from(sc.pixels.subarray(y * 640 + 488, y * 640 + 640)).join('');
      return row;
    };
    const ammoBefore = await ammo();
    const tonesBefore = await page.evaluate(() => window.budkeep.tones.length);
    await hold(SOUTH, 100);
    check(!!await until(async () => await ammo() !== ammoBefore, 3000), 'south fires a missile');
    check(await page.evaluate((n) => window.budkeep.tones.length > n, tonesBefore), 'with its tones');
    check(!!await until(() => page.evaluate(() => window.budkeep.sent > 0), 3000), 'heard now that a key came');

    // The stick, then a controller pulled out while it holds: let go.
    await page.evaluate(() => window.__stick(0.9, 0));
    await sleep(500);
    await page.evaluate(() => window.__unplug());
    await sleep(300);
    const gone = (await lines(inBattle)).slice(-2).map((l) => l.replace(/^at [0-9.]+ /, ''));
    check(gone.join(',') === 'down kp6,up', `the stick holds 6 and pulled out, the controller lets go (${gone.join(', ')})`);
    const stillAt = crosshair(await screen(page));
    await sleep(800);
    const later = crosshair(await screen(page));
    check(!!stillAt && !!later && Math.abs(later.x - stillAt.x) < 1, 'the crosshair stays where it was');

    // Another one plugged in: Start pauses, the battle stands still; Start again goes on.
    await page.evaluate(() => {
      const button = () => ({ pressed: false, touched: false, value: 0 });
      window.__pads = [{ index: 1, id: 'test pad', connected: true, mapping: 'standard', timestamp: 0,
        buttons: Array.from({ length: 17 }, button), axes: [0, 0, 0, 0] }];
      window.__pad = (i, on) => { window.__pads[0].buttons[i] = { pressed: on, touched: on, value: on ? 1 : 0 }; };
      window.dispatchEvent(new Event('gamepadconnected'));
    });
    await hold(START, 150);
    await sleep(300);
    const paused = await screen(page);
    await sleep(1500);
    const stood = screenDiff(await screen(page), paused);
    check(stood === '', 'Start pauses: the screen stands still' + (stood ? ` (${stood})` : ''));
    await hold(START, 150);
    check(!!await until(async () => screenDiff(await screen(page), paused) !== '', 5000), 'Start again goes on');
    const typed = (await lines(inBattle)).filter((l) => / key /.test(l)).map((l) => l.replace(/^at [0-9.]+ /, ''));
    check(typed.join(',') === 'key p,key p', `Start types P (${typed.join(', ')})`);

    await sleep(500);
    const last = await downloadRecording(page);
    const native = replayNative(tmp, 'pad', last.text);
    const diff = screenDiff(native.screen, last.shown);
    check(diff === '', 'the controller\'s game, replayed natively, is the page\'s screen' + (diff ? ` (${diff})` : ''));
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
    await page.reload({ timeout: 30000 });
    check(!!await until(() => page.evaluate(() => window.budkeep && window.budkeep.padsOn && window.budkeep.padsOn()), 10000),
      'a browser where a controller was used looks for one from the start');
  } finally {
    await ctx.close();
  }
}

// -------------------------------------------------------------------- endings

// Every ending stays on the page with its reason in words, and a way to
// play again: a bad URL value, a malformed script, Quit.
async function endings(ctx, base) {
  console.log('endings');
  const cases = [
    { query: 'seed=abc', reason: "invalid value for --seed: 'abc'" },
    { query: 'speed=0', reason: "invalid value for --speed: '0'" },
    { query: 'speed=20000', reason: "invalid value for --speed: '20000'" },
    { query: 'video=foo', reason: "invalid value for --video: 'foo'" },
    { query: 'time=25:00:00', reason: "invalid value for --time: '25:00:00'" },
    { query: `keys=${encodeURIComponent('/__keys/bad.txt')}`, reason: "/__keys/bad.txt: line 2: unknown event 'bogus'" },
    { query: `fast=1&mute=1&keys=${encodeURIComponent('/__keys/quit.txt')}`, reason: 'The program has ended.' },
  ];
  const pages = [];
  try {
    for (const c of cases) {
      const page = await ctx.newPage();
      pages.push(page);
      await page.goto(`${base}/?${c.query}`, { timeout: 30000 });
      await page.waitForFunction(() => window.budkeep && window.budkeep.state, null, { timeout: 30000 });
      await page.click('#start', { timeout: 10000 });
      const ended = await until(() => page.evaluate(() => window.budkeep.state === 'ended'), 30000);
      check(!!ended, `${c.query}: the program ends`);
    }
    // Opened from disk: no program can load, and the page says what to do.
    const disk = await ctx.newPage();
    pages.push(disk);
    await disk.goto(`file://${path.join(webDir, 'index.html')}`, { timeout: 30000 });
    const said = await until(async () => /serve this folder/i.test(await disk.locator('#line').innerText()), 5000);
    check(!!said, 'opened from disk, the page says to serve the folder');
    check(await disk.evaluate(() => window.budkeep.worker) === 'none', 'and registers no service worker');
    // Longer than a passing notice lasts.
    await new Promise((r) => setTimeout(r, 4500));
    for (let i = 0; i < cases.length; ++i) {
      const line = await pages[i].locator('#line').innerText();
      check(line.includes(cases[i].reason), `${cases[i].query}: the page still says "${cases[i].reason}" (${line})`);
      check(await pages[i].locator('#start').isVisible() &&
            (await pages[i].locator('#start').innerText()).includes('Play again'), `${cases[i].query}: a button to play again`);
    }
    // After a refusal, playing again leaves what was refused behind.
    await pages[0].click('#start', { timeout: 10000 });
    await pages[0].waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    check(new URL(pages[0].url()).search === '', `play again after a refusal: the page without it (${pages[0].url()})`);
  } finally {
    for (const p of pages) await p.close();
  }
}

// ------------------------------------------------------------- a hidden page

// Hidden, the page's emulated time stands still; shown, it goes on from
// there. (The page is told it is hidden as a browser tells it.)
async function hidden(ctx, base) {
  console.log('hidden page');
  const page = await ctx.newPage();
  try {
    await page.goto(`${base}/?seed=1&time=12:00:00&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state, null, { timeout: 30000 });
    await page.click('#start', { timeout: 10000 });
    const virt = () => page.evaluate(() => window.Module._bk_virtual_ms());
    check(!!await until(async () => await virt() > 1000, 15000), 'the intro runs');
    const setHidden = (on) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, on);
    await setHidden(true);
    await new Promise((r) => setTimeout(r, 300));  // the wait under way when it was hidden ends
    const before = await virt();
    await new Promise((r) => setTimeout(r, 3000));
    const after = await virt();
    check(after - before <= 20, `hidden for 3 s, emulated time stands still (${(after - before).toFixed(1)} ms passed)`);
    await setHidden(false);
    await new Promise((r) => setTimeout(r, 2000));
    const shown = await virt();
    // No jump: the 3 s hidden are not made up for.
    check(shown - after > 200 && shown - after < 2900,
      `shown again, it goes on from there (${(shown - after).toFixed(0)} ms in 2 s)`);
  } finally {
    await page.close();
  }
}

// ------------------------------------------------------------ blocked storage

// Site data blocked: the page says at once that saves will not outlive it,
// and the game runs all the same.
async function blockedStorage(browser, base) {
  console.log('blocked storage');
  const ctx = await browser.newContext();
  await ctx.addInitScript(() => {
    IDBFactory.prototype.open = function () {
      throw new DOMException('The user denied permission to access the database.', 'SecurityError');
    };
  });
  const page = await ctx.newPage();
  try {
    await page.goto(`${base}/?seed=1&mute=1`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state, null, { timeout: 30000 });
    const said = await until(async () => /saves will not outlive it/.test(await page.locator('#line').innerText()), 10000);
    check(!!said, 'blocked storage is told before the start' + (said ? '' : ` (${await page.locator('#line').innerText()})`));
    await page.click('#start', { timeout: 10000 });
    check(!!await until(() => page.evaluate(() => window.budkeep.state === 'running'), 10000), 'the game runs without storage');
  } finally {
    await ctx.close();
  }
}

// ----------------------------------------------------------------------- site

// The folder served holds the page and nothing of the build (its cache with
// local paths, its logs, its libraries), each file with a gzip copy of it.
async function site(base) {
  console.log('site');
  const zlib = require('zlib');
  const files = fs.readdirSync(webDir).sort();
  const page = /^(index\.html|page\.(js|css)|picture(-worker)?\.js|budkeep\.(js|wasm)|speaker(\.wasm|-worklet\.js)|sw\.js|manifest\.webmanifest|icon-(192|512)\.png)(\.gz)?$/;
  const strays = files.filter((f) => !page.test(f));
  check(strays.length === 0, 'the site holds only the page' + (strays.length ? `: ${strays.join(' ')}` : ''));
  const plain = files.filter((f) => !f.endsWith('.gz'));
  check(plain.length === 13, `the page's thirteen files (${plain.join(' ')})`);
  // The worker keeps every other file, each as it is now.
  const listed = {};
  for (const m of fs.readFileSync(path.join(webDir, 'sw.js'), 'utf8').matchAll(/^ {2}'([^']+)': '([0-9a-f]{64})',$/gm)) listed[m[1]] = m[2];
  const sha = (f) => require('crypto').createHash('sha256').update(fs.readFileSync(path.join(webDir, f))).digest('hex');
  const others = plain.filter((f) => f !== 'sw.js');
  check(Object.keys(listed).sort().join(' ') === others.join(' ') && others.every((f) => listed[f] === sha(f)),
    `the worker lists the other files with their hashes (${Object.keys(listed).join(' ')})`);
  const same = plain.every((f) => files.includes(f + '.gz') &&
    zlib.gunzipSync(fs.readFileSync(path.join(webDir, f + '.gz'))).equals(fs.readFileSync(path.join(webDir, f))));
  check(same, 'each file has its gzip copy, the same bytes');
  const cache = await fetch(`${base}/CMakeCache.txt`);
  check(cache.status === 404, `no build file is served (CMakeCache.txt: ${cache.status})`);
}

// -------------------------------------------------------------------- offline

// The worker's version, as the build wrote it into a site's sw.js.
function swVersion(dir) {
  const m = /const VERSION = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'));
  return m ? m[1] : null;
}

// The manifest names icons that are there, of the sizes it says, as mkart
// makes them from the game's screen now; Chromium finds nothing missing to
// install the page.
async function manifestAndIcons(page, ctx, base, tmp) {
  const m = JSON.parse(fs.readFileSync(path.join(webDir, 'manifest.webmanifest'), 'utf8'));
  check(m.name === 'Budkeep' && !!m.short_name && m.start_url === '.' && m.scope === '.' &&
    ['standalone', 'fullscreen'].includes(m.display) && m.background_color === '#000000' && m.theme_color === '#000000',
  `the manifest names the app, its start and scope, display and colours (${m.name}, ${m.display})`);
  const sizes = [];
  for (const icon of m.icons || []) {
    const file = path.join(webDir, icon.src);
    const img = fs.existsSync(file) ? decodePng(file) : null;
    const ok = !!img && icon.sizes === `${img.width}x${img.height}` && icon.type === 'image/png';
    check(ok, `icon ${icon.src} is there, ${icon.sizes}` + (img ? ` (${img.width}x${img.height})` : ' (missing)'));
    if (ok) sizes.push(img.width);
  }
  check(sizes.includes(192) && sizes.includes(512), `a 192 and a 512 px icon (${sizes.join(', ')})`);
  const mkart = path.join(path.dirname(nativeExe), 'mkart'), plant = path.join(path.dirname(nativeExe), 'art', 'plant.png');
  if (fs.existsSync(mkart) && fs.existsSync(plant)) {
    const dir = fs.mkdtempSync(path.join(tmp, 'icons-'));
    const r = spawnSync(mkart, ['icon', plant, dir, '192', '512'], { timeout: 30000, encoding: 'utf8' });
    const same = r.status === 0 && [192, 512].every((n) => {
      const a = decodePng(path.join(dir, `${n}.png`)), b = decodePng(path.join(webDir, `icon-${n}.png`));
      return a.width === b.width && a.bpp === b.bpp && a.data.equals(b.data);
    });
    check(same, 'the icons are those mkart makes from the game now (else: make web-icons)' + (r.status ? `: ${r.stderr}` : ''));
  } else {
    console.log(`  note: no ${mkart} or ${plant} to compare the icons with`);
  }
  const cdp = await ctx.newCDPSession(page);
  const got = await cdp.send('Page.getAppManifest');
  check(!!got.url && got.errors.length === 0, `Chromium reads the manifest (${got.url}; ${JSON.stringify(got.errors)})`);
  // A test's context is off the record, which Chromium names beside every other error.
  const inst = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors.filter((e) => e.errorId !== 'in-incognito');
  check(inst.length === 0, `Chromium could install the page (${inst.map((e) => e.errorId).join(', ') || 'no error'})`);
  await cdp.detach();
}

// After one visit the page starts with no network; a new build replaces the
// old one whole at the next reload, its cache the only one left.
async function offline(browser, tmp) {
  console.log('offline');
  const served = { dir: webDir };
  const server = await startServer(() => served.dir, SCRIPTS);
  const base = `http://127.0.0.1:${server.address().port}`;
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  const intro = () => until(async () => {
    const s = await screen(page);
    return s.width === 640 && coloursIn(s, 0, 19, 0, 300).has(15);
  }, 15000);
  const gesture = () => page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null,
    { timeout: 30000 }).then(() => true, () => false);
  try {
    await page.goto(`${base}/?seed=1&mute=1`, { timeout: 30000 });
    const kept = await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 30000 })
      .then(() => true, () => false);
    if (!check(kept, 'after the first visit a worker controls the page')) return;
    const first = swVersion(webDir);
    check(await page.evaluate(() => window.budkeep.version()) === first, `it serves this build's version (${first})`);
    await manifestAndIcons(page, ctx, base, tmp);

    await ctx.setOffline(true);
    await page.reload({ timeout: 30000 });
    check(await gesture(), 'with no network the page loads');
    await page.click('#start', { timeout: 10000 });
    if (!check(!!await intro(), 'and the game reaches its first screen')) await evidence(page, 'offline');
    // The canvas is drawn by a worker of the site's own, offline too.
    const drawn = await until(async () => {
      const o = await shownOff(page);
      return o.n > 1000 && o.off === 0 ? o : null;
    }, 5000);
    check(!!drawn && await page.evaluate(() => window.budkeep.drawnBy) === 'worker',
      `and the canvas, drawn by its worker, shows it (${await page.evaluate(() => window.budkeep.drawnBy)}, ${JSON.stringify(drawn || await shownOff(page))})`);
    await ctx.setOffline(false);

    // A new build: one file changed, the worker written again by the build's generator.
    const next = path.join(tmp, 'site-next');
    fs.cpSync(webDir, next, { recursive: true });
    fs.appendFileSync(path.join(next, 'budkeep.js'), "\nwindow.budkeepBuildMark = 'next';\n");
    const r = spawnSync('cmake', [`-DSITE_DIR=${next}`, `-DTEMPLATE=${path.join(repo, 'web', 'sw.js')}`,
      '-P', path.join(repo, 'web', 'make-sw.cmake')], { timeout: 30000, encoding: 'utf8' });
    const second = swVersion(next);
    if (!check(r.status === 0 && second && second !== first, `the generator names the new build anew (${second}) ${r.stderr || ''}`)) return;
    // Half deployed (the new worker, the old budkeep.js): no version of that mix is taken.
    const half = path.join(tmp, 'site-half');
    fs.cpSync(webDir, half, { recursive: true });
    fs.copyFileSync(path.join(next, 'sw.js'), path.join(half, 'sw.js'));
    served.dir = half;
    const refused = await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.getRegistration();
      await reg.update().catch(() => {});
      for (let i = 0; i < 100 && reg.installing; ++i) await new Promise((r) => setTimeout(r, 100));
      return !reg.installing && !reg.waiting && (await caches.keys()).length === 1;
    });
    check(refused, 'a half-deployed build (new worker, old budkeep.js) is not installed');
    served.dir = next;

    await page.reload({ timeout: 30000 });
    const told = await until(async () => /A new version is ready/.test(await page.locator('#line').innerText()), 15000);
    check(!!told, 'the page says a new version is ready' + (told ? '' : ` (${await page.locator('#line').innerText()})`));
    check(await page.evaluate(() => window.budkeep.version()) === first && await page.evaluate(() => window.budkeepBuildMark) === undefined,
      'meanwhile the page runs the version it was loaded with');
    let reloads = 0;
    const now = await until(async () => {
      ++reloads;
      await page.reload({ timeout: 30000 });
      // A page caught between the two versions is reloaded again.
      if (!await page.waitForFunction(() => window.budkeep, null, { timeout: 10000 }).catch(() => null)) return false;
      return await page.evaluate(() => window.budkeep.version()) === second;
    }, 30000);
    check(!!now, `at the next reload the new version serves the page (${reloads} reloads)`);
    check(await page.evaluate(() => window.budkeepBuildMark) === 'next', 'the page runs the new budkeep.js');
    const names = await page.evaluate(() => caches.keys());
    check(names.length === 1 && names[0] === `budkeep / ${second}`, `only the new cache is left (${names.join(', ')})`);
    check(await gesture(), 'the new version loads');
    await page.click('#start', { timeout: 10000 });
    if (!check(!!await intro(), 'and its wasm runs with it to the first screen')) await evidence(page, 'offline-next');
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
    server.closeAllConnections && server.closeAllConnections();
    server.close();
  }
}

// ----------------------------------------------------------- saves that stay

// At the start the page asks to keep its storage for good and says what the
// browser answered; a browser without the question hears nothing of it.
async function persist(browser, base) {
  console.log('persist');
  const cases = [
    { name: 'granted', grant: true, said: /Saves are kept for good/ },
    { name: 'denied', said: /may clear saves when it runs short of space: download your save/ },
    { name: 'unsupported', init: () => { delete StorageManager.prototype.persist; }, said: null },
  ];
  for (const c of cases) {
    const ctx = await browser.newContext();
    let cdp = null;
    try {
      if (c.init) await ctx.addInitScript(c.init);
      const page = await ctx.newPage();
      if (c.grant) {
        const { targetInfo } = await (await ctx.newCDPSession(page)).send('Target.getTargetInfo');
        // Granted for as long as this session stays attached.
        cdp = await browser.newBrowserCDPSession();
        await cdp.send('Browser.grantPermissions',
          { permissions: ['durableStorage'], origin: base, browserContextId: targetInfo.browserContextId });
      }
      await page.goto(`${base}/?seed=1&mute=1`, { timeout: 30000 });
      await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
      await page.click('#start', { timeout: 10000 });
      const got = await until(() => page.evaluate(() => (window.budkeep.persist !== 'unasked' ? window.budkeep.persist : null)), 10000);
      const line = await page.locator('#line').innerText();
      check(got === c.name && (c.said ? c.said.test(line) : !/saves/i.test(line)),
        `${c.name}: the hook says ${got}, the page "${line}"`);
    } finally {
      await ctx.close();
      if (cdp) await cdp.detach();
    }
  }
}

// --------------------------------------------------------------------- volume

// The slider sets the gain on a square curve; the volume and the mute are
// kept for the next visit, ?mute=1 mutes one page only; after the slider
// the keys are the game's.
async function volume(browser, base) {
  console.log('volume');
  const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const page = await ctx.newPage();
  const errors = [];
  watchConsole(page, errors);
  const open = async (query) => {
    await page.goto(`${base}/?seed=1&time=12:00:00${query}`, { timeout: 30000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    await page.click('#start', { timeout: 10000 });
    await until(() => page.evaluate(() => window.budkeep.gain() !== null), 10000);
    return page.evaluate(() => ({
      volume: Number(document.getElementById('volume').value), gain: window.budkeep.gain(),
      muted: document.getElementById('mute').getAttribute('aria-pressed') === 'true',
    }));
  };
  const near = (a, b) => a !== null && Math.abs(a - b) < 1e-6;
  const onCanvas = () => page.evaluate(() => document.activeElement === document.querySelector('canvas'));
  try {
    let s = await open('');
    check(s.volume === 100 && near(s.gain, 1) && !s.muted, `a first visit plays at full volume (${JSON.stringify(s)})`);

    // The mouse: a click a third of the way along.
    const box = await page.locator('#volume').boundingBox();
    await page.mouse.click(box.x + box.width / 3, box.y + box.height / 2);
    const v = await page.evaluate(() => Number(document.getElementById('volume').value));
    const g = await page.evaluate(() => window.budkeep.gain());
    check(v > 10 && v < 60 && near(g, (v / 100) ** 2), `a click sets volume ${v}, gain ${g}`);
    check(!!await until(onCanvas, 2000), 'then the canvas has the keys');
    const menu = await pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000);
    check(!!menu, 'and Space reaches the game: the menu');

    // The keys: the slider keeps the arrows, Esc hands the keys back.
    await page.focus('#volume');
    await page.keyboard.press('Home');
    for (let i = 0; i < 40; ++i) await page.keyboard.press('ArrowRight');
    s = await page.evaluate(() => ({ volume: window.budkeep.volume(), gain: window.budkeep.gain() }));
    check(s.volume === 40 && near(s.gain, 0.16), `Home and 40 right arrows: volume 40, gain 0.16 (${JSON.stringify(s)})`);
    await page.keyboard.press('Escape');
    check(await onCanvas(), 'Esc gives the keys back to the game');

    s = await open('');
    check(s.volume === 40 && near(s.gain, 0.16) && !s.muted, `after a reload, volume 40 still (${JSON.stringify(s)})`);
    await page.click('#mute');
    check(near(await page.evaluate(() => window.budkeep.gain()), 0), 'Mute: gain 0');
    s = await open('');
    check(s.muted && near(s.gain, 0) && s.volume === 40, `after a reload, still muted (${JSON.stringify(s)})`);
    await page.click('#mute');
    check(near(await page.evaluate(() => window.budkeep.gain()), 0.16), 'Unmute: the volume as it was');
    s = await open('&mute=1');
    check(s.muted && near(s.gain, 0), `?mute=1 mutes (${JSON.stringify(s)})`);
    s = await open('');
    check(!s.muted && near(s.gain, 0.16), `for that page only (${JSON.stringify(s)})`);
    check(errors.length === 0, 'no console error' + (errors.length ? `: ${errors.join(' | ')}` : ''));
  } finally {
    await ctx.close();
  }
}

// -------------------------------------------------------- leaving, restarting

// Whether leaving the page now is held up for the browser's question (the
// page asks in a battle only).
function leaveHeld(page) {
  return page.evaluate(() => {
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  });
}

async function toMenu(page, query) {
  await page.goto(`${page.__base}/?${query}`, { timeout: 30000 });
  await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
  await page.click('#start', { timeout: 10000 });
  await page.focus('canvas').catch(() => {});
  return pressUntil(page, 'Space', async () => menuMismatches(await screen(page)).length === 0, 30000);
}

// The browser asks before the page is left in a battle, and only there.
async function leaving(ctx, base) {
  console.log('leaving');
  const page = await ctx.newPage();
  page.__base = base;
  try {
    await page.addInitScript(() => {
      window.__journalWrites = 0;
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (v, ...rest) {
        if (v && v.name === 'journal.keys') ++window.__journalWrites;
        return put.call(this, v, ...rest);
      };
    });
    if (!check(!!await toMenu(page, 'seed=1&time=12:00:00&mute=1'), 'the menu')) return;
    check(!await leaveHeld(page), 'at the menu the page is left without a question');
    // Waiting at the menu the journal only gains its checks: it is not
    // written again each second; the player's key is stored within one.
    const menuAt = await page.evaluate(() => window.Module._bk_virtual_ms());
    await new Promise((r) => setTimeout(r, 1500));
    const idle = await page.evaluate(() => window.__journalWrites);
    await new Promise((r) => setTimeout(r, 3000));
    check(await page.evaluate(() => window.__journalWrites) === idle, 'the journal is not written again while the menu waits');
    await page.keyboard.press('n');
    check(!!await until(() => page.evaluate((n) => window.__journalWrites > n, idle), 2500), 'a key is in the stored journal within a second or so');
    // The page slept through the wait, but the PC's clock did not stand still.
    const keyAt = await page.evaluate(() => window.Module._bk_virtual_ms());
    check(keyAt - menuAt >= 4400, `the 4.5 s waited at the menu passed for the program (${(keyAt - menuAt).toFixed(0)} ms)`);
    const battle = await until(async () => crosshair(await screen(page)) && page.evaluate(() => window.Module._bk_aiming()), 20000);
    if (!check(!!battle, 'n starts a battle')) return;
    check(await leaveHeld(page), 'in a battle leaving is held up');
    // The browser's own question: dismissed, the game goes on.
    const asked = new Promise((resolve) => page.once('dialog', async (d) => { resolve(d.type()); await d.dismiss(); }));
    await page.close({ runBeforeUnload: true });
    const type = await withTimeout(asked, 10000, 'the beforeunload dialog').catch(() => null);
    check(type === 'beforeunload', `closing the page in a battle, the browser asks first (${type})`);
    check(!page.isClosed() && await page.evaluate(() => window.budkeep.state) === 'running', 'kept, the battle goes on');
  } finally {
    if (!page.isClosed()) await page.close();
  }
}

// Q at the menu ends the program; Play again is a fresh one with the same URL.
async function restart(ctx, base) {
  console.log('restart');
  const page = await ctx.newPage();
  page.__base = base;
  const query = '?seed=1&time=12:00:00&mute=1';
  try {
    if (!check(!!await toMenu(page, query.slice(1)), 'the menu')) return;
    await page.keyboard.press('q');
    const ended = await until(() => page.evaluate(() => window.budkeep.state === 'ended' && window.budkeep.status === 0), 10000);
    if (!check(!!ended, 'Q at the menu ends the program')) return;
    check(!await leaveHeld(page), 'after the end the page is left without a question');
    const before = await page.evaluate(() => window.Module._bk_virtual_ms());
    check((await page.locator('#start').innerText()) === 'Play again', 'the start button offers to play again');
    await page.click('#start', { timeout: 10000 });
    await page.waitForFunction(() => window.budkeep && window.budkeep.state === 'gesture', null, { timeout: 30000 });
    check(new URL(page.url()).search === query, `the same settings (${new URL(page.url()).search})`);
    check(await page.locator('#line').innerText() === '', 'nothing of the end is said any more');
    await page.click('#start', { timeout: 10000 });
    const intro = await until(async () => {
      const sc = await screen(page);
      return sc.width === 640 && coloursIn(sc, 0, 19, 0, 300).has(15);
    }, 15000);
    const now = await page.evaluate(() => window.Module._bk_virtual_ms());
    check(!!intro && now < before, `a fresh program: the intro, at ${now.toFixed(0)} ms of its own time (the last ran ${before.toFixed(0)})`);
  } finally {
    await page.close();
  }
}

// ----------------------------------------------------------------------- main

async function main() {
  if (!fs.existsSync(path.join(webDir, 'index.html'))) {
    console.log(`SKIP: no web build in ${webDir} (make web)`);
    process.exit(SKIP);
  }
  if (!fs.existsSync(nativeExe)) skip(`no native runner at ${nativeExe}`);
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch (e) {
    skip('playwright-core is not installed (scripts/web-test-deps)');
  }
  const exe = process.env.CHROMIUM ||
    (process.env.PATH || '').split(':').map((d) => path.join(d, 'chromium')).find((f) => fs.existsSync(f));
  if (!exe) skip('no chromium on PATH and no $CHROMIUM');

  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'budkeep-web-'));
  let server, browser;
  // playwright kills the browser it launched when node exits.
  const hardStop = setTimeout(() => {
    console.log('FAIL: the whole run took over 280 s');
    process.exit(1);
  }, 280000);
  try {
    server = await startServer(webDir, SCRIPTS);
    const base = `http://127.0.0.1:${server.address().port}`;
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    // playwright gives every launch a new empty profile of its own.
    browser = await withTimeout(chromium.launch({ executablePath: exe, headless: true, args, timeout: 30000 }),
      40000, 'chromium launch');
    const ctx = await browser.newContext({ viewport: { width: 1024, height: 800 } });
    const ran = new Set();
    const run = async (name, fn) => {
      if (only.length && !only.includes(name)) return;
      ran.add(name);
      try {
        await fn();
      } catch (e) {
        check(false, `${name}: ${e.message.split('\n')[0]}`);
      }
    };
    await run('site', () => site(base));
    await run('endings', () => endings(ctx, base));
    await run('storage', () => blockedStorage(browser, base));
    await run('hidden', () => hidden(ctx, base));
    await run('parity', () => parity(ctx, base, tmp));
    await run('interactive', () => interactive(ctx, base));
    await run('save', () => saveAndReload(ctx, base, tmp));
    await run('touch', () => touch(browser, base));
    await run('offline', () => offline(browser, tmp));
    await run('persist', () => persist(browser, base));
    await run('volume', () => volume(browser, base));
    await run('leaving', () => leaving(ctx, base));
    await run('restart', () => restart(ctx, base));
    await run('tabs', () => tabs(browser, base, tmp));
    await run('fit', () => fit(browser, base));
    await run('phone', () => phone(browser, base));
    await run('recording', () => recording(browser, base, tmp));
    await run('settings', () => settings(browser, base, tmp));
    await run('sound', () => sound(browser, base, tmp));
    await run('gamepad', () => gamepad(browser, base, tmp));
    await run('resume', () => resume(browser, base, tmp));
    for (const name of only) check(ran.has(name), `there is a case named ${name}`);
  } finally {
    if (browser) await withTimeout(browser.close(), 10000, 'browser close').catch(() => {});
    if (server) { server.closeAllConnections && server.closeAllConnections(); server.close(); }
    fs.rmSync(tmp, { recursive: true, force: true });
    clearTimeout(hardStop);
  }
  if (failures.length) {
    console.log(`FAIL: ${failures.length} check(s) failed`);
    process.exit(1);
  }
  console.log('PASS');
}

main().catch((e) => {
  console.log(`FAIL: ${e.stack || e}`);
  process.exit(1);
});
