// A book opened for the first time: the host has a separate renderer draw its page and
// paints the page's first view natively before the page is live, at the very place the page
// then draws its own; a renderer that crashes or hangs shows nothing early, and the book
// opens as it always did.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FIXTURES } from '../fixtures/make-fixtures.mjs';
import { LINK_FIXTURES } from '../fixtures/links.mjs';
import {
  TESTHOST, activateWindow, dataFile, findWindow, grayPixels, launch, readJson, reportsOf, screenshot, startDesktop,
  tempUser, waitFor, waitForJson, xdotool,
} from './helpers.mjs';
import { crop, ncc, paperBox } from './picture-compare.mjs';

let desktop;
let shots;
before(async () => {
  desktop = await startDesktop({ wm: true });
  shots = join(tmpdir(), `velleaf-first-view-${process.pid}`);
  mkdirSync(shots, { recursive: true });
});
after(() => {
  desktop.stop();
  rmSync(shots, { recursive: true, force: true });
});

const BOOK = FIXTURES['pages10.pdf']();
const ID = `book.pdf|${BOOK.length}`;
// Keeps the page from starting for a while, as a slow machine would: whatever the window
// shows meanwhile is the host's own.
const SLOW_PAGE_MS = 10000;
const SLOW_PAGE = `const until = Date.now() + ${SLOW_PAGE_MS}; while (Date.now() < until) {}`;
// The frame every page of the book is drawn with is black; nothing else on the stage, the
// start screen or a blank web view is as dark along the lines looked at.
const FRAME_INK = 60;

/**
 * The page's box in a grey shot: the outermost frame pixels across the middle row and down
 * the column a quarter into the page (clear of the page indicator); null without a page.
 */
function pageBox({ data, w, h }) {
  const span = (get, n) => {
    let first = -1;
    let last = -1;
    for (let i = 0; i < n; i++) {
      if (get(i) < FRAME_INK) {
        if (first < 0) first = i;
        last = i;
      }
    }
    return first < 0 || last - first < 300 ? null : [first, last];
  };
  const across = span((x) => data[(h >> 1) * w + x], w);
  if (!across) return null;
  const column = across[0] + ((across[1] - across[0]) >> 2);
  const down = span((y) => data[y * w + column], h);
  return down && { left: across[0], right: across[1], top: down[0], bottom: down[1] };
}

/** Whether the page indicator's text is on show, low in the middle of the window (above the frame). */
function indicatorShown({ data, w, h }) {
  for (let y = h - 44; y < h - 30; y++) {
    for (let x = (w >> 1) - 50; x < (w >> 1) + 50; x++) if (data[y * w + x] < 170) return true;
  }
  return false;
}

/** A fresh user with book.pdf (`bytes`) and the page's own process held back for a while. */
function setUp(name, bytes = BOOK) {
  const user = tempUser();
  const pdf = join(user.dir, 'book.pdf');
  writeFileSync(pdf, bytes);
  const dir = join(shots, name);
  mkdirSync(dir, { recursive: true });
  const script = join(dir, 'slow.js');
  writeFileSync(script, SLOW_PAGE);
  // A busy machine may take the renderer longer than the product waits for it.
  const env = { ...desktop.env, ...user.env, VELLEAF_TEST_SCRIPT: script, VELLEAF_TEST_RENDER_LIMIT_MS: '8000' };
  return { user, pdf, dir, env };
}

/** Shots of the window while the page is still held back. */
async function earlyShots(book, win, count = 6) {
  const views = [];
  for (let i = 0; i < count; i++) {
    views.push(await grayPixels(await screenshot(desktop.env, join(book.dir, `early-${i}.png`), win)));
  }
  return views;
}

describe('a first opening', () => {
  test('shows the page drawn natively before the page is live, and hands over in place', async () => {
    const book = setUp('native');
    const host = launch(TESTHOST, [book.pdf], book.env, { pty: false });
    try {
      const win = await findWindow(desktop.env);
      // The page is busy for seconds yet: a page on show now is the host's picture.
      let early = null;
      await waitFor(async () => {
        const shot = await grayPixels(await screenshot(desktop.env, join(book.dir, 'early.png'), win));
        early = pageBox(shot);
        return early;
      }, { timeout: SLOW_PAGE_MS - 1000, every: 50, what: 'the native first view' });
      assert.equal(readJson(dataFile(book.user))?.progress?.[ID], undefined, 'the page had not opened the book yet');
      await waitForJson(dataFile(book.user), (d) => d.progress?.[ID]?.page === 1, { timeout: 60000, what: 'the page to open the book' });
      // The page indicator is the page's alone: once it shows, the picture has given way.
      let late = null;
      await waitFor(async () => {
        const shot = await grayPixels(await screenshot(desktop.env, join(book.dir, 'late.png'), win));
        late = pageBox(shot);
        return late && indicatorShown(shot);
      }, { timeout: 30000, every: 50, what: 'the page to have taken over' });
      for (const edge of ['left', 'right', 'top', 'bottom']) {
        assert.ok(Math.abs(early[edge] - late[edge]) <= 1, `${edge}: native ${early[edge]}, page ${late[edge]}`);
      }
    } finally {
      await host.stop();
      book.user.remove();
    }
  });
});

