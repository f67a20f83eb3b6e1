// Shared helpers for the reader-page tests: a tiny static server for web/,
// PDF.js and the fixtures, headless Chromium, and a fake host bridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { makeFixtures } from '../fixtures/make-fixtures.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WEB = path.join(ROOT, 'web');
const PDFJS = path.join(ROOT, 'node_modules/pdfjs-dist');

// Where each URL prefix is served from. PDF.js is mapped from node_modules to
// the paths the host serves it at, so the page cannot tell the difference.
const VENDOR = [
  ['/vendor/pdfjs/pdf.min.mjs', path.join(PDFJS, 'legacy/build/pdf.min.mjs')],
  ['/vendor/pdfjs/pdf.worker.min.mjs', path.join(PDFJS, 'legacy/build/pdf.worker.min.mjs')],
  ['/vendor/pdfjs/pdf_viewer.mjs', path.join(PDFJS, 'legacy/web/pdf_viewer.mjs')],
  ['/vendor/pdfjs/pdf_viewer.css', path.join(PDFJS, 'legacy/web/pdf_viewer.css')],
  ['/vendor/pdfjs/cmaps/', path.join(PDFJS, 'cmaps/')],
  ['/vendor/pdfjs/standard_fonts/', path.join(PDFJS, 'standard_fonts/')],
  ['/vendor/pdfjs/wasm/', path.join(PDFJS, 'wasm/')],
  ['/vendor/pdfjs/iccs/', path.join(PDFJS, 'iccs/')],
];

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.pdf': 'application/pdf',
  '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
  '.icc': 'application/vnd.iccprofile',
};

/** Where the fake clock starts, in milliseconds since 1970. */
export const CLOCK_START = 1_700_000_000_000;

let fixtureDir = null;

/** The folder holding the generated fixture PDFs, made once per test process. */
export function fixtures() {
  if (!fixtureDir) fixtureDir = makeFixtures(fs.mkdtempSync(path.join(os.tmpdir(), 'velleaf-fixtures-')));
  return fixtureDir;
}

/** A fresh temporary folder for files a test makes itself. */
export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'velleaf-page-'));
}

function resolveUrlPath(urlPath) {
  for (const [prefix, target] of VENDOR) {
    if (urlPath === prefix) return target;
    if (prefix.endsWith('/') && urlPath.startsWith(prefix)) return path.join(target, urlPath.slice(prefix.length));
  }
  if (urlPath.startsWith('/fixtures/')) return path.join(fixtures(), urlPath.slice('/fixtures/'.length));
  return path.join(WEB, urlPath === '/' ? 'index.html' : urlPath);
}

function inside(file, dir) {
  const rel = path.relative(dir, file);
  return rel !== '' && !rel.startsWith('..') && !path.isAbsolute(rel);
}

/** Sends a file, or with `range` ("bytes=a-b", as the host's scheme takes it) that part of it. */
function sendFile(res, file, range = null) {
  fs.stat(file, (err, st) => {
    if (err || !st.isFile()) {
      res.writeHead(err && err.code !== 'ENOENT' ? 500 : 404, { 'Content-Type': 'text/plain' });
      res.end(err ? String(err.message) : 'not a file');
      return;
    }
    const type = MIME[path.extname(file).toLowerCase()] || 'application/octet-stream';
    const m = range && /^bytes=(\d+)-(\d*)$/.exec(range);
    if (!m) {
      res.writeHead(200, { 'Content-Type': type, 'Content-Length': st.size, 'Cache-Control': 'no-store' });
      fs.createReadStream(file).pipe(res);
      return;
    }
    const start = Number(m[1]);
    const end = Math.min(m[2] ? Number(m[2]) : Infinity, st.size - 1);
    if (start > end) {
      res.writeHead(416, { 'Content-Range': `bytes */${st.size}` }).end();
      return;
    }
    res.writeHead(206, {
      'Content-Type': type,
      'Content-Length': end - start + 1,
      'Content-Range': `bytes ${start}-${end}/${st.size}`,
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file, { start, end }).pipe(res);
  });
}

/** Where the file's last trailer begins, as the host's local-file scheme answers "?trailer". */
function sendTrailer(res, file) {
  fs.readFile(file, (err, bytes) => {
    if (err) {
      res.writeHead(500, { 'Content-Type': 'text/plain' }).end(err.message);
      return;
    }
    const at = bytes.lastIndexOf('startxref', undefined, 'latin1');
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ at: at >= 0 ? at : null }));
  });
}

