// Shared helpers for the end-to-end tests of the real host. Each test file gets its own X
// server (Xvfb, with a window manager when asked, since size hints and fullscreen need one)
// and its own session bus, and every launch gets temporary HOME/XDG folders, so nothing
// touches the real user's data and test files may run side by side.

import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';

const run = promisify(execFile);

export const ROOT = resolve(import.meta.dirname, '..', '..');
export const BUILD_DIR = resolve(ROOT, process.env.VELLEAF_BUILD_DIR ?? 'build');
export const VELLEAF = join(BUILD_DIR, 'velleaf');
export const TESTHOST = join(BUILD_DIR, 'velleaf-testhost');

// WebKitGTK under Xvfb: software GL, no accessibility bus, and no shader cache, whose
// writers can outlive the reader for a while and race the removal of its temporary folders.
export const GRAPHICS_ENV = { LIBGL_ALWAYS_SOFTWARE: '1', NO_AT_BRIDGE: '1', MESA_SHADER_CACHE_DISABLE: 'true' };

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until `probe` returns a truthy value (awaited), polling every `every` ms. */
export async function waitFor(probe, { timeout = 15000, every = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

function readLine(stream) {
  return new Promise((resolveLine, reject) => {
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      const nl = text.indexOf('\n');
      if (nl >= 0) resolveLine(text.slice(0, nl).trim());
    });
    stream.on('end', () => reject(new Error('stream ended before a line')));
  });
}

/**
 * Starts Xvfb (screen 1280x1024 unless given), a private session bus and, with `wm`, openbox.
 * `xvfbArgs` go to Xvfb as well (for example the key repeat's -ardelay and -arinterval).
 * Returns { env, stop() } where env carries DISPLAY and DBUS_SESSION_BUS_ADDRESS.
 */
export async function startDesktop({ wm = true, screen = '1280x1024x24', xvfbArgs = [] } = {}) {
  const children = [];
  const stop = () => {
    for (const child of children.reverse()) child.kill('SIGTERM');
  };
  try {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', screen, '-nolisten', 'tcp', ...xvfbArgs], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    children.push(xvfb);
    const display = `:${await readLine(xvfb.stdout)}`;

    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    children.push(bus);
    const address = await readLine(bus.stdout);

    const env = { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: address };
    if (wm) await startWindowManager(env, children);
    return { env, stop };
  } catch (err) {
    // A desktop half started must not outlive the test: its children would keep the test
    // process alive until its time limit.
    stop();
    throw err;
  }
}

/**
 * Starts openbox and waits until it has taken the screen (the desktop number exists then).
 * On a loaded machine it has been seen not to get there at all; one that exited is started
 * again, and what it said goes into the failure.
 */
async function startWindowManager(env, children) {
  const home = mkdtempSync(join(tmpdir(), 'velleaf-wm-'));
  let said = '';
  let wm = null;
  const spawnWm = () => {
    wm = spawn('openbox', ['--sm-disable'], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, ...env, HOME: home },
    });
    wm.stderr.on('data', (chunk) => (said = (said + chunk).slice(-2000)));
    children.push(wm);
  };
  spawnWm();
  let starts = 1;
  await waitFor(async () => {
    if (await xdotool(env, 'get_desktop').then(() => true, () => false)) return true;
    if (wm.exitCode !== null || wm.signalCode !== null) {
      if (starts >= 3) throw new Error(`openbox exited ${starts} times: ${said.trim()}`);
      starts += 1;
      spawnWm();
    }
    return false;
  }, { timeout: 60000, every: 200, what: 'openbox' }).catch((err) => {
    throw new Error(`${err.message} (openbox said: ${said.trim() || 'nothing'})`);
  });
}

/** Temporary HOME and XDG folders (and APPDATA unless `appdata: false`). */
export function tempUser({ appdata = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velleaf-user-'));
  const env = {
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_CONFIG_HOME: join(dir, 'config'),
  };
  if (appdata) env.APPDATA = join(dir, 'appdata');
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true });
  // Retried with growing pauses (about 11 s in all): the web view's helper processes, which
  // outlive their host for a moment, may still be closing their caches there.
  return { dir, env, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) };
}

