// Reading in the real host: a document reopens where it was left, a later launch hands its
// PDF to the running window, and Chinese text without an embedded font is drawn with real
// glyphs (which needs the packed character maps).

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import {
  VELLEAF,
  dataFile,
  findWindow,
  grayPixels,
  launch,
  readJson,
  reportsOf,
  runInPage,
  screenshot,
  startDesktop,
  tempUser,
  waitFor,
  waitForJson,
  windowOrigin,
  xdotool,
} from './helpers.mjs';

const run = promisify(execFile);

let desktop;
before(async () => {
  // No window manager: the window sits at the screen's origin, undecorated.
  desktop = await startDesktop({ wm: false });
});
after(() => desktop.stop());

/** The key of a document's record in data.json: its file name and size, "name|size". */
const idOf = (file) => `${file.slice(file.lastIndexOf('/') + 1)}|${statSync(file).size}`;

/**
 * Page script of the test build: reports every text the document title takes, and once the
 * resume toast is fully shown, where it is and what the indicator says.
 */
const WATCH_TITLE_AND_TOAST = `
  const title = document.getElementById('docTitle');
  new MutationObserver(() => report('title', title.textContent))
    .observe(title, { childList: true, characterData: true, subtree: true });

  const toast = document.getElementById('toast');
  const shown = () => toast.textContent.startsWith('已回到上次阅读位置') && !toast.classList.contains('fade-out');
  await new Promise((resolve) => {
    const obs = new MutationObserver(() => shown() && (obs.disconnect(), resolve()));
    obs.observe(toast, { childList: true, characterData: true, subtree: true, attributes: true });
  });
  // The toast fades in: wait until it is fully opaque before the screen shot.
  while (getComputedStyle(toast).opacity !== '1') await new Promise((r) => requestAnimationFrame(r));
  const r = toast.getBoundingClientRect();
  report('toast', {
    text: toast.textContent,
    x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height),
    indicator: document.getElementById('pageIndicator').textContent,
    innerWidth,
  });
`;

describe('a reader used before', () => {
  let user;
  let fixtures;
  let host;
  let firstTs;

  before(async () => {
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
    const pdf = join(fixtures, 'pages10.pdf');
    const id = idOf(pdf);

    // A first reading of the document leaves its record; the reader then got to page 5.
    const first = launch(VELLEAF, [pdf], { ...desktop.env, ...user.env });
    try {
      await waitForJson(dataFile(user), (d) => d.progress?.[id]?.page === 1, { timeout: 60000, what: 'the first record' });
    } finally {
      await first.stop();
    }
    const data = readJson(dataFile(user));
    data.progress[id].page = 5;
    firstTs = data.progress[id].ts;
    writeFileSync(dataFile(user), JSON.stringify(data));

    ({ host } = await runInPage(WATCH_TITLE_AND_TOAST, {
      args: [pdf],
      env: { ...desktop.env, ...user.env },
      keep: true,
      until: 'toast',
      timeout: 60000,
    }));
  });

  after(async () => {
    await host?.stop();
    user?.remove();
  });

  test('a relaunch opens the document at its stored page and shows the resume toast', async () => {
    const shot = join(user.dir, 'resume.png');
    const toast = reportsOf(host.lines).toast;
    assert.equal(toast.text, '已回到上次阅读位置：第 5 页');
    assert.equal(toast.indicator, '5 / 10');

    // A dark pill near the top centre, with light lettering on it.
    assert.ok(toast.y < 120, `toast near the top, at y=${toast.y}`);
    assert.ok(Math.abs(toast.x + toast.w / 2 - toast.innerWidth / 2) <= 2, 'toast centred');
    const origin = await windowOrigin(desktop.env, await findWindow(desktop.env));
    // Inset past the rounded corners.
    const inset = 8;
    const pill = { x: origin.x + toast.x + inset, y: origin.y + toast.y + 2, w: toast.w - 2 * inset, h: toast.h - 4 };
    // The toast slides in, and a software-rendered screen shows it a little after the page
    // has put it in place: look until it has arrived (or give the last look to the checks).
    let data;
    await waitFor(async () => {
      await screenshot(desktop.env, shot);
      ({ data } = await grayPixels(shot, pill));
      return data.filter((v) => v < 110).length / data.length > 0.6;
    }, { timeout: 2000, every: 200, what: 'the toast on screen' }).catch(() => {});
    const share = (test) => data.filter(test).length / data.length;
    assert.ok(share((v) => v < 110) > 0.6, `mostly dark: ${share((v) => v < 110).toFixed(2)}`);
    assert.ok(share((v) => v > 170) > 0.02, `light text on it: ${share((v) => v > 170).toFixed(3)}`);

    // The opening stores the reading position again: still page 5, at a later time.
    const id = idOf(join(fixtures, 'pages10.pdf'));
    const stored = await waitForJson(dataFile(user), (d) => d.progress?.[id]?.ts > firstTs,
      { what: 'the record written again' });
    assert.equal(stored.progress[id].page, 5);
  });

  test('a second launch with another PDF opens it in the same window and exits 0 without a window', async () => {
    const first = join(fixtures, 'pages10.pdf');
    const second = join(fixtures, 'two.pdf');
    const windowBefore = await findWindow(desktop.env);

    const later = launch(VELLEAF, [second], { ...desktop.env, ...user.env }, { pty: false });
    // Any window the later process maps would carry its process id.
    const ownWindows = new Set();
    let ended = false;
    const code = later.exited.finally(() => (ended = true));
    while (!ended) {
      const ids = await xdotool(desktop.env, 'search', '--pid', String(later.child.pid)).catch(() => '');
      for (const id of ids.split('\n').filter(Boolean)) ownWindows.add(id);
    }
    assert.equal(await code, 0);
    assert.deepEqual([...ownWindows], [], 'the later process showed no window');

    await waitFor(() => reportsOf(host.lines).title === 'two.pdf', { what: 'the title two.pdf' });
    const data = await waitForJson(dataFile(user), (d) => d.recents?.[0]?.path === second,
      { what: 'two.pdf at the head of the recent list' });
    assert.deepEqual(data.recents.map((e) => e.path), [second, first]);
    assert.equal(data.progress[idOf(second)].page, 1);

    const visible = await xdotool(desktop.env, 'search', '--onlyvisible', '--name', 'Velleaf$');
    assert.deepEqual(visible.split('\n'), [windowBefore], 'still the one window');
  });
});

