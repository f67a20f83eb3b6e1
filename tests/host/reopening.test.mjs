// Reopening a book: the host keeps a picture of the view the reader left, paints it the
// moment the window appears on a launch that will show that very view, holds the keys
// pressed before the page is live and hands them over, and shows nothing early when
// anything that decides the view has changed.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FIXTURES } from '../fixtures/make-fixtures.mjs';
import {
  TESTHOST,
  VELLEAF,
  activateWindow,
  dataFile,
  findWindow,
  grayPixels,
  launch,
  readJson,
  runInPage,
  screenshot,
  sleep,
  startDesktop,
  tempUser,
  waitFor,
  waitForJson,
  xdotool,
} from './helpers.mjs';

let desktop;
let shots;
before(async () => {
  desktop = await startDesktop({ wm: true });
  shots = join(tmpdir(), `velleaf-reopening-${process.pid}`);
  mkdirSync(shots, { recursive: true });
});
after(() => {
  desktop.stop();
  rmSync(shots, { recursive: true, force: true });
});

const BOOK = FIXTURES['pages10.pdf']();
const ID = `book.pdf|${BOOK.length}`;
const viewsDir = (user) => join(user.env.XDG_CACHE_HOME, 'velleaf', 'views');
const keptFiles = (user) => {
  try {
    return readdirSync(viewsDir(user)).filter((f) => !f.startsWith('.')).sort();
  } catch {
    return [];
  }
};

/** The page of the kept view's record, or null while there is none (or it is half written). */
function keptPage(user) {
  const json = keptFiles(user).find((f) => f.endsWith('.json'));
  const kept = json && readJson(join(viewsDir(user), json));
  return kept?.fields?.find(([p]) => p.endsWith('/page'))?.[1] ?? null;
}

// How long after its launch the page is first kept from starting, as a slow machine would:
// whatever the window shows meanwhile is the host's own. Shots count only if taken before it
// ends; a loaded machine that takes longer to show the window is given twice as long again.
const HOLD_MS = 10000;
const HOLD_TRIES = 3;
const EARLY_SHOTS = 8;

/** Reads book.pdf to page 2 in the product, waits until its view is kept, and closes. */
async function readToPageTwo() {
  const user = tempUser();
  const pdf = join(user.dir, 'book.pdf');
  writeFileSync(pdf, BOOK);
  const env = { ...desktop.env, ...user.env };
  const host = launch(VELLEAF, [pdf], env, { pty: false });
  try {
    await waitForJson(dataFile(user), (d) => d.progress?.[ID]?.page === 1, { timeout: 120000, what: 'page 1 stored' });
    const win = await findWindow(desktop.env);
    await activateWindow(desktop.env, win);
    await xdotool(desktop.env, 'key', 'Right');
    await waitForJson(dataFile(user), (d) => d.progress?.[ID]?.page === 2, { what: 'page 2 stored' });
    // Page 1 may have been kept already, while it rested before the key.
    await waitFor(() => keptFiles(user).length === 2 && keptPage(user) === 2, { timeout: 30000, what: 'the view of page 2 to be kept' });
  } finally {
    await host.stop();
  }
  return { user, pdf, env };
}

/** The mean grey difference (0-255) between two equally sized grey images. */
function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.data.length; i++) sum += Math.abs(a.data[i] - b.data[i]);
  return sum / a.data.length;
}

/**
 * Launches the test host on the book with a page that starts late, and takes shots of the
 * window's inside for a while (as grey images), keeping those finished while only the host
 * can have drawn it.
 */
