// The PC speaker on the audio thread: speaker.wasm (the desktop's synthesis,
// src/host/web/speaker_worklet.cpp) fed what the page posts through the
// port: the program's changes, time-stamped in ns, and how far it has run.
// The page compiles the module (this scope has no fetch) and hands it over
// with the node's options.
'use strict';

class Speaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    const imports = {
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error('speaker.wasm exited ' + code); } },
    };
    this.w = new WebAssembly.Instance(o.module, imports).exports;
    if (this.w._initialize) this.w._initialize();
    this.w.bk_sw_init(sampleRate);
    this.heap = null;
    this.silent = null;
    // ?tap=1: what was worked out, as runs of [first sample, samples].
    this.tap = o.tap ? [] : null;
    this.port.onmessage = (e) => this.take(e.data);
  }

  // c: (t ns, divisor) pairs, a divisor below 0 a fresh start at -1 - d; h: the
  // horizon; p: the wall clock's moment in the program's time; i: the program
  // waits for a key.
  take(m) {
    const w = this.w;
    if (m.c) {
      for (let i = 0; i < m.c.length; i += 2) {
        const d = m.c[i + 1];
        if (d < 0) w.bk_sw_reset(m.c[i], -1 - d); else w.bk_sw_change(m.c[i], d);
      }
    }
    if (m.h !== undefined) w.bk_sw_horizon(m.h);
    if (m.p !== undefined) w.bk_sw_moment(m.p);
    if (m.i !== undefined) w.bk_sw_idle(m.i);
    if (m.ask) {
      const tap = this.tap && this.tap.map(([first, parts]) => {
        const all = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
        let o = 0;
        for (const p of parts) { all.set(p, o); o += p.length; }
        return [first, all];
      });
      this.port.postMessage({ state: { starved: w.bk_sw_starved(), dropped: w.bk_sw_dropped(), rate: sampleRate, tap } });
    }
  }

  samples(ptr, n) {
    // A grown memory is a new buffer.
    if (!this.heap || this.heap.buffer !== this.w.memory.buffer) this.heap = new Int16Array(this.w.memory.buffer);
    return this.heap.subarray(ptr >> 1, (ptr >> 1) + n);
  }

  process(inputs, outputs) {
    const w = this.w, out = outputs[0][0], n = out.length;
    const played = this.samples(w.bk_sw_play(n), n);
    for (let i = 0; i < n; i++) out[i] = played[i] / 32768;
    if (this.tap) {
      const k = w.bk_sw_worked();
      if (k) {
        const first = w.bk_sw_worked_from(), part = this.samples(w.bk_sw_worked_samples(), k).slice();
        const last = this.tap[this.tap.length - 1];
        if (last && last[0] + last[2] === first) { last[1].push(part); last[2] += k; } else this.tap.push([first, [part], k]);
      }
    }
    // The page puts the context to sleep after a quiet second.
    const silent = !!w.bk_sw_silent();
    if (silent !== this.silent) {
      this.silent = silent;
      this.port.postMessage({ silent });
    }
    return true;
  }
}

registerProcessor('bk-speaker', Speaker);
