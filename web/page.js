// The page around the program: the start gesture, the canvas, sound, input,
// the stored files, and a read-only hook for tests (window.budkeep).
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const fast = params.get('fast') === '1';
  const canvas = document.getElementById('screen');
  const startEl = document.getElementById('start');
  const lineEl = document.getElementById('line');
  let lineHeight = 0;  // the message line's, last laid out
  const muteEl = document.getElementById('mute');
  const dataDir = '/data';

  const hook = {
    state: 'gesture',
    scriptDone: false,
    tones: [],
    screen() {
      const M = window.Module;
      if (!M || !M._bk_screen) return { width: 0, height: 0, pixels: new Uint8Array(0) };
      const wh = M._malloc(8);
      const p = M._bk_screen(wh);
      const w = M.HEAP32[wh >> 2], h = M.HEAP32[(wh >> 2) + 1];
      M._free(wh);
      return { width: w, height: h, pixels: p ? M.HEAPU8.slice(p, p + w * h) : new Uint8Array(0) };
    },
    audioState() { return audio ? audio.state : 'none'; },
  };
  window.budkeep = hook;

  // --- picture (picture.js): drawn by a worker where the browser lets one
  // draw the canvas, on this thread otherwise; ?worker=0 keeps it here ---
  const drawer = (function () {
    let worker = null;
    try {
      if (params.get('worker') !== '0' && canvas.transferControlToOffscreen && typeof Worker === 'function' &&
          typeof OffscreenCanvas === 'function' && new OffscreenCanvas(1, 1).getContext('2d')) {
        worker = new Worker('picture-worker.js');
        const off = canvas.transferControlToOffscreen();
        worker.postMessage({ canvas: off }, [off]);
      }
    } catch (e) {
      if (worker) worker.terminate();  // the canvas stayed here
      worker = null;
    }
    let W = canvas.width, H = canvas.height, w = 640, h = 480;
    const out = {
      inWorker: !!worker,
      size: () => ({ width: W, height: H }),
      picW: () => w,
      picH: () => h,
    };
    if (!worker) {
      const pic = window.BkPicture(canvas, (cw, ch) => Object.assign(document.createElement('canvas'), { width: cw, height: ch }),
        (f) => requestAnimationFrame(f));
      return Object.assign(out, {
        frame(src, fw, fh, rects) { w = fw; h = fh; pic.frame(src, fw, fh, rects, false); },
        resize(cw, ch) { W = cw; H = ch; pic.resize(cw, ch); },
        shown: () => Promise.resolve(pic.shown()),
        png: () => pic.png(),
        stats: () => Promise.resolve(Object.assign({}, pic.stats)),
      });
    }
    let asks = 0;
    const waiting = new Map();
    worker.onmessage = (e) => {
      const f = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      if (f) f(e.data);
    };
    const ask = (what, pick) => new Promise((resolve) => {
      waiting.set(++asks, (m) => resolve(m[pick]));
      worker.postMessage({ ask: what, id: asks });
    });
    return Object.assign(out, {
      frame(src, fw, fh, rects) {
        w = fw; h = fh;
        // Only the rects' pixels cross, one after the other.
        let n = 0;
        for (let r = 0; r < rects.length; r += 4) n += rects[r + 2] * rects[r + 3];
        const packed = new Uint8Array(n);
        for (let r = 0, at = 0; r < rects.length; r += 4) {
          const x = rects[r], y = rects[r + 1], rw = rects[r + 2], rh = rects[r + 3];
          for (let row = y; row < y + rh; row++, at += rw) packed.set(src.subarray(row * fw + x, row * fw + x + rw), at);
        }
        worker.postMessage({ frame: packed, w: fw, h: fh, rects: Int32Array.from(rects) }, [packed.buffer]);
      },
      resize(cw, ch) {
        if (cw === W && ch === H) return;
        W = cw; H = ch;
        worker.postMessage({ size: [cw, ch] });
      },
      shown: () => ask('shown', 'shown'),
      png: () => ask('png', 'png'),
      stats: () => ask('stats', 'stats'),
    });
  })();
  let frames = 0, t0 = 0;
  // The frames the program handed over to be drawn.
  Object.defineProperty(hook, 'draws', { get: () => frames });
  hook.pictureStats = () => drawer.stats();
  hook.canvasSize = () => drawer.size();
  hook.shown = () => drawer.shown();
  hook.drawnBy = drawer.inWorker ? 'worker' : 'page';
  const stageEl = document.getElementById('stage');
  const scaleEl = document.getElementById('scale');
  const panelEl = document.getElementById('panel');

  // 'whole' keeps to whole multiples; 'fit' takes one only where it fills
  // the room (nearly), a sharp fit otherwise.
  let scaleMode = 'fit';
  try { if (localStorage.getItem('budkeep.scale') === 'whole') scaleMode = 'whole'; } catch (e) { /* no storage */ }
  function showScale() {
    scaleEl.textContent = scaleMode === 'whole' ? 'Scale: whole' : 'Scale: fit';
    scaleEl.title = scaleMode === 'whole' ? 'Whole multiples of the picture only: sharp, maybe small'
      : 'The picture fills the room, sharp; whole multiples where they fill it';
  }
  scaleEl.addEventListener('click', () => {
    scaleMode = scaleMode === 'whole' ? 'fit' : 'whole';
    try { localStorage.setItem('budkeep.scale', scaleMode); } catch (e) { /* kept for this page only */ }
    showScale();
    layout();
  });
  showScale();

  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

  // Open on a screen wide enough, the settings panel has the right margin to
  // itself: the picture, centred, leaves as much on both sides.
  function panelRoom(vw, full) {
    if (panelEl.hidden || full) return 0;
    const r = panelEl.offsetWidth + 16;
    return vw - 2 * r >= 480 ? r : 0;
  }

  function outerHeight(id) {
    const el = document.getElementById(id), st = getComputedStyle(el);
    return el.offsetHeight ? el.offsetHeight + parseFloat(st.marginTop) + parseFloat(st.marginBottom) : 0;
  }
  function layout() {
    const keys = !keysEl.hidden;
    const full = document.fullscreenElement != null;
    // The layout viewport: a phone's innerWidth grows with a picture that
    // overflows it, and the picture would grow with it.
    const de = document.documentElement;
    const vw = de.clientWidth || window.innerWidth, vh = de.clientHeight || window.innerHeight;
    // With the on-screen keys: beside the picture when the screen is wide,
    // under it when it is tall; their size is what the room leaves.
    const beside = keys && vw > vh;
    stageEl.classList.toggle('beside', beside);
    stageEl.classList.toggle('below', keys && !beside);
    let aw, ah;
    if (beside) {
      // Two columns three keys wide beside a picture the full height: 16 px
      // of gaps within them, 16 of the stage's padding and the gaps between
      // (and 2 to spare for rounding).
      const k = clamp(Math.floor((vw - (vh - 4) * 4 / 3 - 34) / 6), 40, 64);
      stageEl.style.setProperty('--key', k + 'px');
      stageEl.style.setProperty('--pad', k + 'px');
      aw = vw - padEl.offsetWidth - restEl.offsetWidth - 18;
      ah = vh - 4;
    } else {
      if (keys) {
        const k = clamp(Math.floor((vw - 8 - 5 * 4) / 6), 40, 60);
        stageEl.style.setProperty('--key', k + 'px');
        stageEl.style.setProperty('--pad', clamp(Math.round(k * 1.2), 40, 72) + 'px');
      }
      const keysH = keys ? keysEl.offsetHeight : 0;  // stays in fullscreen
      const room = full ? keysH : ['controls', 'line', 'owner'].reduce((sum, id) => sum + outerHeight(id), 0) + keysH + 4;
      aw = vw - (keys ? 8 : 2 * panelRoom(vw, full));
      ah = vh - room;
    }
    // In device pixels, where whole multiples are whole.
    const dpr = window.devicePixelRatio || 1;
    const dw = Math.max(4, Math.floor(aw * dpr)), dh = Math.max(3, Math.floor(ah * dpr));
    let fw = Math.min(dw, Math.floor(dh * 4 / 3));
    fw -= fw % 4;
    const k = Math.floor(Math.min(dw / 640, dh / 480));
    let w = fw;
    if (k >= 1 && (scaleMode === 'whole' || 640 * k >= 0.95 * fw)) w = 640 * k;
    const h = w * 3 / 4;
    drawer.resize(w, h);
    canvas.style.width = w / dpr + 'px';
    canvas.style.height = h / dpr + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  // A window moved to a screen of other pixels may not be resized.
  (function watchPixels() {
    if (!window.matchMedia) return;
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      layout();
      watchPixels();
    }, { once: true });
  })();

  function frame(src, w, h, rects) {
    if (!frames++) hook.firstFrameMs = performance.now() - t0;
    drawer.frame(src, w, h, rects);
  }

  // --- sound: the speaker worked out on the audio thread (speaker-worklet.js)
  // from the program's changes; the page only hands them over ---
  let audio = null, gain = null;

  // The volume and the mute, as the player left them in this browser; ?mute=1
  // mutes this page only. The slider's 0-100 go on a square curve, about the
  // loudness steps an ear expects (half-way is -12 dB).
  const volumeEl = document.getElementById('volume');
  function stored(key) { try { return localStorage.getItem(key); } catch (e) { return null; } }
  function store(key, v) { try { localStorage.setItem(key, v); } catch (e) { /* storage blocked */ } }
  let muted = stored('budkeep.muted') === '1' || params.get('mute') === '1';
  let volume = Number(stored('budkeep.volume') ?? 100);
  if (!(volume >= 0 && volume <= 100)) volume = 100;
  function gainValue() { return muted ? 0 : (volume / 100) ** 2; }
  function applyGain() { if (gain) gain.gain.value = gainValue(); }

  function setMute(on) {
    muted = on;
    muteEl.setAttribute('aria-pressed', on ? 'true' : 'false');
    muteEl.textContent = on ? 'Unmute' : 'Mute';
    applyGain();
  }
  muteEl.addEventListener('click', () => {
    setMute(!muted);
    store('budkeep.muted', muted ? '1' : '0');
    canvas.focus();
  });
  setMute(muted);
  volumeEl.value = String(volume);
  volumeEl.addEventListener('input', () => {
    volume = Number(volumeEl.value);
    applyGain();
  });
  // Moved by a pointer, it hands the keys back once let go, wherever that is;
  // by the keys, it keeps the arrows until Enter or Esc.
  let volumeByPointer = false;
  volumeEl.addEventListener('pointerdown', () => { volumeByPointer = true; });
  volumeEl.addEventListener('change', () => {
    store('budkeep.volume', String(volume));
    if (volumeByPointer) canvas.focus();
  });
  volumeEl.addEventListener('keydown', (e) => {
    volumeByPointer = false;
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();  // not the game's
    canvas.focus();
  });
  hook.volume = () => volume;
  hook.gain = () => (gain ? gain.gain.value : null);

  // The synthesis, compiled while the page loads: the worklet's scope cannot fetch it.
  const tap = params.get('tap') === '1';
  const speakerModule = window.AudioWorkletNode
    ? fetch('speaker.wasm').then((r) => { if (!r.ok) throw new Error('speaker.wasm: ' + r.status); return r.arrayBuffer(); })
        .then((b) => WebAssembly.compile(b))
    : null;
  if (speakerModule) speakerModule.catch(() => {});  // told at the start, if it comes to that
  // speaker: the node once made; speakerOn: the program hands it the sound.
  let speaker = null, speakerOn = false;
  // (t ns, divisor) pairs not yet posted, a divisor below 0 a fresh start
  // at -1 - d; posted once the program yields, with how far it has run then.
  let changes = [], postAsked = false, lastDivisor = 0;
  // The wall clock's moment in the program's time, and when it was told.
  let wallNs = 0, wallAt = 0;
  hook.sent = 0;
  function makeSpeaker() {
    if (!audio.audioWorklet || !speakerModule) {
      tell('No sound: this browser has no AudioWorklet', 10000);
      audio.suspend();
      return;
    }
    speakerOn = true;
    Promise.all([speakerModule, audio.audioWorklet.addModule('speaker-worklet.js')]).then(([module]) => {
      speaker = new AudioWorkletNode(audio, 'bk-speaker', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { module, tap },
      });
      speaker.port.onmessage = heard;
      speaker.connect(gain);
      post();
    }).catch((e) => {
      speakerOn = false;
      changes = [];
      say('No sound: ' + e.message);
      audio.suspend();
    });
  }
  let waitsForKey = false;
  function askPost() {
    if (postAsked) return;
    postAsked = true;
    // The program's turn ends at its next wait: then it has run as far as it will for now.
    queueMicrotask(post);
  }
  function post() {
    postAsked = false;
    if (!speaker) return;  // kept until the node is there
    const m = { h: Module._bk_horizon_ns() };
    if (wallAt) m.p = wallNs + (performance.now() - wallAt) * 1e6;
    m.i = waitsForKey ? 1 : 0;
    if (changes.length) {
      m.c = Float64Array.from(changes);
      hook.sent += changes.length / 2;
      changes = [];
    }
    speaker.port.postMessage(m, m.c ? [m.c.buffer] : []);
  }
  function speakerChange(t, d) {
    if (d >= 0) lastDivisor = d;
    if (!speakerOn || soundHeld) return;
    changes.push(t, d);
    if (d !== 0 && d !== -1) { lastLoud = performance.now(); wake(); }
    askPost();
  }
  function soundDue(ns, idle) {
    wallNs = ns;
    wallAt = performance.now();
    waitsForKey = idle;
    if (speakerOn && !soundHeld) askPost();
  }

  // A running context costs a few percent of a core even when silent: it is
  // put to sleep after a quiet second, and woken by the next sound. The
  // program never waits for it: the worklet catches up from the changes.
  let lastLoud = 0, quietTimer = 0, asleep = false, silent = true;
  const quietMs = 1000;
  function quiet() {
    quietTimer = 0;
    if (!audio || asleep || !silent) return;
    const left = lastLoud + quietMs - performance.now();
    if (left > 0) { quietTimer = setTimeout(quiet, left); return; }
    asleep = true;
    audio.suspend();
  }
  // A hidden page's program stands still: nothing it sounds goes on
  // meanwhile, and a context left running would cost as much as a battle.
  document.addEventListener('visibilitychange', () => {
    if (!audio || fast) return;
    if (document.hidden) audio.suspend();
    else if (!asleep && !soundHeld) audio.resume();
  });
  function wake() {
    if (!asleep || soundHeld) return;
    asleep = false;
    if (!document.hidden) audio.resume();
  }
  let asked = [];
  function heard(e) {
    const m = e.data;
    if ('silent' in m) {
      silent = m.silent;
      if (silent && !quietTimer) quietTimer = setTimeout(quiet, quietMs);
    }
    if (m.state) { const a = asked; asked = []; a.forEach((f) => f(m.state)); }
  }
  // The worklet's figures, and with ?tap=1 what it worked out: [first sample, samples] runs.
  hook.speaker = () => new Promise((resolve) => {
    if (!speaker) { resolve(null); return; }
    asked.push(resolve);
    speaker.port.postMessage({ ask: 1 });
  });

  // --- input ---
  let locked = false, heldCode = null, buttons = 0;
  const E_KEY = 1, E_RELEASE = 2, E_MOTION = 3, E_BUTTONS = 4;
  function push(a, b, c) { if (Module.bkPush) Module.bkPush(a, b, c); }

  function leaveToBrowser(e) {
    if (e.key === 'F5' || e.key === 'F11' || e.key === 'F12') return true;
    if (e.ctrlKey && (e.code === 'KeyR' || e.code === 'Tab')) return true;
    return false;
  }

  // Straight into the export: ccall, called while the program sleeps, would
  // take itself for an asynchronous call and give a promise.
  function keyWord(code, key, mods) {
    const M = Module, n1 = M.lengthBytesUTF8(code) + 1, n2 = M.lengthBytesUTF8(key) + 1;
    const p = M._malloc(n1 + n2);
    M.stringToUTF8(code, p, n1);
    M.stringToUTF8(key, p + n1, n2);
    const w = M._bk_key_word(p, p + n1, mods);
    M._free(p);
    return w;
  }

  function keyDown(e) {
    // What is typed into the settings is theirs, before the start as well.
    if (panelEl.contains(document.activeElement) && /^(INPUT|SELECT)$/.test(document.activeElement.tagName)) return;
    if (hook.state === 'gesture') { start(resumeOffered()); e.preventDefault(); return; }
    if (hook.state !== 'running' || leaveToBrowser(e)) return;
    // A control of the page that has the focus keeps its keys.
    const f = document.activeElement;
    if (f && f !== canvas && f !== document.body && f !== typer && /^(BUTTON|INPUT|LABEL|SELECT)$/.test(f.tagName)) return;
    if (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                 (e.getModifierState && e.getModifierState('CapsLock') ? 8 : 0);
    // A system keyboard's key without a name comes as the text input's input.
    const word = e.code && e.key !== 'Unidentified' && !e.isComposing ? keyWord(e.code, e.key, mods) : 0;
    if (!word) return;
    e.preventDefault();
    // The emulated keyboard repeats a held key at the PC's own rate.
    if (e.repeat) return;
    heldCode = e.code;
    push(E_KEY, word, 0);
  }
  function keyUp(e) {
    if (e.code === heldCode) { heldCode = null; push(E_RELEASE, 0, 0); }
  }
  function release() {
    if (heldCode !== null) { heldCode = null; push(E_RELEASE, 0, 0); }
    if (buttons) { buttons = 0; push(E_BUTTONS, 0, 0); }
  }
  document.addEventListener('keydown', keyDown);
  document.addEventListener('keyup', keyUp);
  window.addEventListener('blur', release);

  canvas.addEventListener('mousedown', (e) => {
    if (hook.state !== 'running') return;
    e.preventDefault();
    canvas.focus();
    // The click that takes the mouse is the page's, not the game's.
    if (!locked) { if (e.button === 0 && canvas.requestPointerLock) canvas.requestPointerLock(); return; }
    const bit = e.button === 0 ? 1 : e.button === 2 ? 2 : e.button === 1 ? 4 : 0;
    if (bit) { buttons |= bit; push(E_BUTTONS, buttons, 0); }
  });
  document.addEventListener('mouseup', (e) => {
    if (!locked) return;
    const bit = e.button === 0 ? 1 : e.button === 2 ? 2 : e.button === 1 ? 4 : 0;
    if (bit && (buttons & bit)) { buttons &= ~bit; push(E_BUTTONS, buttons, 0); }
  });
  document.addEventListener('mousemove', (e) => {
    if (locked && (e.movementX || e.movementY)) push(E_MOTION, e.movementX, e.movementY);
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('pointerlockchange', () => {
    locked = document.pointerLockElement === canvas;
    if (!locked) release();
    showLine();
  });

  // Touch: a drag aims as the mouse's motion does, a tap is a left click and
  // a two-finger tap right + left (the super bomb). The button is held a
  // little, so the game's poll of the held buttons sees the right one.
  const touches = new Map();
  let touchMoved = false, touchMax = 0, fracX = 0, fracY = 0, tapTimer = 0;
  const tapSlop = 10;  // CSS pixels a tap may wander
  function touchClick(held) {
    clearTimeout(tapTimer);
    if (held & 2) push(E_BUTTONS, 2, 0);
    push(E_BUTTONS, held, 0);
    buttons = held;
    tapTimer = setTimeout(() => { buttons = 0; push(E_BUTTONS, 0, 0); }, 80);
  }
  canvas.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch') return;
    e.preventDefault();  // and no mouse events after it: no pointer lock
    showTouchKeys();
    if (hook.state !== 'running') return;
    if (touches.size === 0) { touchMoved = false; touchMax = 0; }
    touches.set(e.pointerId, { x: e.clientX, y: e.clientY, x0: e.clientX, y0: e.clientY });
    touchMax = Math.max(touchMax, touches.size);
    if (canvas.setPointerCapture) { try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ } }
  });
  canvas.addEventListener('pointermove', (e) => {
    const t = touches.get(e.pointerId);
    if (!t) return;
    e.preventDefault();
    if (Math.abs(e.clientX - t.x0) > tapSlop || Math.abs(e.clientY - t.y0) > tapSlop) touchMoved = true;
    // The first finger aims; CSS pixels become the picture's.
    if (e.pointerId === touches.keys().next().value) {
      const r = canvas.getBoundingClientRect();
      fracX += (e.clientX - t.x) * drawer.picW() / (r.width || 1);
      fracY += (e.clientY - t.y) * drawer.picH() / (r.height || 1);
      const dx = Math.trunc(fracX), dy = Math.trunc(fracY);
      fracX -= dx; fracY -= dy;
      if (dx || dy) push(E_MOTION, dx, dy);
    }
    t.x = e.clientX; t.y = e.clientY;
  });
  function touchEnd(e) {
    if (!touches.delete(e.pointerId)) return;
    e.preventDefault();
    if (touches.size || e.type === 'pointercancel' || touchMoved || hook.state !== 'running') return;
    touchClick(touchMax >= 2 ? 3 : 1);
  }
  canvas.addEventListener('pointerup', touchEnd);
  canvas.addEventListener('pointercancel', touchEnd);

  // On-screen keys for a screen with no keyboard: each types as its key does,
  // held while the finger stays, so held directions repeat as on the PC.
  const keysEl = document.getElementById('touchkeys');
  const padEl = document.getElementById('pad');
  const restEl = document.getElementById('keys');
  const typer = document.getElementById('typer');
  // The keypad's aiming digits in its own rows; 5 fires.
  const padKeys = [
    ['7', 'Numpad7', '7'], ['8', 'Numpad8', '8'], ['9', 'Numpad9', '9'],
    ['4', 'Numpad4', '4'], ['5', 'Numpad5', '5'], ['6', 'Numpad6', '6'],
    ['1', 'Numpad1', '1'], ['2', 'Numpad2', '2'], ['3', 'Numpad3', '3'],
  ];
  const otherKeys = [
    ['N', 'KeyN', 'n'], ['L', 'KeyL', 'l'], ['I', 'KeyI', 'i'], ['C', 'KeyC', 'c'], ['H', 'KeyH', 'h'],
    ['Q', 'KeyQ', 'q'], ['Y', 'KeyY', 'y'], ['P', 'KeyP', 'p'], ['B', 'KeyB', 'b'],
    ['Space', 'Space', ' '], ['Enter', 'Enter', 'Enter'], ['\u2190', 'Backspace', 'Backspace'],
  ];
  let heldButton = null;
  function keyPress(code, key) {
    if (hook.state !== 'running') return 0;
    const word = keyWord(code, key, 0);
    if (word) { heldCode = code; push(E_KEY, word, 0); }
    return word;
  }
  function buttonUp() {
    if (!heldButton) return;
    heldButton.classList.remove('down');
    heldButton = null;
    if (heldCode !== null) { heldCode = null; push(E_RELEASE, 0, 0); }
  }
  function addKey(parent, label, code, key) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.code = code;
    if (label === '\u2190') b.setAttribute('aria-label', 'Backspace');
    b.addEventListener('pointerdown', (e) => {
      e.preventDefault();  // keeps the focus where it is
      buttonUp();
      if (hook.state === 'gesture') { start(resumeOffered()); return; }
      if (!keyPress(code, key)) return;
      heldButton = b;
      b.classList.add('down');
      if (b.setPointerCapture) { try { b.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ } }
    });
    b.addEventListener('pointerup', buttonUp);
    b.addEventListener('pointercancel', buttonUp);
    b.addEventListener('contextmenu', (e) => e.preventDefault());
    parent.appendChild(b);
  }
  for (const [label, code, key] of padKeys) addKey(padEl, label, code, key);
  for (const [label, code, key] of otherKeys) addKey(restEl, label, code, key);
  const kb = document.createElement('button');
  kb.type = 'button';
  kb.id = 'keyboard';
  kb.textContent = 'Keyboard';
  kb.addEventListener('pointerdown', (e) => e.preventDefault());  // the input keeps the focus, to be toggled
  kb.addEventListener('click', () => { if (document.activeElement === typer) canvas.focus(); else typer.focus(); });
  restEl.appendChild(kb);
  // What the system keyboard types, when its keys come without names.
  function codeOf(c) {
    if (/^[a-z]$/i.test(c)) return 'Key' + c.toUpperCase();
    if (/^[0-9]$/.test(c)) return 'Digit' + c;
    return c === ' ' ? 'Space' : '';
  }
  typer.addEventListener('input', (e) => {
    const text = typer.value;
    typer.value = '';
    if (hook.state !== 'running') return;
    const tap = (code, key, mods) => {
      const w = keyWord(code, key, mods);
      if (w) { push(E_KEY, w, 0); push(E_RELEASE, 0, 0); }
    };
    if (e.inputType === 'deleteContentBackward') tap('Backspace', 'Backspace', 0);
    else if (e.inputType === 'insertLineBreak') tap('Enter', 'Enter', 0);
    else for (const c of text) { const code = codeOf(c); if (code) tap(code, c, /[A-Z]/.test(c) ? 1 : 0); }
  });
  function showTouchKeys() {
    if (!keysEl.hidden) return;
    keysEl.hidden = false;
    layout();
  }
  if (params.get('touchkeys') === '1' || (window.matchMedia && window.matchMedia('(pointer: coarse)').matches))
    keysEl.hidden = false;

  // A passing notice goes after 4 s; the program's end and what stopped it
  // stay, with the reason, for as long as the page is open.
  // A resume's line is not one to miss: it stays a while over passing ones.
  let notice = '', noticeTimer = 0, lasting = '', progress = '', told = '', toldTimer = 0;
  function showLine() {
    lineEl.textContent = lasting || progress || told || notice || (locked ? 'Mouse captured: Esc releases it' : '');
    // A line that wraps takes room from the picture, or gives it back.
    if (lineEl.offsetHeight !== lineHeight) { lineHeight = lineEl.offsetHeight; layout(); }
  }
  function say(s) {
    notice = s;
    showLine();
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { notice = ''; showLine(); }, 4000);
  }
  function tell(s, ms) {
    told = s;
    showLine();
    clearTimeout(toldTimer);
    toldTimer = setTimeout(() => { told = ''; showLine(); }, ms);
  }
  function sayForGood(s) {
    lasting = s;
    hook.lasting = s;
    showLine();
  }
  // The program's own last word on stderr: why a run could not start.
  let lastError = '';
  function printErr(s) {
    console.log(s);
    // The program knows the script by the file it was put in; the player by its address.
    if (s.startsWith('budkeep: ')) lastError = s.slice(9).replace(/^\/script\.txt\b/, () => keysUrl || '/script.txt');
  }
  // After the end, the start button becomes the way to a fresh game; after
  // a refusal (status 2: a URL value or a script the program could not
  // take), to one without what was refused.
  function offerAgain(status) {
    startEl.textContent = status === 2 ? 'Play again, with the default settings' : 'Play again';
    startEl.disabled = false;
    startEl.hidden = false;
    startEl.onclick = () => { if (status === 2) location.href = location.pathname; else location.reload(); };
  }

  // --- settings: the panel; the picture's scale above, the sound's controls
  // stay in the bar. Keys bound while the program aims go to the program,
  // which applies them as the window does (host/input/bindings.h), at once.
  const settingsEl = document.getElementById('settings');
  const keysetEl = document.getElementById('keyset');
  const keysetAbout = document.getElementById('keyset-about');
  const bindsEl = document.getElementById('binds');
  const bindsLine = document.getElementById('binds-line');
  let keyset = stored('budkeep.keys') === 'laptop' ? 'laptop' : 'keypad';
  let binds = stored('budkeep.binds') || '';
  // Null when the program took them, else its reason.
  function sendKeys(set, list) {
    const M = window.Module;
    if (!M || !M._bk_set_keys) return null;
    const preset = set === 'laptop' ? 'laptop' : '';
    const n1 = M.lengthBytesUTF8(preset) + 1, n2 = M.lengthBytesUTF8(list) + 1;
    const p = M._malloc(n1 + n2);
    M.stringToUTF8(preset, p, n1);
    M.stringToUTF8(list, p + n1, n2);
    const why = M._bk_set_keys(p, p + n1);
    M._free(p);
    return why ? M.UTF8ToString(why) : null;
  }
  function showKeys(why) {
    keysetEl.value = keyset;
    keysetAbout.textContent = keyset === 'laptop' ? 'While aiming: space fires, W A S D and Q E Z C aim'
      : 'The PC\'s keys: the keypad aims, 5 fires';
    bindsLine.textContent = why || (binds ? 'While aiming: ' + binds : '');
    bindsLine.classList.toggle('wrong', !!why);
  }
  // At the start: what the program will not take (an edited store) is left out.
  function applyKeys() {
    let why = sendKeys(keyset, binds);
    if (why) { binds = ''; sendKeys(keyset, ''); why = 'Own keys left out: ' + why; }
    bindsEl.value = binds;
    showKeys(why);
  }
  keysetEl.addEventListener('change', () => {
    keyset = keysetEl.value === 'laptop' ? 'laptop' : 'keypad';
    store('budkeep.keys', keyset);
    showKeys(sendKeys(keyset, binds));
    canvas.focus();
  });
  function takeBinds() {
    const list = bindsEl.value.trim();
    if (list === binds) return;
    const why = sendKeys(keyset, list);
    if (!why) { binds = list; store('budkeep.binds', binds); }
    showKeys(why);
  }
  bindsEl.addEventListener('change', takeBinds);
  bindsEl.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();  // not the game's
    if (e.key === 'Enter') takeBinds();
    if (!bindsLine.classList.contains('wrong')) canvas.focus();
  });
  function showPanel(open) {
    panelEl.hidden = !open;
    settingsEl.setAttribute('aria-expanded', open ? 'true' : 'false');
    layout();
  }
  settingsEl.addEventListener('click', () => showPanel(panelEl.hidden));
  document.getElementById('panel-close').addEventListener('click', () => showPanel(false));
  // After a button in it, the keys are the game's again.
  panelEl.addEventListener('click', (e) => {
    if (e.target.tagName === 'BUTTON') setTimeout(() => canvas.focus(), 0);
  });
  showKeys(null);

  // --- buttons ---
  function toggleFullscreen() {
    const el = document.getElementById('stage');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (el.requestFullscreen) el.requestFullscreen().catch(() => {});
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  // After a control is used, the keys are the game's again.
  document.getElementById('controls').addEventListener('click', () => setTimeout(() => canvas.focus(), 0));

  function download(name, blob) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  document.getElementById('shot').addEventListener('click', () => {
    drawer.png().then((b) => { if (b) download('budkeep.png', b); });
  });
  // The stored files, read in as soon as the page has loaded. One tab at a
  // time owns them: 'here', 'elsewhere' (another tab had them when this one
  // opened) or 'moved' (another tab took them over).
  let storageReady = null;
  const storage = new Promise((resolve) => { storageReady = resolve; });
  let owner = 'here';
  const ownerEl = document.getElementById('owner');
  const takeEl = document.getElementById('take');
  function showOwner() {
    ownerEl.hidden = owner === 'here';
    if (owner === 'elsewhere') {
      document.getElementById('owner-text').textContent = 'The game is open in another tab.';
      takeEl.textContent = 'Play here instead';
    } else if (owner === 'moved') {
      document.getElementById('owner-text').textContent =
        'The game moved to another tab: it stands still here, and saves nothing.';
      takeEl.textContent = 'Play here again';
    }
    layout();
    offerStart();
  }
  function elsewhere() {
    owner = 'elsewhere';
    showOwner();
  }
  function moved() {
    owner = 'moved';
    if (hook.state === 'running') {
      hook.state = 'moved';
      release();
      if (document.pointerLockElement) document.exitPointerLock();
    }
    showOwner();
  }
  takeEl.addEventListener('click', () => {
    takeEl.disabled = true;
    Module.bkTakeOver((ok) => {
      takeEl.disabled = false;
      if (!ok) { say('The game could not be taken over from the other tab'); return; }
      owner = 'here';
      if (hook.state === 'moved') hook.state = 'running';
      showOwner();
      canvas.focus();
    });
  });
  async function offer(name) {
    await storage;
    if (owner !== 'here' || hook.state === 'ended') await new Promise((resolve) => Module.bkRefresh(resolve));
    let bytes = null;
    try { bytes = Module.FS.readFile(dataDir + '/' + name); } catch (e) { /* none yet */ }
    if (!bytes) { say('No ' + name + ' yet'); return; }
    download(name, new Blob([bytes], { type: 'application/octet-stream' }));
  }
  document.getElementById('get-sav').addEventListener('click', () => offer('BUDKEEPS.SAV'));
  document.getElementById('get-lst').addEventListener('click', () => offer('BUDKEEPS.LST'));
  document.getElementById('upload').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (!f) return;
    const bytes = new Uint8Array(await f.arrayBuffer());
    await storage;
    if (hook.state === 'ended') { say('The program has ended: play again to load a file'); return; }
    if (owner !== 'here') { say('The game is open in another tab: play here first to load a file'); return; }
    // The two files tell apart by size: a saved game is 35 bytes, the list 240.
    const name = bytes.length === 35 ? 'BUDKEEPS.SAV' : bytes.length === 240 ? 'BUDKEEPS.LST' : null;
    if (!name) { say(f.name + ' is neither a saved game nor a high-score list'); return; }
    try {
      const tmp = dataDir + '/.' + name + '.upload';
      Module.FS.writeFile(tmp, bytes);
      Module.FS.rename(tmp, dataDir + '/' + name);  // stored by the rename's hook
      say('Loaded ' + name);
    } catch (err) {
      say('Could not load ' + f.name + ': ' + err);
    }
  });

  // --- the page kept: offline copy, stored saves, a battle left by mistake ---
  // The worker keeps the site for a start with no network; a new build
  // waits until the next reload (sw.js). Not from disk: no worker there.
  hook.worker = 'none';
  hook.updateReady = false;
  function updateReady() {
    if (!navigator.serviceWorker.controller || hook.updateReady) return;  // a first visit has nothing to replace
    hook.updateReady = true;
    say('A new version is ready: it starts at the next reload');
  }
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    hook.worker = 'registering';
    navigator.serviceWorker.register('sw.js').then((reg) => {
      hook.worker = 'registered';
      if (reg.waiting) updateReady();
      reg.addEventListener('updatefound', () => {
        const w = reg.installing;
        if (w) w.addEventListener('statechange', () => { if (w.state === 'installed') updateReady(); });
      });
    }, (e) => {
      hook.worker = 'failed';
      console.log('budkeep: no offline copy of the page: ' + e.message);
    });
  }
  // The version the page was served from (its worker's), null without one.
  hook.version = () => new Promise((resolve) => {
    const c = navigator.serviceWorker && navigator.serviceWorker.controller;
    if (!c) { resolve(null); return; }
    const ch = new MessageChannel();
    ch.port1.onmessage = (e) => resolve(e.data);
    c.postMessage('version', [ch.port2]);
  });

  // Asked at the start click, a gesture: some browsers ask the player.
  hook.persist = 'unasked';
  async function keepSaves() {
    const s = navigator.storage;
    if (!s || !s.persist) { hook.persist = 'unsupported'; return; }
    if (hook.storage === 'none') return;  // already told
    try {
      const kept = (s.persisted && await s.persisted()) || await s.persist();
      hook.persist = kept ? 'granted' : 'denied';
      say(kept ? 'Saves are kept for good in this browser'
        : 'The browser may clear saves when it runs short of space: download your save to keep it');
    } catch (e) {
      hook.persist = 'failed';
    }
  }

  // A battle is not left without the browser asking first.
  window.addEventListener('beforeunload', (e) => {
    if (hook.state !== 'running' || !Module._bk_aiming || !Module._bk_aiming()) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // --- controllers: the browser's Gamepad API, read once an animation frame
  // while one is plugged in; the program maps them as the desktop does ---
  const E_PAD = 5, E_PAD_GONE = 6;
  // The "standard" layout's buttons, as the program's bits: d-pad up, down,
  // left, right, south, west, east, Start.
  const padBits = [[12, 1], [13, 2], [14, 4], [15, 8], [0, 16], [2, 32], [1, 64], [9, 128]];
  const padSent = new Map();  // index -> what was pushed last, as "buttons stick"
  let padPolling = false, padOther = false;
  // A controller's button is no gesture to the browser: a game it started
  // before any key or click plays no sound until one comes.
  let soundHeld = false;
  function axis(v) {
    v = Math.max(-1, Math.min(1, Number(v) || 0));
    return Math.round(v < 0 ? v * 32768 : v * 32767);
  }
  function pressed(b) { return !!b && (b.pressed || b.value > 0.5); }
  function pollPads() {
    const list = navigator.getGamepads ? Array.from(navigator.getGamepads() || []) : [];
    const here = new Set();
    for (const p of list) {
      if (!p || !p.connected) continue;
      if (!here.size && stored('budkeep.pads') !== '1') { store('budkeep.pads', '1'); padsEl.checked = true; }
      here.add(p.index);
      if (hook.state === 'gesture') {
        if (p.buttons.some(pressed)) padStart();
        continue;
      }
      if (hook.state !== 'running') continue;
      if (p.mapping !== 'standard') {
        if (!padOther) { padOther = true; say('A controller without the standard layout is not used: ' + p.id); }
        continue;
      }
      let bits = 0;
      for (const [i, bit] of padBits) if (pressed(p.buttons[i])) bits |= bit;
      const stick = (axis(p.axes[1]) << 16) | (axis(p.axes[0]) & 0xFFFF);
      const state = bits + ' ' + stick;
      if (padSent.get(p.index) === state) continue;
      padSent.set(p.index, state);
      push(E_PAD, (p.index << 16) | bits, stick);
    }
    // One pulled out lets go of what it held.
    for (const index of [...padSent.keys()]) {
      if (here.has(index)) continue;
      padSent.delete(index);
      push(E_PAD_GONE, index, 0);
    }
    return here.size > 0;
  }
  function padFrame() {
    if (pollPads() && hook.state !== 'ended') requestAnimationFrame(padFrame);
    else padPolling = false;
  }
  function watchPads() {
    if (padPolling) return;
    padPolling = true;
    requestAnimationFrame(padFrame);
  }
  // A page that listens for controllers keeps the browser polling for them
  // on a thread of its own, about 1% of a core, controller or none: it
  // listens only in a browser where one was used before, or when asked
  // (hook.usePads, ?pads=1).
  function padGone() { if (!padPolling) pollPads(); }
  let padsOn = false;
  function listenForPads(on) {
    if (on === padsOn) return;
    padsOn = on;
    if (on) {
      window.addEventListener('gamepadconnected', watchPads);
      window.addEventListener('gamepaddisconnected', padGone);
      if (navigator.getGamepads && Array.from(navigator.getGamepads() || []).some((p) => p && p.connected)) watchPads();
    } else {
      window.removeEventListener('gamepadconnected', watchPads);
      window.removeEventListener('gamepaddisconnected', padGone);
    }
  }
  hook.usePads = (on) => {
    store('budkeep.pads', on ? '1' : '0');
    listenForPads(on);
  };
  hook.padsOn = () => padsOn;
  const padsEl = document.getElementById('pads');
  listenForPads(stored('budkeep.pads') === '1' || params.get('pads') === '1');
  padsEl.checked = padsOn;
  padsEl.addEventListener('change', () => { hook.usePads(padsEl.checked); canvas.focus(); });
  function padStart() {
    if (!ready || starting || owner !== 'here') return;
    const ua = navigator.userActivation;
    if (ua && !ua.hasBeenActive) {
      soundHeld = true;
      const wake = () => {
        document.removeEventListener('keydown', wake, true);
        document.removeEventListener('pointerdown', wake, true);
        soundHeld = false;
        if (!audio) return;
        asleep = false;
        audio.resume();
        // Nothing was handed over meanwhile: the sound starts here.
        if (hook.state === 'running') speakerChange(Module._bk_horizon_ns(), -1 - lastDivisor);
      };
      document.addEventListener('keydown', wake, true);
      document.addEventListener('pointerdown', wake, true);
    }
    start(resumeOffered());
  }

  // --- the recording: every run's input, as the desktop's --record writes
  // it, to replay with budkeep --keys or the page's ?keys= ---
  function stamp(d) {
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-` +
      `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  }
  document.getElementById('get-keys').addEventListener('click', () => {
    const M = window.Module;
    if (hook.state === 'gesture' || !M._bk_recording) { say('No recording yet: it starts with the game'); return; }
    // Up to this very moment: the program is between two steps.
    const lp = M._malloc(4);
    const p = M._bk_recording(lp);
    const n = M.HEAP32[lp >> 2];
    M._free(lp);
    if (!p) { say('This run has no recording'); return; }
    download(`budkeep-${stamp(new Date())}.keys`, new Blob([M.HEAPU8.slice(p, p + n)], { type: 'text/plain' }));
  });

  // --- the program ---
  let ready = false, starting = false, script = null, scriptError = null;
  const keysUrl = params.get('keys');
  const scriptFetched = keysUrl
    ? fetch(keysUrl).then((r) => { if (!r.ok) throw new Error(r.status + ' ' + r.statusText); return r.text(); })
        .then((t) => { script = t; }, (e) => { scriptError = 'cannot fetch the key script ' + keysUrl + ': ' + e.message; })
    : Promise.resolve();

  function args() {
    const a = ['--data-dir', dataDir];
    for (const k of ['seed', 'time', 'video', 'speed']) if (params.has(k)) a.push('--' + k, params.get(k));
    if (script !== null) a.push('--keys', '/script.txt');
    return a;
  }

  // --- resuming: a game left from outside (the tab closed, a reload) is
  // replayed from its journal, unseen and unheard, to where it was left ---
  const resumeEl = document.getElementById('resume');
  const frameEl = document.getElementById('frame');
  let resuming = false, resumeTimer = 0;
  hook.resumed = false;
  function journalThere() {
    try { return Module.FS.stat(dataDir + '/journal.keys').size > 0; } catch (e) { return false; }
  }
  function resumeOffered() { return !resumeEl.hidden; }
  function resumeDone() {
    resuming = false;
    clearInterval(resumeTimer);
    progress = '';
    showLine();
  }
  // How far the replay is, once it takes long enough to be noticed.
  function resumeBegins(untilMs) {
    resuming = true;
    const t = performance.now();
    resumeTimer = setInterval(() => {
      if (performance.now() - t < 500) return;
      const pct = Math.min(99, Math.floor(100 * Module._bk_virtual_ms() / Math.max(untilMs, 1)));
      progress = `Resuming\u2026 ${pct}%`;
      showLine();
    }, 100);
  }
  function resumed(ms, paused) {
    resumeDone();
    hook.resumed = true;
    hook.resumedMs = ms;
    lastError = '';  // the replay's own lines end nothing
    tell(paused ? 'Back where you left: the battle is paused, a key goes on' : 'Back where you left', 6000);
  }
  // The program's line, the journal named as the player knows it.
  const journalRefused = /^\/data\/journal\.keys is not resumed: /;
  function notResumed(line) {
    tell(line.replace(journalRefused, 'The game you left is not resumed: '), 10000);
  }
  resumeEl.addEventListener('click', () => { if (hook.state === 'gesture') start(true); });

  // The start button, once the stored files are in and this tab owns them;
  // beside it Resume, when a game was left, which a key then takes.
  function offerStart() {
    if (hook.state !== 'gesture' || !ready) return;
    const resumable = owner === 'here' && keysUrl === null && journalThere();
    resumeEl.hidden = !resumable;
    frameEl.classList.toggle('two', resumable);
    startEl.disabled = owner !== 'here';
    startEl.textContent = owner !== 'here' ? 'Open in another tab'
      : resumable ? 'New game' : 'Click or press a key to start';
  }

  async function start(resume = false) {
    if (!ready || starting || owner !== 'here') return;
    starting = true;
    t0 = performance.now();
    startEl.hidden = true;
    resumeEl.hidden = true;
    frameEl.classList.remove('two');
    canvas.focus();
    try {
      // The tap is checked against the headless runner's WAV, at 48 kHz.
      const Context = window.AudioContext || window.webkitAudioContext;
      audio = tap ? new Context({ sampleRate: 48000 }) : new Context();
      gain = audio.createGain();
      gain.gain.value = gainValue();
      gain.connect(audio.destination);
      audio.resume();
      makeSpeaker();
    } catch (e) {
      audio = null;
      say('No sound: ' + e.message);
    }
    keepSaves();
    await scriptFetched;
    if (scriptError) { sayForGood(scriptError); console.log('budkeep: ' + scriptError); }
    if (script !== null) Module.FS.writeFile('/script.txt', script);
    hook.state = 'running';
    // The journal's header settles the run's settings, not the URL.
    Module.callMain(resume ? ['--data-dir', dataDir, '--resume'] : args());
  }
  startEl.addEventListener('click', () => { if (hook.state === 'gesture') start(); });
  // From disk the browser fetches none of the program's files.
  if (location.protocol === 'file:') {
    startEl.textContent = 'Serve this folder to play (make serve, or any static web server)';
    sayForGood('Opened from disk, the browser will not load the program: serve this folder over HTTP ' +
      '(make serve, or python3 -m http.server in it) and open http://127.0.0.1:8000/.');
  }

  window.Module = {
    noInitialRun: true,
    print: (s) => console.log(s),
    printErr,
    bk: {
      fast,
      frame,
      soundOn: () => speakerOn,
      speaker: speakerChange,
      soundDue,
      tone: (t, d) => { hook.tones.push([t, d]); },
      scriptDone: () => { hook.scriptDone = true; },
      ended: (status) => {
        hook.state = 'ended';
        hook.status = status;
        if (document.pointerLockElement) document.exitPointerLock();
        if (resuming) {
          // The desktop starts a new game by itself here; the page needs a gesture for one.
          resumeDone();
          sayForGood('The game you left could not be brought back' +
            (lastError ? ': ' + lastError.replace(journalRefused, '') : '') + '. Play again for a new game.');
          offerAgain(0);
          return;
        }
        sayForGood(status === 0 ? 'The program has ended.'
          : 'The program ended with status ' + status + (lastError ? ': ' + lastError : '') + '.');
        offerAgain(status);
      },
      resuming: resumeBegins,
      resumed,
      notResumed,
      notice: say,
      stored: () => {},
      elsewhere,
      moved,
      noStorage: () => {
        hook.storage = 'none';
        sayForGood('This browser keeps no storage for the page (site data blocked?): saves will not outlive it. ' +
          'Download your save to keep it.');
      },
    },
    onRuntimeInitialized() {
      applyKeys();
      Module.bkMount(dataDir, () => {
        storageReady();
        ready = true;
        offerStart();
      });
    },
  };
  layout();
})();
