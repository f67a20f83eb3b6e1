// The real host under Xvfb: its window, its start and its end.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import {
  VELLEAF,
  closeWindow,
  findWindow,
  launch,
  pixel,
  runInPage,
  screenshot,
  startDesktop,
  tempUser,
  waitFor,
  windowSize,
  xdotool,
} from './helpers.mjs';

const run = promisify(execFile);

describe('main window', () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop({ wm: true });
  });
  after(() => desktop.stop());

  test('opens at 1100x800, cannot be shrunk below 480x360, and closing it exits 0', async () => {
    const user = tempUser();
    const host = launch(VELLEAF, [], { ...desktop.env, ...user.env });
    try {
      const id = await findWindow(desktop.env);
      await waitFor(async () => {
        const { width, height } = await windowSize(desktop.env, id);
        return width === 1100 && height === 800;
      }, { what: 'the window at 1100x800' });

      await xdotool(desktop.env, 'windowsize', '--sync', id, '200', '150').catch(() => {});
      await waitFor(async () => {
        const { width, height } = await windowSize(desktop.env, id);
        return width === 480 && height === 360;
      }, { what: 'the window held at 480x360' });

      await closeWindow(desktop.env, id);
      assert.equal(await host.exited, 0);
    } finally {
      await host.stop();
      user.remove();
    }
  });
});

test('without a display it says so in one line and exits 101', async () => {
  const user = tempUser();
  const host = launch(VELLEAF, [], { ...user.env, DISPLAY: '', WAYLAND_DISPLAY: '' }, { pty: false });
  try {
    assert.equal(await host.exited, 101);
    const lines = host.stderr.trim().split('\n');
    assert.equal(lines.length, 1);
    assert.match(lines[0], /^velleaf: cannot open a display/);
  } finally {
    user.remove();
  }
});

describe('start screen', () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop({ wm: false });
  });
  after(() => desktop.stop());

  test('shows the paper, the dark "Velleaf" title and real Chinese glyphs, not boxes', async () => {
    const user = tempUser();
    const shot = join(user.dir, 'start.png');
    try {
      // The page script only says where things are; what is checked is the screen shot.
      const { results, host } = await runInPage(`
        await document.fonts.ready;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const box = (r) => ({ x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) });
        const title = document.querySelector('#startScreen h1') ?? document.querySelector('#startScreen .start-title');
        report('title', box(title.getBoundingClientRect()));
        const sub = document.querySelector('#startScreen .start-sub').firstChild;
        const glyph = (i) => { const r = document.createRange(); r.setStart(sub, i); r.setEnd(sub, i + 1); return box(r.getBoundingClientRect()); };
        report('glyphs', [glyph(0), glyph(4)]);
      `, { env: { ...desktop.env, ...user.env }, keep: true });
      const id = await findWindow(desktop.env);
      const origin = await windowOrigin(desktop.env, id);
      await screenshot(desktop.env, shot);
      await host.stop();

      const at = (x, y) => pixel(shot, origin.x + x, origin.y + y);
      const [r, g, b] = await at(20, 400);
      assert.ok(r > 200 && g > 190 && b > 160 && r > b, `paper colour at the margin, got ${[r, g, b]}`);

      const t = results.title;
      const darkest = await darkestIn(shot, origin.x + t.x, origin.y + t.y, t.w, t.h);
      assert.ok(darkest < 110, `dark title ink, darkest ${darkest}`);

      // Missing glyphs would all be the same empty box; two different characters must differ.
      const [a, c] = results.glyphs;
      const cropA = await crop(shot, origin.x + a.x, origin.y + a.y, a.w, a.h);
      const cropC = await crop(shot, origin.x + c.x, origin.y + a.y, a.w, a.h);
      assert.ok(await inkedPixels(cropA) > 10, 'the first character is drawn');
      assert.ok(await differingPixels(cropA, cropC) > 10, 'two characters look different');
    } finally {
      user.remove();
    }
  });
});

async function windowOrigin(env, id) {
  const out = await xdotool(env, 'getwindowgeometry', '--shell', id);
  const get = (k) => Number(out.match(new RegExp(`^${k}=(-?\\d+)`, 'm'))[1]);
  return { x: get('X'), y: get('Y') };
}

async function magick(...args) {
  const { stdout } = await run('convert', args);
  return stdout.trim();
}

async function darkestIn(file, x, y, w, h) {
  const out = await magick(file, '-crop', `${w}x${h}+${x}+${y}`, '-colorspace', 'Gray', '-format', '%[fx:minima*255]', 'info:');
  return Number(out);
}

async function crop(file, x, y, w, h) {
  const out = `${file}-${x}-${y}.png`;
  await magick(file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', out);
  return out;
}

async function inkedPixels(file) {
  const out = await magick(file, '-colorspace', 'Gray', '-threshold', '70%', '-negate', '-format', '%[fx:mean*w*h]', 'info:');
  return Number(out);
}

async function differingPixels(a, b) {
  try {
    await run('compare', ['-metric', 'AE', '-fuzz', '20%', a, b, 'null:']);
    return 0;
  } catch (err) {
    return Number(String(err.stderr).trim());
  }
}
