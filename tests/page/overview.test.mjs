// The page overview on a 1,000-page book: only the rows in view are laid out
// and drawn, a drawing that scrolls away is cancelled, the keys, the wheel and
// clicks move about it and go to a page, and its pictures follow the tone.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  SPREAD_ON, clickButton, fixtureSize, inReader, openFixture, readerSession, storeWith, viewState, waitUntil,
} from './helpers.mjs';

const { withDoc } = readerSession();
const BOOK = 'pages1000.pdf';

const overview = (page) => inReader(page, (reader) => reader.overview.overviewState());

/** Resolves with the overview's state once every cell laid out has its picture and nothing is drawing. */
const settled = (page) => waitUntil(page, (reader) => {
  const s = reader.overview.overviewState();
  return s.open && s.drawing === null && s.cells.every((p) => s.drawn.includes(p)) && s.cells.length > 0 && s;
});

/** The cells' classes and labels as the page shows them, by page number. */
const cellsShown = (page) => page.$$eval('#overviewGrid .ov-cell', (cells) => Object.fromEntries(cells.map((c) => [
  c.dataset.page,
  { cls: c.className, label: c.querySelector('.ov-label').textContent, aria: c.getAttribute('aria-label'), pictures: c.querySelectorAll('canvas').length },
])));

const showAt = (page, p) => inReader(page, (reader, p) => reader.render.showPage(p), p);