// ---- Chinese text ----
//
// cjk.pdf draws two lines of 64 pt characters in STSong-Light, not embedded, through the
// predefined CMap UniGB-UCS2-H: 5 characters on the baseline at 600 pt and 6 on the one at
// 480 pt, starting at x = 60 pt, on a 600 x 800 pt page; the font's ascent is 0.88 em.
// Each character's em square is compared, as an ink mask, with the same square of a rendering
// by mutool (which finds the characters by its own means) at the same pixel size.
//
// What failing character maps look like in PDF.js: the font cannot be loaded and the text
// is left out (a blank page), or drawn as empty "not defined" boxes, or as other characters
// when codes are mapped wrongly. A blank page has no ink to match; the measure below is also
// applied to boxes around each character and to each character's neighbour, and must reject
// both, so a pass means these are the right glyphs, whatever the face.

const CJK = { page: [600, 800], em: 64, left: 60, ascent: 0.88, lines: [[600, 5], [480, 6]] };

function cjkCells(scale) {
  const cells = [];
  for (const [baseline, count] of CJK.lines) {
    for (let i = 0; i < count; i++) {
      cells.push({
        x: Math.floor((CJK.left + CJK.em * i) * scale),
        y: Math.floor((CJK.page[1] - baseline - CJK.ascent * CJK.em) * scale),
        w: Math.ceil(CJK.em * scale),
        h: Math.ceil(CJK.em * scale),
      });
    }
  }
  return cells;
}

/** Ink: darker than mid grey. */
const inkMask = ({ data, w, h }) => ({ m: data.map((v) => (v < 128 ? 1 : 0)), w, h });

/** The mask grown by `r` pixels each way, so strokes a pixel apart still meet. */
function grow({ m, w, h }, r = 1) {
  const out = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (!m[y * w + x]) continue;
      for (let dy = -r; dy <= r; dy++) {
        for (let dx = -r; dx <= r; dx++) {
          const X = x + dx;
          const Y = y + dy;
          if (X >= 0 && Y >= 0 && X < w && Y < h) out[Y * w + X] = 1;
        }
      }
    }
  }
  return { m: out, w, h };
}

/** The share of `a`'s ink inside box `ca` that falls on `b` inside box `cb` (same size). */
function covered(a, ca, b, cb) {
  let ink = 0;
  let hit = 0;
  for (let y = 0; y < ca.h; y++) {
    for (let x = 0; x < ca.w; x++) {
      const ax = ca.x + x;
      const ay = ca.y + y;
      if (ax >= a.w || ay >= a.h || !a.m[ay * a.w + ax]) continue;
      ink += 1;
      const bx = cb.x + x;
      const by = cb.y + y;
      if (bx >= 0 && by >= 0 && bx < b.w && by < b.h && b.m[by * b.w + bx]) hit += 1;
    }
  }
  return ink ? hit / ink : 0;
}

// Each mask is grown once, however many glyphs and offsets it is compared at.
const grownMasks = new WeakMap();
function grown(mask) {
  if (!grownMasks.has(mask)) grownMasks.set(mask, grow(mask));
  return grownMasks.get(mask);
}

