// Books read from right to left: the direction kept with the book or asked for
// by the book itself, the mirrored arrow keys, click sides, spreads and turn
// animations, and what stays as it is (the wheel, the screenful keys).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  clickButton, fixtureSize, idle, inReader, openFixture, pauseClock, readerSession, toastText,
  viewState, waitForCached, waitUntil,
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

  test('in a browser: the key and the button need a book, a stored value of another kind is no choice, a choice is stored', async () => {
    const data = dataWith({ 'manga.pdf': { direction: 'RTL' }, 'pages10.pdf': { direction: true } });
    await withReader({ storage: { 'ombrel:store': data } }, async ({ page }) => {
      await press(page, 'T');
      assert.deepEqual([...await direction(page), await page.$eval('#btnDirection', (b) => b.disabled)], [false, '从左到右', true]);
      assert.equal(await openFixture(page, 'manga.pdf'), true);
      assert.equal((await direction(page))[0], true);
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      assert.equal((await direction(page))[0], false);
      await press(page, 't');
      const stored = await page.evaluate(async () => {
        const { store } = await import('./reader/store.js');
        await store.flush();
        return Object.values(JSON.parse(localStorage.getItem('ombrel:store')).progress).map((r) => r.direction);
      });
      assert.deepEqual(stored, ['RTL', 'rtl']);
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


describe('the mirrored view', () => {
  test('a spread stands with its first page on the right: picture, text layers and ribbons; the cover stands alone', async () => {
    const data = dataWith({ 'pages10.pdf': { page: 4, direction: 'rtl', bookmarks: [4] } }, { spread: true });
    await withReader({ host: { data } }, async ({ page }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      await waitUntil(page, (reader) => reader.dom.pageHost.querySelectorAll('.page-overlay[data-ready]').length === 2);
      const seen = await inReader(page, async (reader) => {
        const spread = reader.dom.pageHost.querySelector('.page-layer.base');
        const scale = reader.state.baseScale * reader.state.userZoom;
        const doc = reader.state.pdfDoc;
        // Each half of the spread against its page drawn alone, away from the gutter's shadow.
        // `side` is the half's outer side, 'left' or 'right', where the comparison is made.
        const same = (a, ax, b, side) => {
          const w = Math.floor(b.width * 0.8);
          const bx = side === 'left' ? 0 : b.width - w;
          const one = a.getContext('2d').getImageData(ax + bx, 0, w, b.height).data;
          const two = b.getContext('2d').getImageData(bx, 0, w, b.height).data;
          return one.every((v, i) => v === two[i]);
        };
        const four = await reader.render.drawPage(doc, 4, scale);
        const five = await reader.render.drawPage(doc, 5, scale);
        const overlays = [...reader.dom.pageHost.querySelectorAll('.page-overlay')]
          .map((o) => [o.dataset.page, parseInt(o.style.left, 10)]).sort();
        return {
          label: spread.getAttribute('aria-label'),
          fiveLeft: same(spread, 0, five, 'left'),
          fourRight: same(spread, five.width, four, 'right'),
          fourLeft: same(spread, 0, four, 'left'),
          overlays,
          fiveWidth: parseInt(five.style.width, 10),
          ribbons: [...reader.dom.pageHost.querySelectorAll('.bookmark-ribbon')].map((r) => r.style.right),
        };
      });
      assert.deepEqual(seen, {
        label: '第 4-5 页', fiveLeft: true, fourRight: true, fourLeft: false,
        overlays: [['4', seen.fiveWidth], ['5', 0]], fiveWidth: seen.fiveWidth, ribbons: ['3.5%'],
      });

      // Back to left to right: the same spread in the reading order of the left, once its
      // layers have been laid out again (until then the right-to-left ones may still stand).
      await press(page, 't');
      await waitUntil(page, (reader) => {
        const ready = [...reader.dom.pageHost.querySelectorAll('.page-overlay[data-ready]')];
        return ready.length === 2 && ready.some((o) => o.dataset.page === '4' && o.style.left === '0px');
      });
      assert.deepEqual(await inReader(page, (reader) => [
        [...reader.dom.pageHost.querySelectorAll('.page-overlay')].map((o) => [o.dataset.page, o.style.left]).sort()[0][1],
        [...reader.dom.pageHost.querySelectorAll('.bookmark-ribbon')].map((r) => r.style.right),
      ]), ['0px', ['53.5%']]);
      await press(page, 't');
      await press(page, 'Home');
      await waitUntil(page, (reader) => reader.dom.pageIndicator.textContent === '1 / 10');
      assert.equal((await viewState(page)).css.join(), (await inReader(page, async (reader) => {
        const one = await reader.render.drawPage(reader.state.pdfDoc, 1, reader.state.baseScale);
        return one.style.width.replace('px', '') + ',' + one.style.height.replace('px', '');
      })));
    });
  });

  test('the slide brings the next page in from the left and takes the old one out to the right, and back the other way', async () => {
    const data = dataWith({ 'pages10.pdf': { page: 5, direction: 'rtl' } });
    await withReader({ host: { data } }, async ({ page }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      await page.evaluate(() => {
        window.__classes = [];
        new MutationObserver(() => {
          const layers = [...document.querySelectorAll('#pageHost > canvas')].map((c) => c.className);
          if (layers.length === 2) window.__classes.push(layers.join(' | '));
        }).observe(document.getElementById('pageHost'), { childList: true, subtree: true, attributes: true });
      });
      for (const dir of [1, -1]) {
        await inReader(page, (reader, dir) => { reader.turning.turnPage(dir); }, dir);
        await idle(page);
      }
      const seen = await page.evaluate(() => window.__classes);
      assert.ok(seen.includes('page-layer turn-active turn-exit-prev | page-layer turn-enter-prev turn-active turn-to-center'), seen.join('\n'));
      assert.ok(seen.includes('page-layer turn-active turn-exit-next | page-layer turn-enter-next turn-active turn-to-center'), seen.join('\n'));
      assert.ok(seen.indexOf('page-layer turn-active turn-exit-prev | page-layer turn-enter-prev turn-active turn-to-center')
        < seen.indexOf('page-layer turn-active turn-exit-next | page-layer turn-enter-next turn-active turn-to-center'));
    });
  });

  test('a curl from the cover to the spread 2-3 rolls the cover over the spread\'s right page', async () => {
    const data = dataWith({ 'pages10.pdf': { direction: 'rtl' } }, { spread: true, turnStyle: 'curl' });
    await withReader({ host: { data }, clock: true }, async ({ page }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      await waitForCached(page, ['s2']);
      await pauseClock(page);
      await inReader(page, (reader) => { reader.turning.turnPage(1); });
      await page.clock.runFor(100);
      const layers = await page.$$eval('#pageHost > canvas', (cs) => cs.map((c) => {
        const r = c.getBoundingClientRect();
        return [c.className, Math.round(r.left), Math.round(r.right)];
      }));
      assert.equal(layers.length, 2);
      const [[baseClass, baseLeft, baseRight], [curlClass, curlLeft, curlRight]] = layers;
      assert.deepEqual([baseClass, curlClass, curlRight], ['page-layer base', 'curl-layer mirrored', baseRight]);
      assert.ok(curlLeft > baseLeft + (baseRight - baseLeft) / 3, `${curlLeft} against ${baseLeft}-${baseRight}`);
    });
  });

  test('the curl rolls the page from its left edge: the frame is the mirror image, the page itself unflipped', async () => {
    await withReader({}, async ({ page }) => {
      const rows = await inReader(page, (reader) => {
        const W = 1000;
        // A page red on its left half and blue on its right.
        const img = document.createElement('canvas');
        img.width = W;
        img.height = 20;
        const ictx = img.getContext('2d');
        ictx.fillStyle = 'rgb(255,0,0)';
        ictx.fillRect(0, 0, W / 2, 20);
        ictx.fillStyle = 'rgb(0,0,255)';
        ictx.fillRect(W / 2, 0, W / 2, 20);
        const row = (mirrored) => {
          const overlay = document.createElement('canvas');
          overlay.width = W;
          overlay.height = 20;
          const ctx = overlay.getContext('2d');
          reader.turning.drawCurlFrame(ctx, img, W, 20, 0.5, 100, undefined, mirrored);
          const d = ctx.getImageData(0, 10, W, 1).data;
          return Array.from({ length: W }, (_, x) => [d[4 * x], d[4 * x + 1], d[4 * x + 2], d[4 * x + 3]]);
        };
        return { plain: row(false), mirrored: row(true) };
      });
      const { plain, mirrored } = rows;
      // Flat page at 0-450 plainly, at 550-1000 mirrored, each showing its own side of the page.
      assert.deepEqual([plain[100], mirrored[900]], [[255, 0, 0, 255], [0, 0, 255, 255]]);
      // Everything but the page's colours mirrors: shadow, roll and what is clear.
      const shape = ([r, g, b, a]) => (a === 0 ? 'clear' : r === g && g === b ? 'grey' : a < 255 ? 'cast' : r > 140 && b < r && g > 100 ? 'roll' : 'page');
      for (const x of [300, 420, 448, 455, 500, 545, 560, 620, 700, 999]) {
        assert.equal(shape(mirrored[999 - x]), shape(plain[x]), `x = ${x}: ${plain[x]} against ${mirrored[999 - x]}`);
      }
      // Pixel centres fall half a pixel apart in the flipped frame.
      assert.ok(plain[500].every((v, i) => Math.abs(v - mirrored[999 - 500][i]) <= 2), 'the roll is lit alike');
      // The bend shadow darkens towards the roll from both sides alike.
      assert.ok(mirrored[999 - 448][2] < mirrored[999 - 405][2]);
    });
  });
});
