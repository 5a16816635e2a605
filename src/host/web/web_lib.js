// The page's side of the web host (src/host/web/web.cpp). The page itself
// (web/page.js) reaches these through Module.bk, set up here.
mergeInto(LibraryManager.library, {
  $BK: {
    queue: [],          // input events, three numbers each
    waker: null,
    timer: 0,
    channel: null,
    wake: function() {
      if (!BK.waker) return;
      var w = BK.waker;
      BK.waker = null;
      if (BK.timer) clearTimeout(BK.timer);
      BK.timer = 0;
      w();
    },
    push: function(a, b, c) {
      BK.queue.push(a, b | 0, c | 0);
      BK.wake();
    },
    // While the page is hidden the program waits, and emulated time stands
    // still: the host takes the gap for a pause when it is shown again.
    // Nothing wakes it meanwhile, input included.
    untilShown: function(wakeUp) {
      var shown = function() {
        if (document.hidden) return;
        document.removeEventListener('visibilitychange', shown);
        wakeUp();
      };
      document.addEventListener('visibilitychange', shown);
    },
  },

  $BK__postset: 'Module["bkPush"] = function(a, b, c) { BK.push(a, b, c); };',

  bk_now_ms: function() { return performance.now(); },

  bk_wait__deps: ['$BK'],
  bk_wait: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (typeof document !== 'undefined' && document.hidden && !Module.bk.fast) {
        BK.untilShown(wakeUp);
        return;
      }
      BK.waker = wakeUp;
      if (BK.queue.length) {
        // Input is waiting: back at once, though through the event loop.
        BK.timer = setTimeout(BK.wake, 0);
      } else if (ms <= 0) {
        // A turn for the browser without setTimeout's 4 ms clamp.
        if (!BK.channel) {
          BK.channel = new MessageChannel();
          BK.channel.port1.onmessage = function() { BK.wake(); };
        }
        BK.channel.port2.postMessage(0);
      } else {
        BK.timer = setTimeout(BK.wake, ms);
      }
    });
  },

  bk_poll__deps: ['$BK'],
  bk_poll: function(buf, max) {
    var n = Math.min(BK.queue.length, max - max % 3);
    for (var i = 0; i < n; i++) HEAP32[(buf >> 2) + i] = BK.queue[i];
    BK.queue.splice(0, n);
    return n;
  },

  bk_frame: function(pixels, w, h, rects, n) {
    Module.bk.frame(HEAPU8.subarray(pixels, pixels + w * h), w, h, HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * n));
  },

  bk_audio_rate: function() { return Module.bk.audioRate(); },

  bk_audio: function(samples, n, silent) {
    Module.bk.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + n), silent);
  },

  bk_tone: function(t_us, divisor) { Module.bk.tone(t_us, divisor); },

  bk_script_done: function() { Module.bk.scriptDone(); },

  bk_ended: function(status) { Module.bk.ended(status); },

  bk_fast: function() { return Module.bk.fast ? 1 : 0; },

  bk_notice: function(line) { Module.bk.notice(UTF8ToString(line)); },

  // The data folder lives in IndexedDB: read in once, when the page has
  // loaded (its file buttons work before the program starts) or when the
  // program asks, whichever comes first; written back after each file put
  // in place (a replace ends in a rename: a failed write never gets that
  // far, and the old file stays).
  $bkMount__deps: ['$IDBFS', '$FS', '$PATH_FS'],
  $bkMount__postset: 'Module["bkMount"] = bkMount;',
  $bkMount: function(path, done) {
    var m = bkMount;
    if (m.path !== undefined) {
      if (m.ready) done(); else m.waiting.push(done);
      return;
    }
    m.path = path;
    m.waiting = [done];
    function ready() {
      m.ready = true;
      var w = m.waiting;
      m.waiting = [];
      w.forEach(function(f) { f(); });
    }
    try {
      FS.mkdirTree(path);
      FS.mount(IDBFS, {}, path);
    } catch (e) {
      console.log('budkeep: no storage for ' + path + ': ' + e);
      ready();
      return;
    }
    var prefix = FS.lookupPath(path).path.replace(/\/$/, '') + '/';
    var syncing = false, again = false;
    function flush() {
      if (m.noStorage) return;
      if (syncing) { again = true; return; }
      syncing = true;
      FS.syncfs(false, function(err) {
        syncing = false;
        if (err) Module.bk.notice('the save could not be stored in the browser: ' + err);
        Module.bk.stored();
        if (again) { again = false; flush(); }
      });
    }
    Module.bk.flush = flush;
    var rename = FS.rename;
    FS.rename = function(from, to) {
      rename(from, to);
      if (PATH_FS.resolve(to).indexOf(prefix) === 0) flush();
    };
    FS.syncfs(true, function(err) {
      if (err) {
        // Site data blocked: the files live in memory only, for this page.
        console.log('budkeep: stored files could not be read: ' + err);
        m.noStorage = true;
        Module.bk.noStorage(String(err));
      }
      ready();
    });
  },
  bk_mount_data__deps: ['$bkMount'],
  bk_mount_data: function(dir) {
    var path = UTF8ToString(dir);
    return Asyncify.handleSleep(function(wakeUp) { bkMount(path, wakeUp); });
  },
});