/** How well glyph `ca` of `a` matches glyph `cb` of `b`: both ways, the worse one (0..1). */
function likeness(a, ca, b, cb) {
  return Math.min(covered(a, ca, grown(b), cb), covered(b, cb, grown(a), ca));
}

/** Each character of the reference replaced by the outline of its ink's bounding box: a "not defined" box. */
function boxesOf(ref, cells) {
  const out = new Uint8Array(ref.w * ref.h);
  for (const c of cells) {
    let [x0, y0, x1, y1] = [Infinity, Infinity, -1, -1];
    for (let y = c.y; y < c.y + c.h; y++) {
      for (let x = c.x; x < c.x + c.w; x++) {
        if (!ref.m[y * ref.w + x]) continue;
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
    }
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) {
        if (x - x0 < 2 || x1 - x < 2 || y - y0 < 2 || y1 - y < 2) out[y * ref.w + x] = 1;
      }
    }
  }
  return { m: out, w: ref.w, h: ref.h };
}

/** Moves `cells` by (dx, dy). */
const shifted = (cells, dx, dy) => cells.map((c) => ({ ...c, x: c.x + dx, y: c.y + dy }));

// Same glyphs in another CJK face still score about 0.75 and more (measured against a sans
// rendering); boxes score under 0.3 and neighbouring characters about 0.5.
const LIKENESS_BOUND = 0.7;

describe('Chinese text', () => {
  test('a CID font found through the packed character maps is drawn as real glyphs', async () => {
    const user = tempUser();
    try {
      const pdf = join(makeFixtures(join(user.dir, 'fixtures')), 'cjk.pdf');
      const { results, host } = await runInPage(`
        // The start screen fades out over the first view: look once it has gone.
        const start = document.getElementById('startScreen');
        let layer;
        while (!(layer = document.querySelector('#pageHost canvas.page-layer.base'))
          || getComputedStyle(start).opacity !== '0') await new Promise((r) => setTimeout(r, 50));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const b = layer.getBoundingClientRect();
        report('page', { x: b.left, y: b.top, w: b.width, h: b.height, cw: layer.width, ch: layer.height });
      `, { args: [pdf], env: { ...desktop.env, ...user.env }, keep: true, timeout: 60000 });
      const page = results.page;
      assert.equal(page.cw, page.w, 'one device pixel per CSS pixel under Xvfb');
      const refFile = join(user.dir, 'cjk-mutool.png');
      await run('mutool', ['draw', '-q', '-o', refFile, '-w', String(page.cw), '-h', String(page.ch), pdf, '1']);
      const ref = inkMask(await grayPixels(refFile));
      assert.deepEqual([ref.w, ref.h], [page.w, page.h]);
      const cells = cjkCells(page.cw / CJK.page[0]);

      // The canvas may sit a pixel off the reference; take the best of small offsets.
      const bestMatch = (shown) => {
        let best = { score: -1 };
        for (let dy = -2; dy <= 2; dy++) {
          for (let dx = -2; dx <= 2; dx++) {
            const mine = shifted(cells, dx, dy);
            const scores = cells.map((c, i) => likeness(shown, mine[i], ref, c));
            const score = Math.min(...scores);
            if (score > best.score) best = { score, scores, mine, shown };
          }
        }
        return best;
      };
      // A software-rendered screen can show the page's last frame a little after the page
      // has drawn it: look until the glyphs have arrived (or give the last look to the checks).
      const shot = join(user.dir, 'cjk.png');
      const origin = await windowOrigin(desktop.env, await findWindow(desktop.env));
      let best;
      await waitFor(async () => {
        await screenshot(desktop.env, shot);
        best = bestMatch(inkMask(await grayPixels(shot, {
          x: origin.x + Math.round(page.x), y: origin.y + Math.round(page.y), w: page.w, h: page.h,
        })));
        return best.score >= LIKENESS_BOUND;
      }, { timeout: 3000, every: 300, what: 'the glyphs on screen' }).catch(() => {});
      await host.stop();
      const { shown } = best;
      const fmt = (xs) => xs.map((s) => s.toFixed(2)).join(' ');
      assert.ok(best.score >= LIKENESS_BOUND, `every character like mutool's: ${fmt(best.scores)}`);

      // The measure tells glyphs from what missing character maps give.
      const boxes = boxesOf(ref, cells);
      const boxScores = cells.map((c) => likeness(boxes, c, ref, c));
      assert.ok(Math.max(...boxScores) < LIKENESS_BOUND, `boxes rejected: ${fmt(boxScores)}`);
      const wrong = cells.map((c, i) => likeness(shown, best.mine[i], ref, cells[(i + 1) % cells.length]));
      const meanWrong = wrong.reduce((a, b) => a + b, 0) / wrong.length;
      assert.ok(meanWrong < LIKENESS_BOUND, `other characters rejected: ${fmt(wrong)}`);
    } finally {
      user.remove();
    }
  });
});
