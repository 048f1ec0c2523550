// The browser side of the page tests: a static server for the site on 127.0.0.1, Debian's
// Chromium started headless with a fresh profile, and its DevTools protocol spoken over a
// websocket.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const WebSocket = require('ws');

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json',
};

// Serves the files of root as they are (no special headers), on a free port of 127.0.0.1.
export function serve(root) {
  return new Promise((resolve) => {
    const server = createServer((req, res) => {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      const file = normalize(join(root, path === '/' ? 'index.html' : path));
      if (!file.startsWith(normalize(root) + sep)) { res.writeHead(403); res.end(); return; }
      try {
        if (!statSync(file).isFile()) throw new Error('not a file');
        res.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
        res.end(readFileSync(file));
      } catch {
        res.writeHead(404);
        res.end();
      }
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

export async function launch({ width = 1024, height = 768, headless = true, autoplay = true, extra = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'mt-chromium-'));
  const args = [
    ...(headless ? ['--headless'] : []), '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-dev-shm-usage',
    ...(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : []),
    `--window-size=${width},${height}`,
    `--user-data-dir=${profile}`, '--remote-debugging-port=0', ...extra,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  args.push('about:blank');
  const proc = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const wsUrl = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('chromium did not start: ' + text)), 30000);
    proc.stderr.on('data', (d) => {
      text += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    proc.on('exit', (code) => reject(new Error(`chromium ended (${code}): ${text}`)));
  });
  const ws = new WebSocket(wsUrl, { perMessageDeflate: false, maxPayload: 1 << 30 });
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  let nextId = 1;
  const calls = new Map();
  const listeners = [];
  ws.on('message', (data) => {
    const msg = JSON.parse(data);
    if (msg.id && calls.has(msg.id)) {
      const { resolve, reject } = calls.get(msg.id);
      calls.delete(msg.id);
      if (msg.error) reject(new Error(JSON.stringify(msg.error)));
      else resolve(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg);
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    calls.set(id, { resolve, reject });
    ws.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
  });
  const browser = {
    send,
    // A new tab, attached: its own session for commands and events.
    async newPage() {
      const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      const exceptions = [];
      const console = [];
      listeners.push((m) => {
        if (m.sessionId !== sessionId) return;
        if (m.method === 'Runtime.exceptionThrown') exceptions.push(m.params.exceptionDetails);
        if (m.method === 'Runtime.consoleAPICalled')
          console.push(m.params.args.map((a) => a.value).join(' '));
      });
      const page = {
        sessionId, exceptions, console,
        send: (method, params) => send(method, params, sessionId),
        async eval(expression) {
          const r = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, sessionId);
          if (r.exceptionDetails) throw new Error('evaluation failed: ' + JSON.stringify(r.exceptionDetails));
          return r.result.value;
        },
        async close() { await send('Target.closeTarget', { targetId }); },
      };
      await page.send('Runtime.enable');
      await page.send('Page.enable');
      return page;
    },
    async close() {
      try { await send('Browser.close'); } catch { /* already gone */ }
      await new Promise((resolve) => { if (proc.exitCode !== null) resolve(); else proc.on('exit', resolve); setTimeout(resolve, 5000); });
      if (proc.exitCode === null) proc.kill('SIGKILL');
      ws.terminate();
      rmSync(profile, { recursive: true, force: true });
    },
  };
  return browser;
}

// Polls until test(value of expression) holds; the last value otherwise, after timeout ms.
export async function waitFor(page, expression, test, timeout = 60000) {
  const end = Date.now() + timeout;
  let value;
  for (;;) {
    value = await page.eval(expression);
    if (test(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting on ${expression}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
