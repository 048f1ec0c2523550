// The page's side of the browser host: its clock, canvas, animation frames, keys and sound, as
// Module.page for the program (platform/web/host_web.cpp), and the test hooks as
// window.marrowtune: status() and frame().
'use strict';
(function () {
  const W = 640, H = 480;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const messageBox = document.getElementById('message');

  const status = {
    showMs: 0, tick: 0, phase: 0, counter: 0, song: 0, presented: 0, dropped: 0,
    stopped: false, halted: false, audioFrames: 0, sampleRate: 44100, audioPeak: 0,
  };
  const error = { thrown: [] };
  const virtualClock = /(^|[?&])clock=virtual(&|$)/.test(location.search);
  let sound = null;   // { ctx, node } once the worklet runs
  let captureDone = null;
  let started = false;
  let gestureWaiter = null;
  const waitGesture = () => new Promise((resolve) => { gestureWaiter = resolve; });
  function gesture() {
    if (!gestureWaiter) return false;
    const w = gestureWaiter;
    gestureWaiter = null;
    w();
    return true;
  }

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
    // The picture, already in the canvas's own byte order.
    paint: (ptr) => {
      ctx.putImageData(new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, W * H * 4), W, H), 0, 0);
      if (started && status.firstPictureMs === undefined) status.firstPictureMs = performance.now();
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
    // The sound device: the worklet's mixer on the page's clock; on the virtual clock a silent
    // one, so that the show times its sounds as the record tool does.
    openAudio: () => virtualClock || sound !== null,
    closeAudio: () => {},
    audio: () => {},
    // The show's voices, for the mixer in the worklet.
    voice: (c) => {
      if (virtualClock || !sound) return;
      if (c.samples) sound.node.port.postMessage(c, [c.samples.buffer]);
      else sound.node.port.postMessage(c);
    },
    music: (c) => {
      if (virtualClock || !sound) return;
      if (c.cmd === 'load') sound.node.port.postMessage(c, [c.bytes.buffer]);
      else sound.node.port.postMessage(c);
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
      if (sound) sound.ctx.close().catch(() => {});
      sound = null;
      canvas.style.cursor = 'default';
      Module._web_prompt(1);
      waitGesture().then(() => location.reload());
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
    if (gesture() || !started) return;  // a prompt's answer, not a key of the show
    status.keyMs = performance.now();
    if (Module._web_key) Module._web_key(ch);
    wakeEventWaiter();
  });
  canvas.addEventListener('dblclick', toggleFullscreen);
  window.addEventListener('pointerdown', () => { gesture(); });
  // A hidden page is an inactive application, as a window that lost its focus is to the native
  // program: the show waits, the music plays on in the worklet; back in view, the tick schedule
  // starts again rather than catching up.
  document.addEventListener('visibilitychange', () => {
    if (!started || !Module._web_focus) return;
    if (!document.hidden) Module._web_restart_schedule();
    Module._web_focus(document.hidden ? 0 : 1);
    wakeEventWaiter();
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
    // The next seconds of the worklet's output as a 16-bit stereo WAV file, base64: what the
    // page plays, for analysis.
    capture: (seconds) => new Promise((resolve, reject) => {
      if (!sound) { reject(new Error('no sound')); return; }
      const frames = Math.round(seconds * sound.ctx.sampleRate);
      captureDone = ({ left, right }) => {
        const bytes = new DataView(new ArrayBuffer(44 + frames * 4));
        const text = (at, s) => { for (let i = 0; i < s.length; ++i) bytes.setUint8(at + i, s.charCodeAt(i)); };
        text(0, 'RIFF'); bytes.setUint32(4, 36 + frames * 4, true); text(8, 'WAVE');
        text(12, 'fmt '); bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true);
        bytes.setUint16(22, 2, true); bytes.setUint32(24, sound.ctx.sampleRate, true);
        bytes.setUint32(28, sound.ctx.sampleRate * 4, true); bytes.setUint16(32, 4, true);
        bytes.setUint16(34, 16, true); text(36, 'data'); bytes.setUint32(40, frames * 4, true);
        for (let i = 0; i < frames; ++i) {
          bytes.setInt16(44 + 4 * i, Math.round(Math.max(-1, Math.min(1, left[i])) * 32767), true);
          bytes.setInt16(46 + 4 * i, Math.round(Math.max(-1, Math.min(1, right[i])) * 32767), true);
        }
        let bin = '';
        const u8 = new Uint8Array(bytes.buffer);
        for (let i = 0; i < u8.length; i += 0x8000) bin += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
        resolve(btoa(bin));
      };
      sound.node.port.postMessage({ cmd: 'capture', frames });
    }),
  };

  // The sound: an AudioContext at the mixer's rate with the worklet that mixes the music in. A
  // browser without it runs the show silent, as a machine without a sound device does.
  async function openSound() {
    try {
      const c = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
      const [engine] = await Promise.all([
        fetch('sound_engine.wasm').then((r) => { if (!r.ok) throw new Error('sound_engine.wasm: ' + r.status); return r.arrayBuffer(); }),
        c.audioWorklet.addModule('sound.worklet.js')]);
      const node = new AudioWorkletNode(c, 'marrowtune-sound',
                                        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
                                          processorOptions: { engine } });
      node.connect(c.destination);
      node.port.onmessage = (e) => {
        const m = e.data;
        if (m.cmd === 'figures') {
          status.audioFrames = m.frames;
          status.audioPeak = m.peak;
          status.musicPeak = m.musicPeak;
          status.voices = m.voices;
        }
        else if (m.cmd === 'started') status.songStartedMs = performance.now();
        else if (m.cmd === 'captured' && captureDone) { captureDone(m); captureDone = null; }
        else if (m.cmd === 'error') console.warn('sound: ' + m.text);
      };
      status.sampleRate = c.sampleRate;
      sound = { ctx: c, node };
    } catch (e) {
      console.warn('no sound: ' + e);
      sound = null;
    }
  }

  async function start() {
    if (!virtualClock) {
      await openSound();
      // Where the browser holds the sound back until a gesture, ask for one first.
      if (sound && sound.ctx.state !== 'running') {
        Module._web_prompt(0);
        await waitGesture();
        await sound.ctx.resume().catch(() => {});
      }
    }
    started = true;
    Module.callMain([]);
    if (document.hidden) Module._web_focus(0);
  }

  window.Module = {
    page,
    onRuntimeInitialized: () => { start(); },
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
  };
})();
