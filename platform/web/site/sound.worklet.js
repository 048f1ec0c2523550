// The page's sound, on the audio thread: the program's mixer (sound_engine, the show's voices,
// the music slot and the limiter) with the module player library (libopenmpt.worklet.js, from
// the chiptune3 package) beside it, rendering the songs into the mixer's music slot.
import libopenmptFactory from './libopenmpt.worklet.js';
import createSoundEngine from './sound_engine.mjs';

// What the engine's glue expects of a browser scope and an audio worklet's lacks.
if (typeof globalThis.URL === 'undefined') {
  globalThis.URL = class { constructor(path) { this.path = path; } toString() { return this.path; } };
}

const RATE = 44100;
const CHUNK = 512;  // the most frames the mixer asks of its music slot at once
const RENDER_STEREOSEPARATION_PERCENT = 2;
const RENDER_VOLUMERAMPING_STRENGTH = 4;

class MarrowtuneSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.lib = null;
    this.engine = null;
    this.pending = [];     // commands that came before both were ready
    this.module = 0;
    this.playing = false;
    this.buffer = 0;       // the library's render buffer
    this.frames = 0;
    this.peaks = []; this.blockPeak = 0;
    this.musicPeaks = []; this.musicPeak = 0;
    this.blockFrames = 0;
    this.capture = null;
    this.port.onmessage = (e) => this.command(e.data);
    Promise.all([libopenmptFactory(),
                 createSoundEngine({ wasmBinary: options.processorOptions.engine })]).then(([lib, engine]) => {
      this.lib = lib;
      this.buffer = lib._malloc(2 * CHUNK * 4);
      engine.renderMusic = (ptr, frames) => this.renderMusic(ptr, frames);
      if (!engine._engine_init()) throw new Error('the mixer did not start');
      this.engine = engine;
      for (const c of this.pending.splice(0)) this.command(c);
      this.port.postMessage({ cmd: 'ready' });
    }).catch((err) => this.port.postMessage({ cmd: 'error', text: String(err) }));
  }

  text(s) {
    const p = this.lib._malloc(s.length + 1);
    for (let i = 0; i < s.length; ++i) this.lib.HEAPU8[p + i] = s.charCodeAt(i);
    this.lib.HEAPU8[p + s.length] = 0;
    return p;
  }

  // Sets a control from its text form (the library converts it to the control's type).
  ctl(name, value) {
    const n = this.text(name), v = this.text(value);
    this.lib._openmpt_module_ctl_set(this.module, n, v);
    this.lib._free(n);
    this.lib._free(v);
  }

  command(c) {
    if (c.cmd === 'capture') {
      // A copy of the next frames of the output, for analysis.
      this.capture = { left: new Float32Array(c.frames), right: new Float32Array(c.frames), at: 0 };
      return;
    }
    if (!this.engine) { this.pending.push(c); return; }
    const lib = this.lib, engine = this.engine;
    if (c.cmd === 'voice') {
      const p = engine._engine_voice_buffer(c.samples.length);
      engine.HEAPF32.set(c.samples, p >> 2);
      engine._engine_start_voice(c.id, c.gain);
    } else if (c.cmd === 'stop-voice') {
      engine._engine_stop_voice(c.id);
    } else if (c.cmd === 'clear-voices') {
      engine._engine_clear_voices();
    } else if (c.cmd === 'load') {
      this.free();
      const p = lib._malloc(c.bytes.length);
      lib.HEAPU8.set(c.bytes, p);
      this.module = lib._openmpt_module_create_from_memory2(p, c.bytes.length, 0, 0, 0, 0, 0, 0, 0);
      lib._free(p);
      if (!this.module) { this.port.postMessage({ cmd: 'error', text: 'not a module' }); return; }
      lib._openmpt_module_set_repeat_count(this.module, c.loop ? -1 : 0);
      this.ctl('play.at_end', c.loop ? 'continue' : 'stop');
      this.ctl('dither', '0');
      lib._openmpt_module_set_render_param(this.module, RENDER_VOLUMERAMPING_STRENGTH, c.ramp ? -1 : 0);
      lib._openmpt_module_set_render_param(this.module, RENDER_STEREOSEPARATION_PERCENT, c.separation);
    } else if (c.cmd === 'play') {
      if (!this.module) return;
      lib._openmpt_module_set_position_order_row(this.module, 0, 0);
      this.playing = true;
      this.port.postMessage({ cmd: 'started', at: currentTime });
    } else if (c.cmd === 'stop') {
      this.playing = false;
    } else if (c.cmd === 'free') {
      this.free();
    }
  }

  free() {
    if (this.module) this.lib._openmpt_module_destroy(this.module);
    this.module = 0;
    this.playing = false;
  }

  // The mixer's music slot: the module's frames added to the mix at ptr (engine memory).
  renderMusic(ptr, frames) {
    if (!this.module || !this.playing) return;
    const lib = this.lib, out = this.engine.HEAPF32;
    let at = ptr >> 2;
    while (frames > 0) {
      const n = Math.min(frames, CHUNK);
      const got = lib._openmpt_module_read_interleaved_float_stereo(this.module, RATE, n, this.buffer);
      const music = lib.HEAPF32.subarray(this.buffer >> 2, (this.buffer >> 2) + 2 * got);
      for (let i = 0; i < 2 * got; ++i) {
        out[at + i] += music[i];
        const a = Math.abs(music[i]);
        if (a > this.musicPeak) this.musicPeak = a;
      }
      at += 2 * n;
      frames -= n;
    }
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    const n = left.length;
    if (!this.engine) { left.fill(0); right.fill(0); return true; }
    const ptr = this.engine._engine_render(n);
    const mix = this.engine.HEAP16.subarray(ptr >> 1, (ptr >> 1) + 2 * n);
    for (let i = 0; i < n; ++i) {
      left[i] = mix[2 * i] / 32768;
      right[i] = mix[2 * i + 1] / 32768;
      const a = Math.max(Math.abs(left[i]), Math.abs(right[i]));
      if (a > this.blockPeak) this.blockPeak = a;
    }
    if (this.capture) {
      const k = Math.min(n, this.capture.left.length - this.capture.at);
      this.capture.left.set(left.subarray(0, k), this.capture.at);
      this.capture.right.set(right.subarray(0, k), this.capture.at);
      this.capture.at += k;
      if (this.capture.at >= this.capture.left.length) {
        const { left: l, right: r } = this.capture;
        this.capture = null;
        this.port.postMessage({ cmd: 'captured', left: l, right: r }, [l.buffer, r.buffer]);
      }
    }
    this.frames += n;
    this.blockFrames += n;
    if (this.blockFrames >= 4096) {
      // The peaks of the last second, of the whole output and of the music alone.
      const blocks = Math.ceil(sampleRate / 4096);
      const keep = (list, value) => { list.push(value); if (list.length > blocks) list.shift(); return Math.max(...list); };
      const peak = keep(this.peaks, this.blockPeak);
      const musicPeak = keep(this.musicPeaks, this.musicPeak);
      this.blockPeak = this.musicPeak = 0;
      this.blockFrames = 0;
      this.port.postMessage({ cmd: 'figures', frames: this.frames, peak, musicPeak,
                              voices: this.engine._engine_voices() });
    }
    return true;
  }
}

registerProcessor('marrowtune-sound', MarrowtuneSound);
