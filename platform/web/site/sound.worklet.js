// The page's sound, on the audio thread: the module player library (libopenmpt.worklet.js, from
// the chiptune3 package) renders the music here, the show's sound effects arrive already mixed
// from the program, and both are summed through the mixer's soft limiter into the output.
import libopenmptFactory from './libopenmpt.worklet.js';

const RATE = 44100;
const RENDER_STEREOSEPARATION_PERCENT = 2;
const RENDER_VOLUMERAMPING_STRENGTH = 4;
const KNEE = 0.8;

// The mixer's limiter: the identity up to the knee, then a tanh-shaped approach to full scale.
function softLimit(x) {
  const a = Math.abs(x);
  if (a <= KNEE) return x;
  if (Number.isNaN(x)) return 0;
  const room = 1 - KNEE;
  const y = KNEE + room * Math.tanh((a - KNEE) / room);
  return x < 0 ? -y : y;
}

class MarrowtuneSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.lib = null;
    this.pending = [];     // commands that came before the library was ready
    this.module = 0;
    this.playing = false;
    this.buffer = 0;       // the library's render buffer: 128 interleaved stereo frames
    this.effects = [];     // Float32Array chunks of interleaved stereo, in order
    this.effectsPos = 0;
    this.frames = 0;
    this.peaks = [];       // the peak of each 4096-frame block of the last second
    this.blockPeak = 0;
    this.blockFrames = 0;
    // The same for each of the two parts alone, so that either can be told apart.
    this.musicPeaks = []; this.musicPeak = 0;
    this.effectsPeaks = []; this.effectsPeak = 0;
    this.port.onmessage = (e) => this.command(e.data);
    libopenmptFactory().then((lib) => {
      this.lib = lib;
      this.buffer = lib._malloc(2 * 128 * 4);
      for (const c of this.pending.splice(0)) this.command(c);
      this.port.postMessage({ cmd: 'ready' });
    }).catch((err) => this.port.postMessage({ cmd: 'error', text: String(err) }));
  }

  text(s) {
    const n = s.length + 1, p = this.lib._malloc(n);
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
    if (c.cmd === 'effects') {
      this.effects.push(c.samples);
      return;
    }
    if (!this.lib) { this.pending.push(c); return; }
    const lib = this.lib;
    if (c.cmd === 'load') {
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

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    const n = left.length;
    left.fill(0);
    right.fill(0);
    if (this.lib && this.module && this.playing) {
      const got = this.lib._openmpt_module_read_interleaved_float_stereo(this.module, RATE, n, this.buffer);
      const music = this.lib.HEAPF32.subarray(this.buffer >> 2, (this.buffer >> 2) + 2 * got);
      for (let i = 0; i < got; ++i) {
        left[i] = music[2 * i];
        right[i] = music[2 * i + 1];
        const a = Math.max(Math.abs(left[i]), Math.abs(right[i]));
        if (a > this.musicPeak) this.musicPeak = a;
      }
    }
    // The effects, as they came; when they run dry the music plays on alone.
    for (let i = 0; i < n && this.effects.length; ++i) {
      const chunk = this.effects[0];
      const l = chunk[this.effectsPos], r = chunk[this.effectsPos + 1];
      left[i] += l;
      right[i] += r;
      const a = Math.max(Math.abs(l), Math.abs(r));
      if (a > this.effectsPeak) this.effectsPeak = a;
      this.effectsPos += 2;
      if (this.effectsPos >= chunk.length) { this.effects.shift(); this.effectsPos = 0; }
    }
    // A backlog beyond a quarter second is dropped: the picture's time is the sound's.
    let queued = -this.effectsPos / 2;
    for (const c of this.effects) queued += c.length / 2;
    while (queued > RATE / 4 && this.effects.length > 1) {
      queued -= this.effects[0].length / 2 - this.effectsPos / 2;
      this.effects.shift();
      this.effectsPos = 0;
    }
    for (let i = 0; i < n; ++i) {
      left[i] = softLimit(left[i]);
      right[i] = softLimit(right[i]);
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
      const blocks = Math.ceil(sampleRate / 4096);
      const keep = (list, value) => { list.push(value); if (list.length > blocks) list.shift(); return Math.max(...list); };
      const peak = keep(this.peaks, this.blockPeak);
      const musicPeak = keep(this.musicPeaks, this.musicPeak);
      const effectsPeak = keep(this.effectsPeaks, this.effectsPeak);
      this.blockPeak = this.musicPeak = this.effectsPeak = 0;
      this.blockFrames = 0;
      this.port.postMessage({ cmd: 'figures', frames: this.frames, peak, musicPeak, effectsPeak });
    }
    return true;
  }
}

registerProcessor('marrowtune-sound', MarrowtuneSound);