describe('page overview on a 1,000-page book', () => {
  test('G lays out and draws only the rows around the page on view, marked with its printed number', async () => {
    await withDoc(BOOK, {}, async ({ page }) => {
      await showAt(page, 300);
      await page.keyboard.press('g');
      const s = await settled(page);
      assert.equal(s.selected, 300);
      assert.ok(s.cells.includes(300));
      // A screenful and a row either side: a few dozen cells, never the book.
      assert.ok(s.cells.length <= 8 * s.cols, `${s.cells.length} cells laid out`);
      assert.deepEqual(s.drawn, s.cells, 'exactly the cells laid out are drawn');
      assert.equal(s.started, s.drawn.length, 'no page was drawn twice or for nothing');
      assert.ok(s.thumbBytes < 8 * 1024 * 1024, `${s.thumbBytes} bytes of pictures`);

      const shown = await cellsShown(page);
      assert.equal(Object.keys(shown).length, s.cells.length, 'the DOM holds only the cells laid out');
      assert.match(shown[300].cls, /\bcurrent\b/);
      assert.match(shown[300].cls, /\bselected\b/);
      assert.equal(shown[300].label, '290', 'pages i to x come first');
      assert.equal(shown[300].aria, '第 300 页，页码 290');
      assert.equal(shown[300].pictures, 1);
      assert.doesNotMatch(shown[301].cls, /\bcurrent\b/);
      assert.equal(await page.getAttribute('#overviewGrid', 'aria-activedescendant'), 'ovCell300');
    });
  });

  test('End right after opening cancels the drawing under way and draws only the last rows', async () => {
    await withDoc(BOOK, {}, async ({ page }) => {
      const during = await inReader(page, async (reader) => {
        await reader.overview.openOverview();
        const drawing = reader.overview.overviewState().drawing;
        document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
        return drawing;
      });
      assert.ok(during !== null && during < 100, `page ${during} was being drawn`);
      const s = await settled(page);
      assert.equal(s.selected, 1000);
      assert.ok(s.cancelled >= 1);
      assert.ok(!s.drawn.includes(during), 'the cancelled picture was not kept');
      assert.ok(s.cells.includes(1000) && !s.cells.includes(1));
      // Pages before it came from the reader's own drawing of the view, at no cost.
      assert.ok(s.drawn.every((p) => p < during || p > 900), `drawn: ${s.drawn}`);
      assert.equal((await viewState(page)).page, 1, 'moving in the overview does not turn the book');
    });
  });

  test('arrows, Page Down and Home move the selection; Enter goes there as a jump; Escape leaves the page alone', async () => {
    await withDoc(BOOK, {}, async ({ page }) => {
      await page.keyboard.press('g');
      const { cols } = await settled(page);
      const steps = [
        ['ArrowRight', 2], ['ArrowDown', 2 + cols], ['ArrowLeft', 1 + cols], ['ArrowUp', 1],
        ['ArrowLeft', 1], ['PageDown', null], ['Home', 1], ['End', 1000], ['ArrowRight', 1000],
        ['ArrowUp', 1000 - cols],
      ];
      for (const [key, expected] of steps) {
        await page.keyboard.press(key);
        const { selected } = await overview(page);
        if (expected === null) assert.ok(selected > 1 + cols && (selected - 1) % cols === 0, `${key}: ${selected}`);
        else assert.equal(selected, expected, key);
      }
      assert.equal((await viewState(page)).page, 1, 'the reading keys rest while the overview shows');

      await page.keyboard.press('Enter');
      const target = 1000 - cols;
      await waitUntil(page, (reader, p) => reader.state.currentPage === p
        && reader.dom.pageHost.querySelector('.page-layer.base')?.getAttribute('aria-label') === `第 ${p} 页`, target);
      assert.equal((await overview(page)).open, false);
      assert.equal(await page.isVisible('#overview'), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'stage');

      // A jump: Alt+Left goes back to where the overview was opened.
      await page.keyboard.press('Alt+ArrowLeft');
      await waitUntil(page, (reader) => reader.state.currentPage === 1);

      await page.keyboard.press('g');
      await settled(page);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Escape');
      assert.equal((await overview(page)).open, false);
      assert.equal((await viewState(page)).page, 1);
      await page.keyboard.press('g');
      assert.equal((await settled(page)).selected, 1, 'it opens on the page on view again');
      await page.keyboard.press('g');
      assert.equal((await overview(page)).open, false, 'G closes it too');
    });
  });

  test('the wheel scrolls on and the rows it brings are drawn; a click goes to the page clicked', async () => {
    await withDoc(BOOK, {}, async ({ page }) => {
      await clickButton(page, 'btnOverview');
      const before = await settled(page);
      await page.mouse.move(550, 400);
      await page.mouse.wheel(0, 2000);
      const after = await waitUntil(page, (reader, first) => {
        const s = reader.overview.overviewState();
        return s.cells[0] > first && s.drawing === null && s.cells.every((p) => s.drawn.includes(p)) && s;
      }, before.cells[0]);
      assert.ok(after.cells.length <= 8 * after.cols);
      assert.equal(after.selected, 1, 'the wheel scrolls; it does not move the selection');
      const target = after.cells[Math.floor(after.cells.length / 2)];
      await page.click(`#ovCell${target}`);
      await waitUntil(page, (reader, p) => reader.state.currentPage === p && !reader.overview.overviewState().open, target);
    });
  });

  test('bookmarked pages are flagged; in the two-page view both pages on view are marked', async () => {
    await withDoc(BOOK, { storage: SPREAD_ON }, async ({ page }) => {
      await inReader(page, (reader) => reader.state.getBookmarks().push(41, 43));
      await showAt(page, 42);
      await page.keyboard.press('g');
      await settled(page);
      const shown = await cellsShown(page);
      const has = (p, cls) => new RegExp(`\\b${cls}\\b`).test(shown[p].cls);
      assert.deepEqual([41, 42, 43, 44].map((p) => has(p, 'bookmarked')), [true, false, true, false]);
      assert.deepEqual([41, 42, 43, 44].map((p) => has(p, 'current')), [false, true, true, false]);
      assert.equal((await overview(page)).selected, 42);
      const ribbons = await page.$$eval('.ov-cell.bookmarked .ov-ribbon', (rs) => rs.map((r) => getComputedStyle(r).display));
      assert.deepEqual(ribbons, ['block', 'block']);
    });
  });

  test('pictures follow the tone: night pictures are dark, and N while open draws them again', async () => {
    const lightness = (page, p) => page.$eval(`#ovCell${p} canvas`, (c) => {
      const { data } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
      let sum = 0;
      for (let i = 0; i < data.length; i += 4) sum += (data[i] + data[i + 1] + data[i + 2]) / 3;
      return sum / (data.length / 4);
    });
    await withDoc(BOOK, { storage: storeWith({ tone: 'night' }) }, async ({ page }) => {
      await showAt(page, 20);
      await page.keyboard.press('g');
      await settled(page);
      assert.ok(await lightness(page, 30) < 100, 'a night page is dark');
      // Night → paper.
      await page.keyboard.press('n');
      await waitUntil(page, () => document.documentElement.classList.contains('tone-paper'));
      await waitUntil(page, () => {
        const c = document.querySelector('#ovCell30 canvas');
        if (!c) return false;
        const [r, g, b] = c.getContext('2d').getImageData(2, Math.floor(c.height / 2), 1, 1).data;
        return r + g + b > 3 * 150;
      });
      assert.ok(await lightness(page, 30) > 150, 'a paper page is light');
      assert.equal((await overview(page)).open, true, 'N keeps the overview open');
    });
  });

  test('turned to portrait, the grid fills the turned window and the keys keep their logical meaning', async () => {
    await withDoc(BOOK, {}, async ({ page }) => {
      await page.keyboard.press('g');
      const wide = await settled(page);
      await page.keyboard.press('Escape');
      await inReader(page, (reader) => reader.viewModes.cycleRotation());
      await waitUntil(page, () => document.body.classList.contains('rot90'));
      await page.keyboard.press('g');
      const turned = await settled(page);
      // 1100 x 800 turned: the grid is 800 wide, so it has fewer columns.
      assert.ok(turned.cols < wide.cols, `${turned.cols} columns turned, ${wide.cols} not`);
      const box = await page.$eval('#overviewGrid', (g) => [g.clientWidth, g.clientHeight]);
      assert.ok(box[0] <= 800 && box[1] > 800, `the grid is ${box}`);
      await page.keyboard.press('ArrowDown');
      assert.equal((await overview(page)).selected, 1 + turned.cols);
      await page.click('#ovCell2');
      await waitUntil(page, (reader) => reader.state.currentPage === 2);
    });
  });

  test('a book read from right to left starts top right, its rows run leftwards and the arrows go to their side', async () => {
    const rtl = { 'ombrel:store': JSON.stringify({ progress: { [`${BOOK}|${fixtureSize(BOOK)}`]: { direction: 'rtl' } }, migrated: true }) };
    await withDoc(BOOK, { storage: rtl }, async ({ page }) => {
      await page.keyboard.press('g');
      const { cols } = await settled(page);
      assert.ok(cols >= 3, `${cols} columns`);
      /** The left edges of the cells of pages `ps` on screen, and the grid's own edges. */
      const lefts = (ps) => page.evaluate((ps) => {
        const grid = document.querySelector('#overviewGrid').getBoundingClientRect();
        const cell = (p) => document.querySelector(`#ovCell${p}`).getBoundingClientRect();
        return { grid: [grid.left, grid.right], right1: cell(1).right, tops: ps.map((p) => cell(p).top), lefts: ps.map((p) => cell(p).left) };
      }, ps);
      const row = Array.from({ length: cols }, (_, i) => i + 1);
      const rtlView = await lefts([...row, cols + 1]);
      const firstRow = rtlView.lefts.slice(0, cols);
      assert.deepEqual(firstRow, [...firstRow].sort((a, b) => b - a), `page 1 to ${cols} from right to left: ${firstRow}`);
      assert.equal(new Set(rtlView.tops.slice(0, cols)).size, 1, 'on one row');
      assert.ok(rtlView.grid[1] - rtlView.right1 < rtlView.right1 - rtlView.grid[0], 'page 1 is at the right');
      assert.equal(rtlView.lefts[cols], rtlView.lefts[0], 'the next row begins at the right again');

      const steps = [['ArrowLeft', 2], ['ArrowLeft', 3], ['ArrowRight', 2], ['ArrowDown', 2 + cols], ['ArrowRight', 1 + cols]];
      for (const [key, expected] of steps) {
        await page.keyboard.press(key);
        assert.equal((await overview(page)).selected, expected, key);
      }

      // Turned round from the top bar over the open overview, the grid runs from the left again.
      await clickButton(page, 'btnDirection');
      await waitUntil(page, () => {
        const [a, b] = [1, 2].map((p) => document.querySelector(`#ovCell${p}`).getBoundingClientRect().left);
        return a < b;
      });
      await page.keyboard.press('ArrowRight');
      assert.equal((await overview(page)).selected, 2 + cols);
      assert.equal((await viewState(page)).page, 1, 'moving in the overview does not turn the book');
    });
  });

  test('opening another book closes the overview of the last one', async () => {
    await withDoc(BOOK, {}, async ({ page }) => {
      await page.keyboard.press('g');
      await settled(page);
      await openFixture(page, 'pages10.pdf');
      const s = await overview(page);
      assert.equal(s.open, false);
      assert.deepEqual(s.drawn, [], 'the last book\'s pictures are let go');
      await page.keyboard.press('g');
      const again = await settled(page);
      assert.deepEqual(again.cells, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    });
  });
});
