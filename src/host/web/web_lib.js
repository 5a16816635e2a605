// The page's side of the web host (src/host/web/web.cpp). The page itself
// (web/page.js) reaches these through Module.bk, set up here.
mergeInto(LibraryManager.library, {
  $BK: {
    queue: [],          // input events, three numbers each
    waker: null,
    timer: 0,
    channel: null,
    // Another tab took the data folder: the program waits until it is back.
    frozen: false,
    // The host runs unpaced (?fast=1, a resume's replay): a hidden page
    // does not hold it.
    unpaced: false,
    thawer: null,
    thaw: function() {
      BK.frozen = false;
      var w = BK.thawer;
      BK.thawer = null;
      if (w) w(1);
    },
    wake: function() {
      if (!BK.waker) return;
      var w = BK.waker;
      BK.waker = null;
      if (BK.timer) clearTimeout(BK.timer);
      BK.timer = 0;
      w(0);
    },
    // A sleep's end: a page hidden meanwhile keeps the program waiting
    // until it is shown, as a sleep begun hidden does.
    due: function() {
      if (BK.waker && typeof document !== 'undefined' && document.hidden && !BK.unpaced) {
        var w = BK.waker;
        BK.waker = null;
        BK.timer = 0;
        BK.untilShown(w);
        return;
      }
      BK.wake();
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
        wakeUp(1);
      };
      document.addEventListener('visibilitychange', shown);
    },
  },

  $BK__postset: 'Module["bkPush"] = function(a, b, c) { BK.push(a, b, c); };',

  bk_now_ms: function() { return performance.now(); },

  bk_wait__deps: ['$BK'],
  bk_wait: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (BK.frozen) {
        BK.thawer = wakeUp;
        return;
      }
      if (typeof document !== 'undefined' && document.hidden && !BK.unpaced) {
        BK.untilShown(wakeUp);
        return;
      }
      BK.waker = wakeUp;
      if (BK.queue.length) {
        // Input is waiting: back at once, though through the event loop.
        BK.timer = setTimeout(BK.wake, 0);
      } else if (ms < 0) {
        // Until an input comes: nothing else is due.
      } else if (ms === 0) {
        // A turn for the browser without setTimeout's 4 ms clamp.
        if (!BK.channel) {
          BK.channel = new MessageChannel();
          BK.channel.port1.onmessage = function() { BK.wake(); };
        }
        BK.channel.port2.postMessage(0);
      } else {
        BK.timer = setTimeout(BK.due, ms);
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

  bk_sound_on: function() { return Module.bk.soundOn() ? 1 : 0; },
  bk_speaker: function(t_ns, divisor) { Module.bk.speaker(t_ns, divisor); },
  bk_speaker_reset: function(t_ns, divisor) { Module.bk.speaker(t_ns, -1 - divisor); },
  bk_sound_due: function(wall_ns, idle) { Module.bk.soundDue(wall_ns, !!idle); },

  bk_tone: function(t_us, divisor) { Module.bk.tone(t_us, divisor); },

  bk_script_done: function() { Module.bk.scriptDone(); },

  bk_ended__deps: ['$bkStore'],
  bk_ended: function(status) {
    // The journal as the end left it (a script's end line), before the files go.
    bkStore.storeJournal(true);
    bkStore.release();
    Module.bk.ended(status);
  },

  bk_fast: function() { return Module.bk.fast ? 1 : 0; },

  bk_unpaced__deps: ['$BK'],
  bk_unpaced: function(on) { BK.unpaced = !!on; },

  bk_resuming: function(untilMs) { Module.bk.resuming(untilMs); },
  bk_resumed: function(ms, paused) { Module.bk.resumed(ms, !!paused); },
  bk_not_resumed: function(line) { Module.bk.notResumed(UTF8ToString(line)); },

  bk_notice: function(line) { Module.bk.notice(UTF8ToString(line)); },

  // The data folder lives in IndexedDB, one record a file ("budkeep",
  // store "files": name -> bytes and mtime), read in once, when the page has
  // loaded (its file buttons work before the program starts) or when the
  // program asks, whichever comes first. Each file put in place (a replace
  // ends in a rename: a failed write never gets that far, and the old file
  // stays) is written on its own, and each one removed deleted on its own:
  // a tab never writes back files it did not change.
  //
  // One tab at a time writes: the one holding the lock "budkeep-data". Each
  // claim of the store counts up its "owner" record, and each write checks
  // that count in its own transaction, so that a write on its way when the
  // lock was stolen, or from a browser without locks, never lands over what
  // the newer owner holds.
  $bkStore__deps: ['$FS', '$BK', '$PATH_FS'],
  $bkStore: {
    db: null,
    dir: '',          // the data folder, resolved, with its '/'
    mine: 0,          // this tab's claim; 0: none
    owner: false,
    known: {},        // the names of the stored files this tab holds
    unlink: null,     // FS.unlink, unhooked
    // The run's journal grows in place, where the rename hook never sees
    // it: it is stored whole, within a second of the player's input, at
    // least every quiet_ms while it only gains its checks (a write of the
    // whole of it each second, at the menu too, cost more than the game),
    // and when the page is hidden or left, one write of it at a time. It is this tab's
    // program's own: files read afresh (taken back from another tab) leave
    // it as it is, and the next store puts it over whatever the store held.
    journal: null,      // its name, while this tab's program keeps one
    as: {},             // by name, each file as last stored or read in: ino, size, mtime
    journalBusy: false,
    journalTimer: 0,
    journalFailed: false,
    journalInput: false,  // the player's input since the last store
    journalStored: 0,     // performance.now() of the last store
    quietMs: 15000,
    // A journal set aside (a resume refused it) is for someone to look at:
    // nobody can in a browser, and the store never keeps it.
    aside: function(name) { return /\.set-aside-[0-9-]+$/.test(name); },
    seen: function(p) {
      try {
        var st = FS.stat(p);
        return FS.isFile(st.mode) ? st.ino + ' ' + st.size + ' ' + new Date(st.mtime).getTime() : null;
      } catch (e) {
        return null;
      }
    },
    keepJournal: function(path) {
      var S = bkStore;
      S.journal = S.nameOf(PATH_FS.resolve(path));
      if (S.journal === null || S.journalTimer) return;
      S.journalTimer = setInterval(function() {
        if (S.journalInput || performance.now() - S.journalStored >= S.quietMs) S.storeJournal(false);
      }, 1000);
    },
    // now: the page hidden or left, or the program's end, which wait for
    // no write on its way (the store takes them in order).
    storeJournal: function(now) {
      var S = bkStore, n = S.journal;
      if (n === null || !S.db || !S.owner || (S.journalBusy && !now)) return;
      var p = S.dir + n, seen = S.seen(p);
      // Gone: the program removed it, and the unlink hook deleted its record.
      if (seen === null || seen === S.as[n]) return;
      var bytes = FS.readFile(p), mtime = FS.stat(p).mtime.getTime();
      S.journalInput = false;
      S.journalStored = performance.now();
      S.known[n] = true;
      S.journalBusy = true;
      var sent = S.write([[n, bytes, mtime]], function(error) {
        S.journalBusy = false;
        if (!error) return;
        if (S.as[n] === seen) delete S.as[n];
        if (S.journalFailed) return;
        S.journalFailed = true;
        Module.bk.notice('the game could not be kept for a resume in the browser: ' + error);
      });
      if (sent) S.as[n] = seen; else S.journalBusy = false;
    },
    nameOf: function(p) {
      var d = bkStore.dir;
      if (p.indexOf(d) !== 0) return null;
      var n = p.slice(d.length);
      return n && n.indexOf('/') < 0 ? n : null;
    },
    open: function(done) {
      var req;
      try {
        req = indexedDB.open('budkeep', 1);
      } catch (e) {
        done(e);
        return;
      }
      req.onupgradeneeded = function() {
        req.result.createObjectStore('files', { keyPath: 'name' });
        req.result.createObjectStore('meta');
      };
      req.onsuccess = function() {
        bkStore.db = req.result;
        done(null);
      };
      req.onerror = function(e) { e.preventDefault(); done(req.error); };
    },
    // The files as they are in the store, into the data folder; the ones
    // this tab held that are no longer stored leave it.
    load: function(records) {
      var before = bkStore.known, mine = bkStore.journal;
      bkStore.known = {};
      bkStore.as = {};
      if (mine !== null && mine in before) bkStore.known[mine] = true;
      records.forEach(function(r) {
        if (r.name === mine) { bkStore.known[mine] = true; return; }
        var p = bkStore.dir + r.name;
        try {
          FS.writeFile(p, r.data);
          FS.utime(p, r.mtime, r.mtime);
          bkStore.known[r.name] = true;
          bkStore.as[r.name] = bkStore.seen(p);
        } catch (e) {
          console.log('budkeep: cannot put ' + r.name + ' in the data folder: ' + e);
        }
      });
      Object.keys(before).forEach(function(n) {
        if (n in bkStore.known) return;
        try { bkStore.unlink(bkStore.dir + n); } catch (e) { /* gone already */ }
      });
    },
    read: function(done) {
      var tx = bkStore.db.transaction('files', 'readonly');
      var all = tx.objectStore('files').getAll();
      tx.oncomplete = function() { bkStore.load(all.result); done(); };
      tx.onabort = function() {
        console.log('budkeep: stored files could not be read: ' + tx.error);
        done();
      };
    },
    // The files the page kept before this store: IDBFS's database, named
    // after the mount path, full paths as keys. Only read, never changed.
    readOld: function(done) {
      var req, name = bkStore.dir.replace(/\/$/, '');
      try {
        req = indexedDB.open(name);
      } catch (e) {
        done([]);
        return;
      }
      // Not there: left uncreated.
      req.onupgradeneeded = function() { req.transaction.abort(); };
      req.onerror = function(e) { e.preventDefault(); done([]); };
      req.onsuccess = function() {
        var db = req.result, found = [];
        var close = function() { db.close(); done(found); };
        if (!db.objectStoreNames.contains('FILE_DATA')) { close(); return; }
        var tx = db.transaction('FILE_DATA', 'readonly');
        var cur = tx.objectStore('FILE_DATA').openCursor();
        cur.onsuccess = function() {
          var c = cur.result;
          if (!c) return;
          var n = bkStore.nameOf(String(c.key)), v = c.value;
          if (n && v && v.contents && v.timestamp && FS.isFile(v.mode))
            found.push({ name: n, data: new Uint8Array(v.contents), mtime: new Date(v.timestamp).getTime() });
          c.continue();
        };
        tx.oncomplete = close;
        tx.onabort = function() { found = []; close(); };
      };
    },
    // Takes the store over: a new claim, the old page's files carried over
    // if the store has never had them, and the files read afresh.
    claim: function(done) {
      var db = bkStore.db;
      var check = db.transaction('meta', 'readonly');
      var migrated = check.objectStore('meta').get('migrated');
      check.oncomplete = function() {
        if (migrated.result) take([]); else bkStore.readOld(take);
      };
      check.onabort = function() { take([]); };
      function take(old) {
        var tx = db.transaction(['files', 'meta'], 'readwrite');
        var files = tx.objectStore('files'), meta = tx.objectStore('meta');
        var all;
        meta.get('owner').onsuccess = function(e) {
          bkStore.mine = (e.target.result || 0) + 1;
          meta.put(bkStore.mine, 'owner');
        };
        meta.get('migrated').onsuccess = function(e) {
          if (e.target.result) { all = files.getAll(); return; }
          files.count().onsuccess = function(c) {
            if (c.target.result === 0) old.forEach(function(r) { files.put(r); });
            meta.put(true, 'migrated');
            all = files.getAll();
          };
        };
        tx.oncomplete = function() {
          bkStore.owner = true;
          bkStore.load(all.result);
          done(true);
        };
        tx.onabort = function() {
          console.log('budkeep: the stored files could not be taken over: ' + tx.error);
          done(false);
        };
      }
    },
    // ops: [name, bytes, mtime] to store, [name] to delete; one transaction.
    // after(error), when given, hears how it went instead of the page.
    // False when nothing is written: no store, or not this tab's.
    write: function(ops, after) {
      if (!bkStore.db || !bkStore.owner) return false;
      var tx = bkStore.db.transaction(['files', 'meta'], 'readwrite');
      var files = tx.objectStore('files'), mine = bkStore.mine, taken = false;
      tx.objectStore('meta').get('owner').onsuccess = function(e) {
        if (e.target.result !== mine) { taken = true; tx.abort(); return; }
        ops.forEach(function(op) {
          if (op.length > 1) files.put({ name: op[0], data: op[1], mtime: op[2] });
          else files.delete(op[0]);
        });
      };
      tx.oncomplete = function() { if (after) after(null); else Module.bk.stored(); };
      tx.onabort = function() {
        if (taken) bkStore.lost();
        if (after) after(taken ? null : tx.error);
        else if (!taken) Module.bk.notice('the save could not be stored in the browser: ' + tx.error);
      };
      return true;
    },
    // Another tab has the files now: nothing more is written from here, and
    // the program stands still until the player takes them back.
    lost: function() {
      if (!bkStore.owner) return;
      bkStore.owner = false;
      BK.frozen = true;
      Module.bk.moved();
    },
    // The lock: done(true) once this tab holds it (or the browser has no
    // locks), done(false) when another tab does. Held for as long as the
    // page is open, or until another tab takes it.
    lock: function(steal, done) {
      var locks = typeof navigator !== 'undefined' && navigator.locks;
      if (!locks) { done(true); return; }
      var held = false;
      locks.request('budkeep-data', steal ? { steal: true } : { ifAvailable: true }, function(lock) {
        if (!lock) { done(false); return; }
        held = true;
        done(true);
        return new Promise(function(resolve) { bkStore.unlock = resolve; });
      }).catch(function(e) {
        if (held) bkStore.lost();
        else done(true);  // a page that may not have locks writes as before
      });
    },
    unlock: null,
    // The program has ended: it writes nothing more, and another tab may
    // have the files.
    release: function() {
      bkStore.owner = false;
      bkStore.journal = null;
      clearInterval(bkStore.journalTimer);
      bkStore.journalTimer = 0;
      var u = bkStore.unlock;
      bkStore.unlock = null;
      if (u) u();
    },
    // The page's way to play here again: the lock, a new claim, the files
    // read afresh, and the program going on. done(ok).
    takeOver: function(done) {
      if (!bkStore.db) { done(true); return; }
      bkStore.lock(true, function() {
        bkStore.claim(function(ok) {
          if (ok) BK.thaw();
          done(ok);
        });
      });
    },
    // The files as the store has them now, for a tab that does not own them.
    refresh: function(done) {
      if (!bkStore.db || bkStore.owner) done(); else bkStore.read(done);
    },
  },
  $bkStore__postset: 'Module["bkTakeOver"] = bkStore.takeOver; Module["bkRefresh"] = bkStore.refresh;',

  $bkMount__deps: ['$bkStore', '$FS', '$PATH_FS'],
  $bkMount__postset: 'Module["bkMount"] = bkMount;',
  $bkMount: function(path, done) {
    var m = bkMount, S = bkStore;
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
    } catch (e) {
      console.log('budkeep: no data folder ' + path + ': ' + e);
      ready();
      return;
    }
    S.dir = FS.lookupPath(path).path.replace(/\/$/, '') + '/';
    var rename = FS.rename, unlink = FS.unlink;
    S.unlink = unlink;
    FS.rename = function(from, to) {
      rename(from, to);
      var f = S.nameOf(PATH_FS.resolve(from)), t = S.nameOf(PATH_FS.resolve(to));
      var ops = [];
      if (f !== null && f !== t && f in S.known) { delete S.known[f]; delete S.as[f]; ops.push([f]); }
      var st = t !== null && !S.aside(t) ? FS.stat(to) : null;
      if (st && FS.isFile(st.mode)) {
        S.known[t] = true;
        S.as[t] = S.seen(to);
        ops.push([t, FS.readFile(to), new Date(st.mtime).getTime()]);
      }
      if (ops.length) S.write(ops);
    };
    FS.unlink = function(p) {
      unlink(p);
      var n = S.nameOf(PATH_FS.resolve(p));
      if (n !== null && n in S.known) { delete S.known[n]; delete S.as[n]; S.write([[n]]); }
    };
    if (typeof document !== 'undefined') {
      document.addEventListener('visibilitychange', function() { if (document.hidden) S.storeJournal(true); });
      window.addEventListener('pagehide', function() { S.storeJournal(true); });
    }
    S.open(function(err) {
      if (err) {
        // Site data blocked: the files live in memory only, for this page.
        console.log('budkeep: stored files could not be read: ' + err);
        Module.bk.noStorage(String(err));
        ready();
        return;
      }
      S.lock(false, function(owned) {
        if (owned) { S.claim(ready); return; }
        Module.bk.elsewhere();
        S.read(ready);
      });
    });
  },
  bk_journal_input__deps: ['$bkStore'],
  bk_journal_input: function() { bkStore.journalInput = true; },

  bk_keep_journal__deps: ['$bkStore'],
  bk_keep_journal: function(path) { bkStore.keepJournal(UTF8ToString(path)); },

  bk_mount_data__deps: ['$bkMount'],
  bk_mount_data: function(dir) {
    var path = UTF8ToString(dir);
    return Asyncify.handleSleep(function(wakeUp) { bkMount(path, wakeUp); });
  },
});