async function earlyShots(book, name, env = {}) {
  const dir = join(shots, name);
  mkdirSync(dir, { recursive: true });
  const script = join(dir, 'slow.js');
  for (let hold = HOLD_MS, tries = 1; ; hold *= 2, tries++) {
    // Both clocks are the system's: the test knows to the millisecond when the page may start.
    const holdUntil = Date.now() + hold;
    writeFileSync(script, `while (Date.now() < ${holdUntil}) {}`);
    const host = launch(TESTHOST, [book.pdf], { ...book.env, VELLEAF_TEST_SCRIPT: script, ...env }, { pty: false });
    const win = await findWindow(desktop.env, hold + 20000);
    const views = [];
    for (let i = 0; i < EARLY_SHOTS && Date.now() < holdUntil; i++) {
      const shot = await screenshot(desktop.env, join(dir, `early-${i}.png`), win);
      if (Date.now() >= holdUntil) break;
      views.push(await grayPixels(shot));
      await sleep(250);
    }
    if (views.length > 0) return { host, win, views, width: views[0].w };
    await host.stop();
    assert.ok(tries < HOLD_TRIES, `no shot of the window within ${hold} ms of the launch`);
  }
}

describe('a reopened book', () => {
  let book;
  before(async () => {
    book = await readToPageTwo();
  });
  after(() => book.user.remove());

  test('its view is kept in a folder of the user alone, as a picture the size of the view', () => {
    const [json, png] = keptFiles(book.user);
    assert.match(png, /^[0-9a-f]{16}\.png$/);
    assert.equal(statSync(viewsDir(book.user)).mode & 0o777, 0o700);
    const kept = JSON.parse(readFileSync(join(viewsDir(book.user), json), 'utf8'));
    assert.equal(kept.path, book.pdf);
    assert.deepEqual(kept.fields.find(([p]) => p.endsWith('/page')), [`/progress/${ID}/page`, 2]);
  });

  test('shows the kept view at once, and keys pressed before the page is live still act', async () => {
    const keptPicture = join(viewsDir(book.user), keptFiles(book.user)[1]);
    const kept = await grayPixels(keptPicture);
    const early = await earlyShots(book, 'match');
    try {
      // Pressed while the page is still busy starting: held by the host until it is live.
      await activateWindow(desktop.env, early.win);
      await xdotool(desktop.env, 'key', 'Right', 'Right');
      assert.equal(kept.w, early.width);
      assert.ok(early.views.some((view) => meanDifference(view, kept) < 4), 'the early window shows the kept view');
      const data = await waitForJson(dataFile(book.user), (d) => d.progress?.[ID]?.page === 4, {
        timeout: 40000, what: 'both held keys to turn a page',
      });
      assert.equal(data.progress[ID].page, 4);
    } finally {
      await early.host.stop();
    }
  });
});

describe('nothing is shown early when the view would differ', () => {
  const CHANGES = [
    ['the stored page changed', (book) => {
      const data = readJson(dataFile(book.user));
      data.progress[ID].page = 5;
      writeFileSync(dataFile(book.user), JSON.stringify(data));
    }],
    ['the file changed', (book) => utimesSync(book.pdf, new Date(), new Date(Date.now() + 60000))],
  ];
  for (const [name, change] of CHANGES) {
    test(name, async () => {
      const book = await readToPageTwo();
      try {
        const kept = await grayPixels(join(viewsDir(book.user), keptFiles(book.user)[1]));
        change(book);
        // A book without its kept view has its first view drawn afresh, which may well look the
        // same; only the kept picture is looked for here.
        const early = await earlyShots(book, name.replace(/\W+/g, '-'), { VELLEAF_TEST_RENDERER: '/bin/false' });
        await early.host.stop();
        assert.ok(early.views.every((view) => meanDifference(view, kept) > 4), 'the early window shows no kept view');
      } finally {
        book.user.remove();
      }
    });
  }
});

test('a book taken off the recent list leaves no kept view behind', async () => {
  const book = await readToPageTwo();
  try {
    assert.equal(keptFiles(book.user).length, 2);
    await runInPage(`
      const { removeRecent } = await import('velleaf://app/reader/opening.js');
      const { store } = await import('velleaf://app/reader/store.js');
      while (!store._loaded) await new Promise((r) => setTimeout(r, 50));
      removeRecent(${JSON.stringify(book.pdf)});
      await store.flush();
    `, { env: { ...desktop.env, ...book.user.env } });
    assert.deepEqual(keptFiles(book.user), []);
  } finally {
    book.user.remove();
  }
});