/**
 * Starts the static server on a free loopback port. Besides web/, PDF.js and
 * /fixtures/, it answers /local/<encoded absolute path> the way the host's
 * local-file scheme does (500 with the error text for a missing file, 206 for
 * a byte range, the last trailer's place for "?trailer"), for the
 * fake bridge's `fileUrl`; only files below the fixture folder and the
 * system's temporary folder are served there.
 */
export async function startServer() {
  const tmpRoot = fs.realpathSync(os.tmpdir());
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (urlPath.startsWith('/local/')) {
      const file = path.resolve(urlPath.slice('/local/'.length));
      if (!inside(file, tmpRoot) || file.split(path.sep).includes('..')) {
        res.writeHead(403).end();
        return;
      }
      fs.access(file, fs.constants.R_OK, (err) => {
        if (err) res.writeHead(500, { 'Content-Type': 'text/plain' }).end(err.message);
        else if (new URL(req.url, 'http://x').search === '?trailer') sendTrailer(res, file);
        else sendFile(res, file, req.headers.range);
      });
      return;
    }
    const file = resolveUrlPath(urlPath);
    if (urlPath.includes('..')) {
      res.writeHead(403).end();
      return;
    }
    sendFile(res, file);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

/** Headless Chromium from the system, as the project's tests run it. */
export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

/**
 * The fake host bridge, run as an init script before any page script. It
 * follows the bridge contract, records every call in `__fakeHost.calls`, and
 * answers commands by rules a test sets with the init options or later with
 * `__fakeHost.setReply(command, rule)`:
 *   {value: v}     resolve with v
 *   {reject: text} reject with text
 *   {hold: true}   keep the call in `__fakeHost.pending` until the test settles it
 * Without a rule, `load_data` answers the fake data file (`data`, then what
 * was last saved), `save_data` writes it and lists the content in
 * `__fakeHost.writes`, and `take_launch_pdf` answers `launchPdf` once, then
 * null, as the host does.
 */
function installFakeHost(opts) {
  const calls = [];
  const pending = [];
  const writes = [];
  const handlers = new Map();
  const replies = { ...(opts.replies || {}) };
  let fullscreen = false;

  // The data file and the launch slot outlive a reload, as they do in the
  // host process; the session storage of the test's own context holds them.
  const FILE = '__fakeHost:file';
  const LAUNCH_TAKEN = '__fakeHost:launchTaken';
  const storeFile = (text) => sessionStorage.setItem(FILE, text);
  if (sessionStorage.getItem(FILE) === null) storeFile(opts.data ?? '');

  const defaults = {
    load_data: () => sessionStorage.getItem(FILE),
    save_data: (args) => {
      storeFile(args.content);
      writes.push({ content: args.content, t: performance.now() });
      return null;
    },
    take_broken_data_path: () => null,
    take_launch_refusals: () => [],
    save_view_snapshot: () => null,
    view_ready: () => [],
    take_launch_pdf: () => {
      if (sessionStorage.getItem(LAUNCH_TAKEN)) return null;
      sessionStorage.setItem(LAUNCH_TAKEN, '1');
      return opts.launchPdf ?? null;
    },
  };

  function answer(name, args, fallback) {
    const rule = replies[name];
    if (rule && rule.hold) {
      return new Promise((resolve, reject) => pending.push({ name, args, resolve, reject }));
    }
    if (rule && 'reject' in rule) return Promise.reject(rule.reject);
    if (rule && 'value' in rule) return Promise.resolve(rule.value);
    return new Promise((resolve) => resolve(fallback(args)));
  }

  const fake = {
    calls,
    pending,
    writes,
    get fullscreen() { return fullscreen; },
    setReply(name, rule) {
      if (rule === null) delete replies[name];
      else replies[name] = rule;
    },
    /** Settles the oldest held call of `name`; `outcome` is {value} or {reject}. */
    settle(name, outcome) {
      const i = pending.findIndex((p) => p.name === name);
      if (i < 0) throw new Error(`no held call of ${name}`);
      const [call] = pending.splice(i, 1);
      if ('reject' in outcome) call.reject(outcome.reject);
      else {
        call.resolve(name === 'save_data' ? defaults.save_data(call.args) : outcome.value ?? null);
      }
    },
    /** Settles, as the host's dispatcher does, once every handler has finished. */
    emit(event, payload) {
      return Promise.allSettled((handlers.get(event) || []).map((h) => h({ event, payload })));
    },
    listeners(event) {
      return (handlers.get(event) || []).length;
    },
  };

  window.velleafHost = {
    invoke(command, args) {
      calls.push({ op: 'invoke', command, args, t: performance.now() });
      const known = defaults[command];
      if (!known) return Promise.reject(`unknown command: ${command}`);
      return answer(command, args, known);
    },
    listen(event, handler) {
      calls.push({ op: 'listen', event });
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return Promise.resolve(() => {
        const list = handlers.get(event);
        list.splice(list.indexOf(handler), 1);
      });
    },
    // The host's URLs use its own scheme; here they point at the test server,
    // which answers them as the host's local-file scheme would.
    fileUrl(path) {
      return `${location.origin}/local/${encodeURIComponent(path)}`;
    },
    openDialog(options) {
      calls.push({ op: 'openDialog', options });
      return answer('openDialog', options, () => null);
    },
    setFullscreen(on) {
      calls.push({ op: 'setFullscreen', on });
      fullscreen = !!on;
      return Promise.resolve();
    },
    isFullscreen() {
      calls.push({ op: 'isFullscreen' });
      return Promise.resolve(fullscreen);
    },
    openUri(uri) {
      calls.push({ op: 'openUri', uri });
      return answer('openUri', uri, () => undefined);
    },
    setTitle(title) {
      calls.push({ op: 'setTitle', title });
      return Promise.resolve();
    },
    watchFile(path) {
      calls.push({ op: 'watchFile', path });
      return Promise.resolve();
    },
    print(page) {
      calls.push({ op: 'print', page });
      return answer('print', page, () => ({ outcome: 'cancelled' }));
    },
    // GTK's default; asked at every press, so not recorded among the calls.
    doubleClickTime() {
      return Promise.resolve(400);
    },
  };
  Object.defineProperty(window, '__fakeHost', { value: fake });
}

/**
 * Stops the page's running fake clock a moment on (it only moves forward), so
 * that no timer fires from here on unless the test runs the clock. On a loaded
 * machine the moment may have passed before the clock hears of it: then again.
 */
export async function pauseClock(page) {
  for (;;) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      return;
    } catch (err) {
      if (!/fast-forward to the past/.test(err.message)) throw err;
    }
  }
}

