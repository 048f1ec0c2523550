// The browser version in Debian's headless Chromium, over its DevTools protocol:
//   node tests/web/page_test.mjs SITE_DIR RECORD_TOOL WORK_DIR
// The virtual clock's pictures against the record tool's; 60 ticks a second of a scripted page
// clock whose animation frames come at 144 Hz and at 30 Hz; the sound's figures; a digit key's
// song; and no exception thrown by the page.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, waitFor } from './browser.mjs';
import { decodePng } from './png.mjs';

const [site, recordTool, work] = process.argv.slice(2);
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

const { server, url } = await serve(site);
const browser = await launch();
const pages = [];
async function open(query, clockScript) {
  const page = await browser.newPage();
  pages.push(page);
  if (clockScript) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: clockScript });
  await page.send('Page.navigate', { url: url + query });
  return page;
}

try {
  // The virtual clock: the picture after the tick that reaches each time is the record tool's
  // film frame of that retrace. The times cover the colour bars, the curtain, the zoom, the ball
  // drop and the main show with its tickers and a status line after a song key.
  const seed = 7, keys = '60000:3';
  const times = [1000, 7000, 27000, 45000, 62000];
  const frameOf = (ms) => Math.floor((ms * 60 + 999) / 1000);
  execFileSync(recordTool, ['--seed', String(seed), '--keys', keys, '--frames',
    String(frameOf(times[times.length - 1])), '--png', work, '--at',
    times.map(frameOf).join(','), '--quiet']);
  for (const ms of times) {
    const page = await open(`?clock=virtual&seed=${seed}&keys=${keys}&until=${ms}`);
    const s = await waitFor(page, 'window.marrowtune && marrowtune.status()', (v) => v && v.halted, 120000);
    const shot = await page.eval('marrowtune.frame()');
    const web = decodePng(Buffer.from(shot.split(',')[1], 'base64'));
    const name = `frame_${String(frameOf(ms)).padStart(6, '0')}.png`;
    const rec = decodePng(readFileSync(join(work, name)));
    let differ = 0;
    for (let i = 0; i < rec.rgb.length; i += 3)
      if (rec.rgb[i] !== web.rgb[i] || rec.rgb[i + 1] !== web.rgb[i + 1] || rec.rgb[i + 2] !== web.rgb[i + 2]) differ++;
    check(web.width === 640 && web.height === 480 && differ === 0 && s.showMs === ms,
          `virtual clock at ${ms} ms (tick ${s.tick}, phase ${s.phase}) equals the record tool's ${name}: ${differ} pixels differ`);
    await page.close();
  }

  // A scripted page clock: performance.now and the animation frames advance together, at hz.
  const scripted = (hz) => `(() => {
    const period = 1000 / ${hz};
    let t = 0, queue = [], next = 1;
    performance.now = () => t;
    window.requestAnimationFrame = (cb) => { queue.push({ id: next, cb }); return next++; };
    window.cancelAnimationFrame = (id) => { queue = queue.filter((q) => q.id !== id); };
    const channel = new MessageChannel();
    // A stall: the page's clock runs on for ms without animation frames (a hidden tab).
    window.stallFrames = (ms) => { t += ms; };
    channel.port1.onmessage = () => {
      t += period;
      const due = queue; queue = [];
      for (const q of due) q.cb(t);
      setTimeout(() => channel.port2.postMessage(0), 0);
    };
    channel.port2.postMessage(0);
  })();`;
  for (const hz of [144, 30]) {
    const page = await open('?seed=3', scripted(hz));
    const probe = '({ t: performance.now(), s: window.marrowtune && marrowtune.status() })';
    // The curtain: one tick and one picture per 1/60 s, nothing waited for.
    const a = await waitFor(page, probe, (v) => v.s && v.s.showMs >= 4500, 120000);
    const b = await waitFor(page, probe, (v) => v.s.showMs >= 10500, 120000);
    const rate = (b.s.tick - a.s.tick) / ((b.s.showMs - a.s.showMs) / 1000);
    const shown = (b.s.presented - b.s.dropped - (a.s.presented - a.s.dropped)) / ((b.t - a.t) / 1000);
    console.log(`  ${hz} Hz: ${rate.toFixed(2)} ticks/s, ${shown.toFixed(1)} pictures shown/s, ` +
                `${b.s.dropped - a.s.dropped} presents dropped`);
    check(Math.abs(rate - 60) < 0.5, `${hz} Hz animation frames: 60 ticks per second of the page clock (${rate.toFixed(2)})`);
    check(shown <= Math.min(hz, 60) + 0.5, `${hz} Hz: no more pictures shown than frames come (${shown.toFixed(1)}/s)`);
    await page.close();
  }

  {
    // Three seconds without animation frames in the curtain, as in a hidden tab: the schedule
    // starts again afterwards, without a burst of the ticks that were missed.
    const page = await open('?seed=3', scripted(144));
    const probe = '({ t: performance.now(), s: window.marrowtune && marrowtune.status() })';
    await waitFor(page, probe, (v) => v.s && v.s.showMs >= 4000, 120000);
    const before = await page.eval(`(stallFrames(3000), ${probe})`);
    // The probe's clock is read after the stall: what follows is the time after it.
    const after = await waitFor(page, probe, (v) => v.t >= before.t + 2000, 60000);
    const ticks = after.s.tick - before.s.tick;
    const expected = (after.t - before.t) * 60 / 1000;
    check(Math.abs(ticks - expected) <= 4,
          `after a 3 s stall the ticks go on at 60 a second, none caught up (${ticks} ticks in ${((after.t - before.t) / 1000).toFixed(2)} s)`);
    await page.close();
  }

  // The page's own clock: the sound runs at its rate and is not silent; a digit key picks its
  // song.
  {
    const page = await open('?seed=5');
    const probe = 'window.marrowtune && marrowtune.status()';
    const a = await waitFor(page, probe, (v) => v && v.showMs >= 1500, 60000);
    const b = await waitFor(page, probe, (v) => v.showMs >= a.showMs + 6000, 60000);
    const rate = (b.audioFrames - a.audioFrames) / ((b.showMs - a.showMs) / 1000);
    check(Math.abs(rate - b.sampleRate) < b.sampleRate * 0.05,
          `the sound runs at the context's rate (${rate.toFixed(0)} frames/s, rate ${b.sampleRate})`);
    check(a.audioPeak > 0.01, `the sound is not silent (peak ${a.audioPeak.toFixed(3)})`);
    // The colour bars' noise is a voice of the mixer, before any music: the music comes from the
    // module player in the worklet once the curtain rises.
    check(a.audioPeak > 0.01 && a.musicPeak === 0 && a.voices > 0,
          `the sound effects play (peak ${a.audioPeak.toFixed(3)}, ${a.voices} voice(s), music peak ${a.musicPeak})`);
    const m = await waitFor(page, probe, (v) => v.showMs >= 4500 && v.musicPeak > 0.01, 30000).catch(() => null);
    check(m !== null, `the music plays (peak ${m ? m.musicPeak.toFixed(3) : 0})`);
    await waitFor(page, probe, (v) => v.showMs >= 5000, 60000);
    for (const type of ['keyDown', 'keyUp'])
      await page.send('Input.dispatchKeyEvent', { type, key: '3', code: 'Digit3', text: type === 'keyDown' ? '3' : undefined, windowsVirtualKeyCode: 51 });
    const s = await waitFor(page, probe, (v) => v.song === 3 && v.songStartedMs > v.keyMs, 5000).catch(() => null);
    check(s !== null, 'the digit key 3 picks song 3');
    if (s) {
      const latency = s.songStartedMs - s.keyMs;
      check(latency < 100, `the key reaches its song in the sound within 100 ms (${latency.toFixed(1)} ms)`);
    }
    // Hidden behind another tab the show waits and the music plays on in the worklet; back in
    // front the ticks go on at 60 a second, none caught up.
    const front = await browser.newPage();
    await front.send('Page.bringToFront');
    await new Promise((r) => setTimeout(r, 300));
    const h0 = await page.eval(probe);
    await new Promise((r) => setTimeout(r, 2000));
    const h1 = await page.eval(probe);
    check(await page.eval('document.hidden') && h1.tick === h0.tick && h1.audioFrames > h0.audioFrames + 44100 &&
          h1.musicPeak > 0.01,
          `hidden, the show waits (ticks ${h0.tick} -> ${h1.tick}) and the music plays on (${h1.audioFrames - h0.audioFrames} frames, peak ${h1.musicPeak.toFixed(3)})`);
    await page.send('Page.bringToFront');
    await front.close();
    const v0 = await waitFor(page, probe, (v) => v.tick > h1.tick, 5000);
    const v1 = await waitFor(page, probe, (v) => v.showMs >= v0.showMs + 2000, 10000);
    const resumed = (v1.tick - v0.tick) / ((v1.showMs - v0.showMs) / 1000);
    check(resumed > 54 && resumed < 66, `back in front, 60 ticks a second again, none caught up (${resumed.toFixed(1)})`);
    // The browser's fullscreen: F11 in, a double click out, Alt+Enter in again; none of them is a
    // key of the show.
    const press = async (key, code, vk, modifiers = 0) => {
      for (const type of ['keyDown', 'keyUp'])
        await page.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: vk, modifiers });
    };
    const fullscreen = async () => { await new Promise((r) => setTimeout(r, 300)); return page.eval('!!document.fullscreenElement'); };
    await press('F11', 'F11', 122);
    const f1 = await fullscreen();
    for (const clickCount of [1, 2])
      for (const type of ['mousePressed', 'mouseReleased'])
        await page.send('Input.dispatchMouseEvent', { type, x: 300, y: 300, button: 'left', clickCount });
    const f2 = await fullscreen();
    await press('Enter', 'Enter', 13, 1);
    const f3 = await fullscreen();
    check(f1 && !f2 && f3, `F11, a double click and Alt+Enter toggle the fullscreen (${f1}, ${f2}, ${f3})`);
    // Escape ends the show: the normal shutdown, then the black end screen with its prompt.
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    const end = await waitFor(page, probe, (v) => v.stopped, 5000).catch(() => null);
    let lit = 0, other = 0;
    if (end) {
      const pic = decodePng(Buffer.from((await page.eval('marrowtune.frame()')).split(',')[1], 'base64'));
      for (let i = 0; i < pic.rgb.length; i += 3) {
        const sum = pic.rgb[i] + pic.rgb[i + 1] + pic.rgb[i + 2];
        if (sum === 765) lit++; else if (sum !== 0) other++;
      }
    }
    check(end !== null && lit > 500 && other === 0,
          `Escape ends the show on a black screen with its prompt (stopped ${end !== null}, ${lit} white pixels)`);
    check((await page.eval('document.title')) === 'Marrowtune1', 'the tab is titled Marrowtune1');
    await page.close();
  }

  {
    // A bad address is refused with a message that names it; nothing runs.
    const page = await open('?seed=12x&song=3');
    const s = await waitFor(page, 'window.marrowtune && marrowtune.status()', (v) => v && v.stopped, 30000).catch(() => null);
    const text = await page.eval('document.getElementById("message").textContent');
    check(s !== null && s.tick === 0 && text.includes('bad seed "12x"'), `a bad address is refused: "${text}"`);
    await page.close();
  }

  let thrown = 0;
  for (const p of pages) {
    thrown += p.exceptions.length;
    for (const e of p.exceptions) console.log('  thrown:', e.text, e.exception && e.exception.description);
  }
  check(thrown === 0, 'the page throws nothing');
} finally {
  await browser.close();
  server.close();
}
if (failures) {
  console.log(`${failures} page check(s) failed`);
  process.exit(1);
}
console.log('All page checks passed.');
