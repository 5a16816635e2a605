// The page's canvas, drawn off the page's thread (picture.js): a frame
// drawn here goes to the compositor without the page's own frame, which in
// a battle is a good part of what each picture costs.
'use strict';
importScripts('picture.js');

let pic = null;
const nextFrame = self.requestAnimationFrame ? (f) => self.requestAnimationFrame(f) : (f) => setTimeout(f, 0);

onmessage = (e) => {
  const m = e.data;
  if (m.canvas) {
    pic = self.BkPicture(m.canvas, (w, h) => new OffscreenCanvas(w, h), nextFrame);
  } else if (m.frame) {
    pic.frame(m.frame, m.w, m.h, m.rects, true);
  } else if (m.size) {
    pic.resize(m.size[0], m.size[1]);
  } else if (m.ask === 'shown') {
    const s = pic.shown();
    postMessage({ id: m.id, shown: s }, [s.data.buffer]);
  } else if (m.ask === 'png') {
    pic.png().then((blob) => postMessage({ id: m.id, png: blob }));
  } else if (m.ask === 'stats') {
    postMessage({ id: m.id, stats: pic.stats });
  }
};
