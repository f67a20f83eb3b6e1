// Books read from right to left: the direction kept with the book or asked for
// by the book itself, the mirrored arrow keys, click sides, spreads and turn
// animations, and what stays as it is (the wheel, the screenful keys).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  clickButton, fixtureSize, idle, inReader, openFixture, readerSession, toastText, viewState, waitUntil,
} from './helpers.mjs';

const { withReader } = readerSession();

/** Sends a keydown to the document, as input.test.mjs does. */
const press = (page, key) => page.evaluate((key) => {
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}, key);

/** The reading data a fake host starts with: one record per book, under the fixture's id. */
const dataWith = (records, settings = {}) => JSON.stringify({
  progress: Object.fromEntries(Object.entries(records).map(([name, rec]) => [`${name}|${fixtureSize(name)}`, rec])),
  recents: [],
  settings,
  migrated: true,
});

/** The open book's stored record, read back from what the fake host last wrote. */
const storedRecord = (page) => page.evaluate(async () => {
  const { store } = await import('./reader/store.js');
  const { docId } = await import('./reader/state.js');
  await store.flush();
  const writes = window.__fakeHost.writes;
  return JSON.parse(writes.at(-1).content).progress[docId];
});

const direction = (page) => inReader(page, (reader) => [reader.state.rightToLeft, reader.dom.$('btnDirection').textContent]);

describe('the reading direction of a book', () => {
  test("a book that asks for right to left starts so, until the reader's own choice, which is kept with it", async () => {
    await withReader({ host: {} }, async ({ page }) => {
      assert.equal(await openFixture(page, 'manga.pdf'), true);
      assert.deepEqual(await direction(page), [true, '从右到左']);
      // The book's wish is not the reader's choice: nothing is stored for it.
      assert.equal((await storedRecord(page)).direction, undefined);

      await press(page, 't');
      assert.deepEqual(await direction(page), [false, '从左到右']);
      assert.equal(await toastText(page), '已切换：从左到右');
      assert.equal((await storedRecord(page)).direction, 'ltr');

      // Opened again after a restart, the choice stands against the book's wish.
      await page.reload();
      assert.equal(await openFixture(page, 'manga.pdf'), true);
      assert.deepEqual(await direction(page), [false, '从左到右']);
    });
  });

  test('an old record reads as left to right and keeps every member when the direction joins it', async () => {
    const old = { page: 3, zoom: 1.25, ts: 1, bookmarks: [2, 3], extra: 'kept' };
    await withReader({ host: { data: dataWith({ 'pages10.pdf': old }) } }, async ({ page }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      assert.deepEqual(await direction(page), [false, '从左到右']);
      assert.equal((await viewState(page)).page, 3);
      await clickButton(page, 'btnDirection');
      assert.equal(await toastText(page), '已切换：从右到左（左侧为下一页）');
      const rec = await storedRecord(page);
      assert.deepEqual({ ...rec, ts: 1 }, { ...old, direction: 'rtl' });

      await page.reload();
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      assert.deepEqual(await direction(page), [true, '从右到左']);
    });
  });

  test('the key and the button need a book; a stored value of another kind is not a choice', async () => {
    const data = dataWith({ 'manga.pdf': { direction: 'RTL' }, 'pages10.pdf': { direction: true } });
    await withReader({ host: { data } }, async ({ page }) => {
      await press(page, 'T');
      assert.deepEqual([...await direction(page), await page.$eval('#btnDirection', (b) => b.disabled)], [false, '从左到右', true]);
      assert.equal(await openFixture(page, 'manga.pdf'), true);
      assert.equal((await direction(page))[0], true);
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      assert.equal((await direction(page))[0], false);
    });
  });
});

describe('keys, clicks and the wheel in a book read from right to left', () => {
  const KEYS = [
    // key, page after (from the page before)
    ['ArrowLeft', 6], ['ArrowLeft', 7], ['ArrowRight', 6], ['PageDown', 7], [' ', 8], ['PageUp', 7], ['ArrowDown', 8],
    ['ArrowUp', 7], ['End', 10], ['Home', 1],
  ];
  test('← goes on and → goes back; the screenful keys, Home and End are as ever', async () => {
    const data = dataWith({ 'pages10.pdf': { page: 5, direction: 'rtl' } });
    await withReader({ host: { data } }, async ({ page }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      for (const [key, to] of KEYS) {
        await press(page, key);
        await waitUntil(page, (reader, to) => reader.dom.pageIndicator.textContent === `${to} / 10`, to);
        await idle(page);
      }
    });
  });

  // Window 1200 x 500: the single page lies between x = 430 and 769.
  const CLICKS = [
    // spread, x, page after (from 6), of the view shown
    [false, 100, 7], [false, 1100, 5], [true, 100, 8], [true, 1100, 4],
  ];
  for (const [spread, x, to] of CLICKS) {
    test(`${spread ? 'two pages' : 'one page'}: a click at x = ${x} turns to ${to}`, async () => {
      const data = dataWith({ 'pages10.pdf': { page: 6, direction: 'rtl' } }, { spread });
      await withReader({ host: { data }, viewport: { width: 1200, height: 500 } }, async ({ page }) => {
        assert.equal(await openFixture(page, 'pages10.pdf'), true);
        await page.mouse.click(x, 250);
        await idle(page);
        assert.equal((await viewState(page)).page, to);
      });
    });
  }

  test('the wheel still reads down to go on', async () => {
    const data = dataWith({ 'pages10.pdf': { page: 5, direction: 'rtl' } });
    await withReader({ host: { data } }, async ({ page }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      await page.mouse.move(550, 400);
      await page.mouse.wheel(0, 120);
      await waitUntil(page, (reader) => reader.state.currentPage === 6);
    });
  });
});