/**
 * Opens the reader in a fresh browser context.
 *   host:    fake-bridge options (see installFakeHost), or absent for browser mode
 *   storage: local-storage items to seed before the page's first script
 *   query:   query string to append ("file=fixtures/one.pdf")
 *   clock:   true to install Playwright's fake clock before the page loads,
 *            'paused' to have it stand still from the first page script on
 *   init:    a further init script (function) run before the page's scripts
 *   viewport, deviceScaleFactor: the browser window
 * Resolves with {context, page, console}, where `console` collects the page's
 * console messages as "type: text" lines.
 */
export async function openReader(browser, server, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1100, height: 800 },
    deviceScaleFactor: opts.deviceScaleFactor || 1,
  });
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (msg) => consoleLines.push(`${msg.type()}: ${msg.text()}`));
  page.on('pageerror', (err) => consoleLines.push(`pageerror: ${err.message}`));
  if (opts.storage) {
    await page.addInitScript((items) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, opts.storage);
  }
  if (opts.host) await page.addInitScript(installFakeHost, opts.host);
  if (opts.init) await page.addInitScript(opts.init);
  if (opts.clock) {
    await page.clock.install({ time: CLOCK_START });
    // Paused before the first page script, so that no timer of the page runs
    // until the test moves the clock on.
    if (opts.clock === 'paused') await page.clock.pauseAt(CLOCK_START + 1000);
  }
  await page.goto(server.url + (opts.query ? `?${opts.query}` : ''));
  return { context, page, console: consoleLines };
}

