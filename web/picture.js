// The program's picture onto the page's canvas, where the canvas is drawn:
// in picture-worker.js when the browser lets a worker draw it (the page's
// thread and its compositor then have no part in a frame), on the page's
// thread otherwise.
//
// The program's 16 colours go into a back buffer of its own size (the
// screenshot's source); the canvas shows it at the size the room was given,
// in device pixels. Between the two, a whole-number upscale when the room is
// no whole multiple: its smooth step down blends one pixel at most at each
// edge, where a blur or uneven pixels would show.
'use strict';
(function (scope) {
  // The 16 colours, as the desktop program's screenshots have them.
  const palette = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  ];
  const rgba = new Uint32Array(16);  // as ImageData holds them (little-endian ABGR)
  palette.forEach((c, i) => { rgba[i] = 0xFF000000 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16); });

  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

  // The whole-number upscale for a step down to size: enough that every
  // source pixel keeps at least one pure pixel on the way down (u >= r/(r-1)
  // for a fit of r), within a size the browser keeps.
  function upFactor(size, src) {
    const r = size / src;
    if (r <= 1) return 1;
    if (Number.isInteger(r)) return r;
    return clamp(Math.max(Math.ceil(r), Math.ceil(r / (r - 1))), 1, Math.max(1, Math.floor(4096 / src)));
  }

  // The clip of what changed, in a target scaled sx, sy from the picture;
  // grow widens it for a smooth filter's reach.
  function clipTo(c, rects, sx, sy, grow) {
    c.beginPath();
    const n = rects.length / 4;
    if (n > 16) {
      // Many small boxes: the one around them costs less to clip to.
      let x0 = Infinity, y0 = Infinity, x1 = 0, y1 = 0;
      for (let i = 0; i < rects.length; i += 4) {
        x0 = Math.min(x0, rects[i]); y0 = Math.min(y0, rects[i + 1]);
        x1 = Math.max(x1, rects[i] + rects[i + 2]); y1 = Math.max(y1, rects[i + 1] + rects[i + 3]);
      }
      rects = [x0, y0, x1 - x0, y1 - y0];
    }
    for (let i = 0; i < rects.length; i += 4) {
      const x0 = Math.floor(rects[i] * sx) - grow, y0 = Math.floor(rects[i + 1] * sy) - grow;
      const x1 = Math.ceil((rects[i] + rects[i + 2]) * sx) + grow, y1 = Math.ceil((rects[i + 1] + rects[i + 3]) * sy) + grow;
      c.rect(x0, y0, x1 - x0, y1 - y0);
    }
    c.clip();
  }

  // target: the canvas shown (or the OffscreenCanvas it handed over);
  // newCanvas(w, h): a canvas of the page's or an OffscreenCanvas; nextFrame:
  // requestAnimationFrame, where the thread has one.
  function Picture(target, newCanvas, nextFrame) {
    const picture = newCanvas(640, 480);
    const pctx = picture.getContext('2d', { alpha: false });
    const view = target.getContext('2d', { alpha: false });
    const upscaled = newCanvas(0, 0);
    const uctx = upscaled.getContext('2d', { alpha: false });
    let image = null, pixels32 = null, frameAsked = false;
    // What changed since the last flush, as x, y, w, h; several frames may
    // come between two animation frames.
    let dirty = [];
    const maxDirty = 64;
    let redrawAll = true;
    const stats = { draws: 0, drawMs: 0, firstAt: 0 };

    // Only what changed (rects; null for all), one chain of draws.
    function compose(rects) {
      const t = performance.now();
      const w = picture.width, h = picture.height, W = target.width, H = target.height;
      const ux = upFactor(W, w), uy = upFactor(H, h);
      let src = picture;
      if (ux * w !== W || uy * h !== H) {
        if (ux > 1 || uy > 1) {
          if (upscaled.width !== ux * w || upscaled.height !== uy * h) {
            upscaled.width = ux * w;
            upscaled.height = uy * h;
            rects = null;
          }
          uctx.save();
          if (rects) clipTo(uctx, rects, ux, uy, 0);
          uctx.imageSmoothingEnabled = false;
          uctx.drawImage(picture, 0, 0, w, h, 0, 0, upscaled.width, upscaled.height);
          uctx.restore();
          src = upscaled;
        }
        view.imageSmoothingEnabled = true;
        view.imageSmoothingQuality = 'low';  // plain bilinear: 'high' blurs over three pixels
      } else {
        view.imageSmoothingEnabled = false;
        if (upscaled.width) upscaled.width = upscaled.height = 0;  // a whole multiple needs none
      }
      view.save();
      if (rects) clipTo(view, rects, W / w, H / h, 2);
      view.drawImage(src, 0, 0, src.width, src.height, 0, 0, W, H);
      view.restore();
      stats.draws++;
      stats.drawMs += performance.now() - t;
    }

    function ask() {
      if (frameAsked) return;
      frameAsked = true;
      nextFrame(flush);
    }

    function flush() {
      frameAsked = false;
      if (!image || (!dirty.length && !redrawAll)) return;
      for (let i = 0; i < dirty.length; i += 4)
        pctx.putImageData(image, 0, 0, dirty[i], dirty[i + 1], dirty[i + 2], dirty[i + 3]);
      compose(redrawAll ? null : dirty);
      dirty = [];
      redrawAll = false;
      if (!stats.firstAt) stats.firstAt = performance.now();
    }

    return {
      stats,
      width: () => picture.width,
      height: () => picture.height,
      // A frame: its changed rects (x, y, w, h each), their pixels in src,
      // the whole w x h screen, or with packed the rects' own, one after the
      // other, row by row.
      frame(src, w, h, rects, packed) {
        if (!image || image.width !== w || image.height !== h) {
          picture.width = w;
          picture.height = h;
          image = pctx.createImageData(w, h);
          pixels32 = new Uint32Array(image.data.buffer);
          dirty = [];
          redrawAll = true;
        }
        let j = 0;
        for (let r = 0; r < rects.length; r += 4) {
          const x = rects[r], y = rects[r + 1], rw = rects[r + 2], rh = rects[r + 3];
          for (let row = y; row < y + rh; row++) {
            if (!packed) j = row * w + x;
            for (let i = row * w + x, e = i + rw; i < e; i++, j++) pixels32[i] = rgba[src[j] & 15];
          }
          dirty.push(x, y, rw, rh);
        }
        if (dirty.length > 4 * maxDirty) {
          // Many frames behind one animation frame: one box for them all.
          let x0 = w, y0 = h, x1 = 0, y1 = 0;
          for (let i = 0; i < dirty.length; i += 4) {
            x0 = Math.min(x0, dirty[i]); y0 = Math.min(y0, dirty[i + 1]);
            x1 = Math.max(x1, dirty[i] + dirty[i + 2]); y1 = Math.max(y1, dirty[i + 1] + dirty[i + 3]);
          }
          dirty = [x0, y0, x1 - x0, y1 - y0];
        }
        ask();
      },
      // The canvas at a new size: all of it again.
      resize(W, H) {
        if (target.width === W && target.height === H) return;
        target.width = W;
        target.height = H;
        redrawAll = true;
        if (image) ask();
      },
      // What the canvas shows, as RGBA.
      shown() {
        return { width: target.width, height: target.height, data: view.getImageData(0, 0, target.width, target.height).data };
      },
      // The program's picture as a PNG.
      png() {
        return picture.convertToBlob ? picture.convertToBlob({ type: 'image/png' })
          : new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
      },
    };
  }

  scope.BkPicture = Picture;
})(typeof self !== 'undefined' ? self : this);