const shellQuote = (arg) => `'${String(arg).replaceAll("'", "'\\''")}'`;

/**
 * Starts the host. Returns { child, lines, stderr, waitForLine(re), exited }, where `lines`
 * gathers standard output (the page's console goes there) and `exited` resolves with the
 * exit code.
 *
 * WebKit's web process writes the console through a block-buffered stdout, so by default
 * the host runs on a terminal (`script`), which makes it line-buffered; its stderr then
 * arrives in `lines` too. Pass { pty: false } to keep stdout and stderr apart.
 */
export function launch(bin, args, env, { cwd = ROOT, pty = true } = {}) {
  const base = { ...process.env };
  delete base.APPDATA;
  const [file, argv] = pty
    ? ['script', ['-qfec', [bin, ...args].map(shellQuote).join(' '), '/dev/null']]
    : [bin, args];
  const child = spawn(file, argv, {
    cwd,
    env: { ...base, ...GRAPHICS_ENV, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  let stderr = '';
  let partial = '';
  child.stdout.on('data', (chunk) => {
    partial += chunk;
    const parts = partial.split(/\r?\n/);
    partial = parts.pop();
    lines.push(...parts);
  });
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((r) => child.on('exit', (code, signal) => r(code ?? signal)));
  return {
    child,
    lines,
    get stderr() {
      return stderr;
    },
    exited,
    waitForLine: (re, timeout = 20000) =>
      waitFor(() => lines.find((l) => re.test(l)), { timeout, what: String(re) }),
    /** Ends the host (and the terminal around it) and waits for it. */
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      // The host saves before it ends, within a second; one that hangs is killed.
      const ended = await Promise.race([exited.then(() => true), sleep(15000).then(() => false)]);
      if (!ended) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}

/** The reading-data file of a temporary user (APPDATA set). */
export const dataFile = (user) => join(user.env.APPDATA, 'Ombrel', 'data.json');

/** A JSON file's content, or null while it is missing or half written. */
export function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

/** Waits until the JSON in `file` satisfies `probe(data)` and resolves with the data. */
export function waitForJson(file, probe, { timeout = 20000, what = `${file} to change` } = {}) {
  return waitFor(() => {
    const data = readJson(file);
    return data && probe(data) ? data : null;
  }, { timeout, what });
}

/** Runs xdotool on the test's display and returns its trimmed output. */
export async function xdotool(env, ...args) {
  // Bounded: a call that waits on the window manager must fail a test, not hang it.
  const { stdout } = await run('xdotool', args, { env: { ...process.env, ...env }, timeout: 30000 });
  return stdout.trim();
}

/**
 * Activates window `id` and waits until it is the active one. Asked again while it is not:
 * `windowactivate --sync` can wait for ever when the window manager lets the request pass.
 */
export async function activateWindow(env, id, timeout = 20000) {
  await waitFor(async () => {
    await xdotool(env, 'windowactivate', id).catch(() => {});
    return (await xdotool(env, 'getactivewindow').catch(() => '')) === String(id);
  }, { timeout, every: 250, what: `window ${id} to be active` });
}

/**
 * The X window id of the visible reader window (one host runs per display): its title is
 * "Velleaf", or "<book> — Velleaf" while a book is open.
 */
export async function findWindow(env, timeout = 20000) {
  return waitFor(
    async () => {
      try {
        const ids = (await xdotool(env, 'search', '--onlyvisible', '--name', 'Velleaf$'))
          .split('\n')
          .filter(Boolean);
        return ids[0];
      } catch {
        return undefined;
      }
    },
    { timeout, what: 'the Velleaf window' },
  );
}

/** The inner size of an X window: { width, height }. */
export async function windowSize(env, id) {
  const out = await xdotool(env, 'getwindowgeometry', '--shell', id);
  const get = (k) => Number(out.match(new RegExp(`^${k}=(\\d+)`, 'm'))[1]);
  return { width: get('WIDTH'), height: get('HEIGHT') };
}

/** Where an X window's inside lies on the screen: { x, y }. */
export async function windowOrigin(env, id) {
  const out = await xdotool(env, 'getwindowgeometry', '--shell', id);
  const get = (k) => Number(out.match(new RegExp(`^${k}=(-?\\d+)`, 'm'))[1]);
  return { x: get('X'), y: get('Y') };
}

/**
 * Starts the tests' drag source, a small GTK window that offers `paths` as a file drag the
 * way a file manager does, and sets it and the window `targetId` apart on the screen.
 * Resolves with { id, kill() }.
 */
export async function startDragSource(env, paths, targetId) {
  const child = spawn(join(BUILD_DIR, 'tests', 'velleaf-drag-source'), paths, {
    env: { ...process.env, ...env },
    stdio: 'ignore',
  });
  try {
    const id = await waitFor(() =>
      xdotool(env, 'search', '--onlyvisible', '--name', '^velleaf-drag-source$').catch(() => ''),
    { what: 'the drag source window' });
    await xdotool(env, 'windowmove', '--sync', id, '1300', '100');
    await xdotool(env, 'windowmove', '--sync', targetId, '50', '50');
    await sleep(300);
    return { id, kill: () => child.kill() };
  } catch (err) {
    child.kill();
    throw err;
  }
}

/**
 * Presses the mouse on the middle of window `fromId` and moves it onto the middle of `toId`,
 * leaving the button down. Resolves with the two points.
 */
export async function dragOnto(env, fromId, toId) {
  const middle = async (id) => {
    const [{ x, y }, { width, height }] = [await windowOrigin(env, id), await windowSize(env, id)];
    return { x: Math.round(x + width / 2), y: Math.round(y + height / 2) };
  };
  const from = await middle(fromId);
  const to = await middle(toId);
  await xdotool(env, 'mousemove', '--sync', String(from.x), String(from.y));
  await xdotool(env, 'mousedown', '1');
  // The drag starts only after the pointer has moved some way with the button held, and the
  // target hears of it only on motion over it: move in small steps, at a hand's pace.
  for (let i = 1; i <= 20; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / 20);
    const y = Math.round(from.y + ((to.y - from.y) * i) / 20);
    await xdotool(env, 'mousemove', String(x), String(y));
    await sleep(40);
  }
  return { from, to };
}

/** Screen shot of the whole display, or of the inside of the X window `id`, as a PNG file. */
export async function screenshot(env, file, id = 'root') {
  await run('import', ['-window', String(id), file], { env: { ...process.env, ...env } });
  return file;
}

/** The colour of one pixel of a PNG, as "r,g,b" (0-255). */
export async function pixel(file, x, y) {
  const { stdout } = await run('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
  const m = stdout.match(/\((\d+),(\d+),(\d+)/);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

/**
 * The grey levels (0 black - 255 white) of an image, or of the part `crop` = { x, y, w, h }
 * of it, as { data: Uint8Array, w, h }, one byte per pixel, rows top to bottom.
 */
export async function grayPixels(file, crop) {
  // The crop must lie inside the image: its size is taken as the result's.
  const args = [file];
  if (crop) args.push('-crop', `${crop.w}x${crop.h}+${crop.x}+${crop.y}`, '+repage');
  const [w, h] = crop
    ? [crop.w, crop.h]
    : (await run('identify', ['-format', '%w %h', file])).stdout.trim().split(' ').map(Number);
  const { stdout } = await run('convert', [...args, '-colorspace', 'Gray', '-depth', '8', 'gray:-'],
    { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 });
  return { data: new Uint8Array(stdout), w, h };
}

/** Closes the window as a person would: focus it and press Alt+F4 (the window manager's close). */
export async function closeWindow(env, id) {
  await activateWindow(env, id);
  await xdotool(env, 'key', '--clearmodifiers', 'alt+F4');
}

/**
 * Runs `body` (the inside of an async function with `report(key, value)` and `host` =
 * window.velleafHost in scope) in the page of the test build, and resolves with the reported
 * values once the body has reported `until` (default: finished). Returns { results, host }
 * where host is the launch, still running with `keep`.
 */
export async function runInPage(body, { args = [], env = {}, cwd, timeout = 30000, keep = false, until = 'done' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velleaf-script-'));
  const script = join(dir, 'test.js');
  writeFileSync(script, `(async () => {
    const report = (key, value) => console.log('VELLEAF-TEST ' + JSON.stringify([key, value === undefined ? null : value]));
    const host = window.velleafHost;
    try {
      ${body}
    } catch (err) {
      report('error', String(err && err.stack || err));
    }
    report('done', true);
  })();`);
  const launched = launch(TESTHOST, args, { ...env, VELLEAF_TEST_SCRIPT: script }, { cwd });
  try {
    await launched.waitForLine(new RegExp(`VELLEAF-TEST \\["${until}"`), timeout);
  } catch (err) {
    await launched.stop(); // a host kept for the caller is of no use when the script failed
    throw err;
  } finally {
    if (!keep) await launched.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  const results = reportsOf(launched.lines);
  if (results.error) {
    await launched.stop();
    throw new Error(`page script failed: ${results.error}`);
  }
  return { results, host: launched };
}

/** The values a page script has reported so far, by key. */
export function reportsOf(lines) {
  const results = {};
  for (const line of lines) {
    const at = line.indexOf('VELLEAF-TEST ');
    if (at >= 0) {
      const [key, value] = JSON.parse(line.slice(at + 'VELLEAF-TEST '.length));
      results[key] = value;
    }
  }
  return results;
}

/**
 * For a describe block whose tests go on from one another in one reader, as a person reads:
 * before them, a desktop with a window manager (`screen` as startDesktop takes it), a
 * temporary user with the fixtures in its folder, and the test build on the fixture `book`
 * with the page script `watch` kept running (runInPage, until it has reported `until`; `env`
 * added to its environment); once
 * the view that script reports satisfies `ready`, the reader's window is made the active one.
 * After them, all of it is ended. Returns the session, whose fields are set by its `before`:
 *   desktop, user, fixtures, host, win   what was started
 *   env()                                the display's and the user's environment
 *   press(...keys)                       keys pressed on the active window, as a keyboard would
 *   view()                               the view the page script last reported ('view')
 *   viewWhere(probe, what, timeout)      resolves with the view once `probe(view)` holds
 */
export function watchedBook(book, watch, { screen, until = 'done', ready, env = {} } = {}) {
  const session = {
    env: () => ({ ...session.desktop.env, ...session.user.env }),
    press: (...keys) => xdotool(session.desktop.env, 'key', ...keys),
    view: () => reportsOf(session.host.lines).view,
    viewWhere: (probe, what, timeout = 20000) => waitFor(() => {
      const view = session.view();
      return view && probe(view) && view;
    }, { timeout, what }).catch((err) => {
      throw new Error(`${err.message}; the view was ${JSON.stringify(session.view())}`);
    }),
  };
  before(async () => {
    session.desktop = await startDesktop({ wm: true, screen });
    session.user = tempUser();
    session.fixtures = makeFixtures(join(session.user.dir, 'fixtures'));
    ({ host: session.host } = await runInPage(watch, {
      args: [join(session.fixtures, book)], env: { ...session.env(), ...env }, keep: true, timeout: 60000, until,
    }));
    await session.viewWhere(ready, `the first view of ${book}`, 60000);
    session.win = await findWindow(session.desktop.env);
    await activateWindow(session.desktop.env, session.win);
  });
  after(async () => {
    await session.host?.stop();
    session.user?.remove();
    session.desktop?.stop();
  });
  return session;
}

/** A minimal valid one-page PDF (text "Velleaf"), as bytes. */
export function tinyPdf(label = 'Velleaf') {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 24 Tf 40 90 Td (${label}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) pdf += `${String(o).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}