/**
 * For one test file: starts the server and Chromium before its tests and
 * closes them after. `open(opts)` opens the reader as `openReader` does;
 * `withReader(opts, fn)` opens it (and, with `opts.doc`, that fixture), runs
 * `fn({context, page, console})` and always closes the context again;
 * `withDoc(fixture, opts, fn)` is the same with the fixture named first.
 */
export function readerSession() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  const open = (opts = {}) => openReader(browser, server, opts);
  async function withReader(opts, fn) {
    const r = await open(opts);
    try {
      if (opts.doc) assert.equal(await openFixture(r.page, opts.doc), true);
      return await fn(r);
    } finally {
      await r.context.close();
    }
  }
  const withDoc = (fixture, opts, fn) => withReader({ ...opts, doc: fixture }, fn);
  return { open, withReader, withDoc };
}

/** Browser storage holding a reading-data store with these settings (the `storage` option). */
export const storeWith = (settings) => ({ 'ombrel:store': JSON.stringify({ settings, migrated: true }) });

/** Storage with the two-page view on. */
export const SPREAD_ON = storeWith({ spread: true });

/** The toast's text while it shows; null while it is faded out. */
export const toastText = (page) => page.$eval('#toast', (t) => (t.classList.contains('fade-out') ? null : t.textContent));

/** The reader module a test names `reader.<name>`: `reader.viewModes` is web/reader/view-modes.js. */
const moduleUrl = (name) => `./reader/${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}.js`;

/**
 * Runs `fn(reader, arg)` in the page. `reader.<name>` is the page's own
 * instance of the reader module of that name; only the modules that `fn`
 * names are imported.
 */
export function inReader(page, fn, arg) {
  const src = fn.toString();
  const names = [...new Set([...src.matchAll(/\breader\.(\w+)/g)].map((m) => m[1]))];
  const modules = names.map((name) => [name, moduleUrl(name)]);
  return page.evaluate(
    async ({ src, arg, modules }) => {
      const reader = {};
      for (const [name, url] of modules) reader[name] = await import(url);
      // eslint-disable-next-line no-new-func
      return new Function('reader', 'arg', `return (${src})(reader, arg);`)(reader, arg);
    },
    { src, arg, modules },
  );
}

/** The absolute path of a generated fixture. */
export const fixturePath = (name) => path.join(fixtures(), name);

/** The size in bytes of a generated fixture (the second half of its document id). */
export const fixtureSize = (name) => fs.statSync(fixturePath(name)).size;

/**
 * Opens a fixture through `openData`, as every way in ends, and resolves with
 * its result once the opening has finished. `as` names it differently.
 */
export function openFixture(page, name, as = name) {
  return inReader(page, async (reader, { url, name }) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    return reader.opening.openData(bytes, name, bytes.byteLength);
  }, { url: `fixtures/${name}`, name: as });
}

/**
 * Resolves once `fn(reader, arg)` in the page returns a truthy value, asking every
 * 25 ms of real time (the page's own timers may be on a paused clock).
 */
export async function waitUntil(page, fn, arg, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await inReader(page, fn, arg);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** Resolves once no turn is under way or waiting and none of a turn's layers is left in the page host. */
export const idle = (page) => waitUntil(page, (reader) => !reader.state.animating && reader.state.pendingTurn === 0
  && !reader.dom.pageHost.querySelector('.curl-layer, .turn-active'));

/** Presses the button `id` directly: the top bar slides away once a document is open. */
export const clickButton = (page, id) => page.$eval(`#${id}`, (b) => b.click());

/** Resolves once the render cache holds every key in `keys` (the background pre-render has got there). */
export function waitForCached(page, keys) {
  return waitUntil(page, (reader, keys) => keys.every((k) => reader.render.renderCache.has(k)), keys);
}

/** What the reader shows: page, indicator text, and the canvas in place with its sizes. */
export function viewState(page) {
  return inReader(page, (reader) => {
    const base = reader.dom.pageHost.querySelector('.page-layer.base');
    return {
      page: reader.state.currentPage,
      indicator: reader.dom.pageIndicator.textContent,
      css: base ? [parseInt(base.style.width, 10), parseInt(base.style.height, 10)] : null,
      backing: base ? [base.width, base.height] : null,
      layers: reader.dom.pageHost.querySelectorAll('canvas').length,
    };
  });
}
