// The page's side of the browser host: its clock, canvas, animation frames, keys and sound, as
// Module.page for the program (platform/web/host_web.cpp), and the test hooks as
// window.marrowtune: status() and frame().
'use strict';
(function () {
  const W = 640, H = 480;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const image = ctx.createImageData(W, H);
  const image32 = new Uint32Array(image.data.buffer);
  const messageBox = document.getElementById('message');

  // RGB565 to the canvas's RGBA, each channel widened by repeating its top bits.
  const lut = new Uint32Array(65536);
  for (let p = 0; p < 65536; ++p) {
    const r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    const r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    lut[p] = (0xFF000000 | (b << 16) | (g << 8) | r) >>> 0;
  }

  const status = {
    showMs: 0, tick: 0, phase: 0, counter: 0, song: 0, presented: 0, dropped: 0,
    stopped: false, halted: false, audioFrames: 0, sampleRate: 44100, audioPeak: 0,
  };
  const error = { thrown: [] };

  // Whole-pixel enlargement where the window holds it, smooth reduction below 640 x 480; 4:3,
  // centred on black.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const ww = window.innerWidth, wh = window.innerHeight;
    const fit = Math.min(ww * dpr / W, wh * dpr / H);
    const scale = fit >= 1 ? Math.floor(fit) : fit;
    const cw = W * scale / dpr, ch = H * scale / dpr;
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    canvas.style.left = Math.round((ww - cw) / 2) + 'px';
    canvas.style.top = Math.round((wh - ch) / 2) + 'px';
    canvas.style.imageRendering = fit >= 1 ? 'pixelated' : 'auto';
  }
  window.addEventListener('resize', layout);
  layout();

  // Animation frames: their period measured, and the program's wait for a deadline.
  const intervals = [];
  let lastFrame = -1;
  let frameWaiter = null;
  function onFrame() {
    const t = performance.now();
    if (lastFrame >= 0) {
      intervals.push(t - lastFrame);
      if (intervals.length > 15) intervals.shift();
    }
    lastFrame = t;
    if (frameWaiter && t >= frameWaiter.target) {
      const w = frameWaiter;
      frameWaiter = null;
      w.resolve();
    }
    if (!status.stopped) requestAnimationFrame(onFrame);
  }
  requestAnimationFrame(onFrame);

  let eventWaiter = null;
  function wakeEventWaiter() {
    if (!eventWaiter) return;
    const w = eventWaiter;
    eventWaiter = null;
    clearTimeout(w.timer);
    w.resolve();
  }

  const channel = new MessageChannel();
  const yielders = [];
  channel.port1.onmessage = () => { const r = yielders.shift(); if (r) r(); };

  // The sound's figures: frames rendered and the largest sample of the last second.
  let peakWindow = [], peakFrames = 0, peakNow = 0;
  function countAudio(samples, frames) {
    let peak = 0;
    for (let i = 0; i < samples.length; ++i) {
      const v = Math.abs(samples[i]);
      if (v > peak) peak = v;
    }
    peakWindow.push({ frames, peak });
    peakFrames += frames;
    while (peakWindow.length > 1 && peakFrames - peakWindow[0].frames >= status.sampleRate) {
      peakFrames -= peakWindow.shift().frames;
    }
    peakNow = 0;
    for (const p of peakWindow) if (p.peak > peakNow) peakNow = p.peak;
    status.audioPeak = peakNow / 32768;
    status.audioFrames += frames;
  }

  function showMessage(text) {
    messageBox.textContent = text;
    messageBox.style.display = 'block';
  }

  const page = {
    query: () => location.search,
    now: () => performance.now(),
    displayPeriod: () => {
      if (intervals.length < 3) return 1000 / 60;
      const sorted = intervals.slice().sort((a, b) => a - b);
      return sorted[sorted.length >> 1];
    },
    paint: (ptr) => {
      const px = Module.HEAPU16.subarray(ptr >> 1, (ptr >> 1) + W * H);
      for (let i = 0; i < W * H; ++i) image32[i] = lut[px[i]];
      ctx.putImageData(image, 0, 0);
    },
    waitFrame: (target) => new Promise((resolve) => { frameWaiter = { target, resolve }; }),
    waitEvent: (timeout) => new Promise((resolve) => {
      eventWaiter = { resolve, timer: timeout >= 0 ? setTimeout(wakeEventWaiter, timeout) : 0 };
    }),
    yieldNow: () => new Promise((resolve) => { yielders.push(resolve); channel.port2.postMessage(0); }),
    halt: (showMs, presented, dropped) => {
      status.showMs = showMs; status.presented = presented; status.dropped = dropped;
      status.halted = true;
      return new Promise(() => {});
    },
    setTitle: (title) => { document.title = title; },
    setIcon: (ptr, w, h) => {
      const c = document.createElement('canvas');
      c.width = w; c.height = h;
      const cx = c.getContext('2d');
      const img = cx.createImageData(w, h);
      const argb = Module.HEAPU32.subarray(ptr >> 2, (ptr >> 2) + w * h);
      for (let i = 0; i < w * h; ++i) {
        const v = argb[i];
        img.data[4 * i] = (v >> 16) & 255;
        img.data[4 * i + 1] = (v >> 8) & 255;
        img.data[4 * i + 2] = v & 255;
        img.data[4 * i + 3] = (v >>> 24) & 255;
      }
      cx.putImageData(img, 0, 0);
      document.getElementById('icon').href = c.toDataURL('image/png');
    },
    setCursor: (visible) => { canvas.style.cursor = visible ? 'default' : 'none'; },
    message: (caption, text) => showMessage(caption + '\n\n' + text),
    openAudio: () => true,
    closeAudio: () => {},
    audio: (ptr, frames) => {
      countAudio(Module.HEAP16.subarray(ptr >> 1, (ptr >> 1) + 2 * frames), frames);
    },
    randomSeed: () => crypto.getRandomValues(new Uint32Array(1))[0],
    badAddress: (text) => {
      status.stopped = true;
      showMessage('This address is not understood: ' + text);
    },
    tick: (showMs, tick, phase, counter, song, presented, dropped) => {
      status.showMs = showMs; status.tick = tick; status.phase = phase;
      status.counter = counter; status.song = song;
      status.presented = presented; status.dropped = dropped;
    },
    stopped: () => {
      status.stopped = true;
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, W, H);
    },
  };

  // Keys: the show's characters (code page 1252 below 256), Escape as 27; F11 and Alt+Enter
  // toggle the browser's fullscreen, as a double click does.
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  window.addEventListener('keydown', (e) => {
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (e.ctrlKey || e.metaKey || (e.altKey && e.key.length !== 1)) return;
    let ch = -1;
    if (e.key === 'Escape') ch = 27;
    else if (e.key === 'Enter') ch = 13;
    else if (e.key === 'Backspace') ch = 8;
    else if (e.key.length === 1 && e.key.charCodeAt(0) < 256) ch = e.key.charCodeAt(0);
    if (ch < 0) return;
    e.preventDefault();
    if (Module._web_key) Module._web_key(ch);
    wakeEventWaiter();
  });
  canvas.addEventListener('dblclick', toggleFullscreen);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && Module._web_restart_schedule) Module._web_restart_schedule();
  });
  window.addEventListener('error', (e) => { error.thrown.push(String(e.message)); });
  window.addEventListener('unhandledrejection', (e) => { error.thrown.push(String(e.reason)); });

  window.marrowtune = {
    status: () => Object.assign({}, status),
    frame: () => {
      if (Module._web_flush && !status.stopped) Module._web_flush();
      return canvas.toDataURL('image/png');
    },
    errors: () => error.thrown.slice(),
  };

  window.Module = {
    page,
    onRuntimeInitialized: () => { Module.callMain([]); },
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
  };
})();