describe('the native picture of a page of running text', () => {
  // A page of text in Helvetica, which the book does not embed: both renderers draw it with
  // the system's stand-in, and a glyph a pixel off in either shows as the text trembling when
  // the picture gives way.
  test("looks as the page's own view of it does, glyph for glyph", async () => {
    const book = setUp('text', LINK_FIXTURES['book300.pdf']());
    const host = launch(TESTHOST, [book.pdf], book.env, { pty: false });
    try {
      const win = await findWindow(desktop.env);
      let early = null;
      let box = null;
      await waitFor(async () => {
        early = await grayPixels(await screenshot(desktop.env, join(book.dir, 'early.png'), win));
        box = paperBox(early);
        return box;
      }, { timeout: SLOW_PAGE_MS - 1000, every: 50, what: 'the native first view' });
      await waitFor(() => readJson(dataFile(book.user))?.recents?.length, { timeout: 60000, what: 'the page to open the book' });
      // The page's own view, once its indicator has faded from the page's foot and it stands still.
      let last = null;
      let late = null;
      await waitFor(async () => {
        const shot = await grayPixels(await screenshot(desktop.env, join(book.dir, 'late.png'), win));
        const now = crop(shot, box);
        const still = last && !indicatorShown(shot) && now.every((v, i) => v === last[i]);
        last = now;
        late = now;
        return still;
      }, { timeout: 30000, every: 500, what: "the page's own view to settle" });
      const r = ncc(crop(early, box), late);
      assert.ok(r >= 0.97, `the two views' normalised cross-correlation is ${r.toFixed(4)}`);
    } finally {
      await host.stop();
      book.user.remove();
    }
  });
});

describe('keys typed before the page is live', () => {
  // Once the page is live: what the search box holds, whenever it changes.
  const WATCH_FIND = `
    const report = (key, value) => console.log('VELLEAF-TEST ' + JSON.stringify([key, value]));
    let last = '';
    setInterval(() => {
      const box = document.getElementById('findBox');
      const find = {
        open: !box.classList.contains('closed'),
        query: document.getElementById('findInput').value,
        count: document.getElementById('findCount').textContent,
      };
      if (JSON.stringify(find) !== last) report('find', find);
      last = JSON.stringify(find);
    }, 50);
  `;

  test('a query typed after Ctrl+F while the picture stands in reaches the search box whole', async () => {
    const book = setUp('typed');
    const script = join(book.dir, 'slow-watch.js');
    writeFileSync(script, SLOW_PAGE + WATCH_FIND);
    const host = launch(TESTHOST, [book.pdf], { ...book.env, VELLEAF_TEST_SCRIPT: script });
    try {
      const win = await findWindow(desktop.env);
      await waitFor(async () => pageBox(await grayPixels(await screenshot(desktop.env, join(book.dir, 'early.png'), win))),
        { timeout: SLOW_PAGE_MS - 1000, every: 50, what: 'the native first view' });
      await activateWindow(desktop.env, win);
      await xdotool(desktop.env, 'key', 'ctrl+f');
      await xdotool(desktop.env, 'type', '--delay', '60', 'Page 3');
      assert.equal(reportsOf(host.lines).find, undefined, 'the page was still held back while the keys were typed');
      await waitFor(() => reportsOf(host.lines).find?.count === '1 / 1', { timeout: 60000, what: 'the search for the whole query' })
        .catch((err) => {
          throw new Error(`${err.message}; the box was ${JSON.stringify(reportsOf(host.lines).find)}`);
        });
      assert.deepEqual(reportsOf(host.lines).find, { open: true, query: 'Page 3', count: '1 / 1' });
    } finally {
      await host.stop();
      book.user.remove();
    }
  });
});

describe('a renderer that fails shows nothing early, and the book opens as before', () => {
  const RENDERERS = [
    ['crashes', (pidFile) => `#!/bin/sh\necho $$ > '${pidFile}'\nkill -SEGV $$\n`],
    ['hangs', (pidFile) => `#!/bin/sh\necho $$ > '${pidFile}'\nexec sleep 60\n`],
  ];
  for (const [name, source] of RENDERERS) {
    test(`a renderer that ${name}`, async () => {
      const book = setUp(name);
      const pidFile = join(book.dir, 'renderer.pid');
      const renderer = join(book.dir, 'renderer.sh');
      writeFileSync(renderer, source(pidFile), { mode: 0o755 });
      const host = launch(TESTHOST, [book.pdf], { ...book.env, VELLEAF_TEST_RENDERER: renderer }, { pty: false });
      try {
        const win = await findWindow(desktop.env);
        await waitFor(() => existsSync(pidFile), { what: 'the renderer to start' });
        const pid = Number(readFileSync(pidFile, 'utf8'));
        // A hanging renderer is ended by the host after its time limit, while the page is still held back.
        await waitFor(() => !existsSync(`/proc/${pid}`) || /\bZ\b/.test(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1] ?? ''),
          { timeout: SLOW_PAGE_MS - 1000, what: 'the renderer to have ended' });
        const early = await earlyShots(book, win, 3);
        assert.ok(early.every((shot) => pageBox(shot) === null), 'nothing of the book is shown early');
        await waitForJson(dataFile(book.user), (d) => d.progress?.[ID]?.page === 1, { timeout: 60000, what: 'the book to open' });
        await waitFor(async () => pageBox(await grayPixels(await screenshot(desktop.env, join(book.dir, 'late.png'), win))),
          { timeout: 30000, what: 'the page to show the book' });
      } finally {
        await host.stop();
        book.user.remove();
      }
    });
  }
});
