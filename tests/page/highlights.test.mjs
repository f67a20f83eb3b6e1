// Highlights and notes: choosing a colour for a selection, drawing over the
// right text in every view, finding a highlight again by its quote, the panel,
// the Markdown export and the stored record. Against links.pdf (8 pages
// labelled i, ii, iii, 1 ... 5; "Body of page N" on pages 2 to 7).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';
import {
  SPREAD_ON, clickButton, fixtureSize, idle, inReader, openFixture, readerSession, storeWith, waitUntil,
} from './helpers.mjs';

const { withDoc, withReader } = readerSession();
const LINKS_ID = `links.pdf|${fixtureSize('links.pdf')}`;

/** Resolves once every page on view has its layers built (not those of the view before). */
function layersReady(page) {
  return waitUntil(page, (reader) => {
    const pages = reader.state.partZoom ? [reader.state.currentPage] : reader.state.visiblePages();
    const overlays = [...document.querySelectorAll('#pageHost .page-overlay')];
    const shown = overlays.map((o) => Number(o.dataset.page)).sort((a, b) => a - b);
    return !reader.state.animating && String(shown) === String([...pages].sort((a, b) => a - b)) &&
      overlays.every((o) => o.dataset.ready === 'true');
  });
}

async function showAt(page, num) {
  await inReader(page, (reader, n) => reader.render.showPage(n), num);
  await layersReady(page);
}

/** The screen box of the text span holding `text` on page `num`. */
function spanBox(page, num, text) {
  return page.evaluate(({ num, text }) => {
    const overlay = document.querySelector(`#pageHost .page-overlay[data-page="${num}"]`);
    const span = [...overlay.querySelectorAll('.textLayer span')].find((s) => s.textContent === text);
    const r = span.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }, { num, text });
}

/** The screen box around every piece of the drawn marks on page `num`; null when none is drawn. */
function markBox(page, num) {
  return page.evaluate((num) => {
    const pieces = [...document.querySelectorAll(`#pageHost .page-overlay[data-page="${num}"] .hl-piece`)];
    if (pieces.length === 0) return null;
    const rs = pieces.map((p) => p.getBoundingClientRect());
    return {
      left: Math.min(...rs.map((r) => r.left)), top: Math.min(...rs.map((r) => r.top)),
      right: Math.max(...rs.map((r) => r.right)), bottom: Math.max(...rs.map((r) => r.bottom)),
    };
  }, num);
}

/**
 * The mark runs along the text and covers its line: the text's own line box
 * (its font's ascent and descent) stands a little taller than the span.
 */
function assertCovers(mark, span, what) {
  assert.ok(mark, `${what}: a mark is drawn`);
  const at = (m, s) => `mark ${JSON.stringify(mark)}, text ${JSON.stringify(span)}`;
  // Across the turned interface the text's lines run down the screen.
  const across = span.bottom - span.top > span.right - span.left;
  const [along, height] = across ? [['top', 'bottom'], ['left', 'right']] : [['left', 'right'], ['top', 'bottom']];
  for (const side of along) assert.ok(Math.abs(mark[side] - span[side]) <= 3, `${what}: ${side} ${at()}`);
  const [lo, hi] = height;
  assert.ok(mark[lo] <= span[lo] + 1 && mark[hi] >= span[hi] - 1, `${what}: covers the line, ${at()}`);
  assert.ok(mark[hi] - mark[lo] <= 1.6 * (span[hi] - span[lo]), `${what}: no taller than the line, ${at()}`);
}

/** Selects the whole span holding `text` on page `num` with the mouse, as a reader drags across it. */
async function dragAcross(page, num, text) {
  const box = await spanBox(page, num, text);
  const y = (box.top + box.bottom) / 2;
  await page.mouse.move(box.left + 1, y);
  await page.mouse.down();
  await page.mouse.move((box.left + box.right) / 2, y, { steps: 4 });
  await page.mouse.move(box.right + 2, y, { steps: 4 });
  await page.mouse.up();
}

/** The open book's stored highlights. */
const stored = (page) => inReader(page, (reader) => reader.state.docState().highlights ?? []);

/** A stored record for links.pdf holding `highlights` (and whatever else `extra` gives). */
function storeHolding(highlights, extra = {}, settings = {}) {
  return {
    'ombrel:store': JSON.stringify({
      progress: { [LINKS_ID]: { page: 2, ...extra, highlights } }, recents: [], settings, migrated: true,
    }),
  };
}

/** Where "Body of page N" lies in page N's text, read from the layer the way a selection is. */
function bodyPassage(page, num) {
  return inReader(page, (reader, num) => {
    const overlay = document.querySelector(`#pageHost .page-overlay[data-page="${num}"]`);
    const span = [...overlay.querySelectorAll('.textLayer span')].find((s) => s.textContent === `Body of page ${num}`);
    const range = document.createRange();
    range.selectNodeContents(span);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const { range: _, ...passage } = reader.highlights.selectedPassage();
    getSelection().removeAllRanges();
    return passage;
  }, num);
}

describe('choosing a colour for a selection', () => {
  test('a drag across text offers the bar beside it; a colour highlights exactly that text and keeps it', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await showAt(page, 2);
      await dragAcross(page, 2, 'Body of page 2');
      await page.waitForSelector('#hlBar:not(.closed)');
      const [bar, sel] = await page.evaluate(() => {
        const r = document.getElementById('hlBar').getBoundingClientRect();
        const s = getSelection().getRangeAt(0).getBoundingClientRect();
        return [{ top: r.top, left: r.left, right: r.right }, { bottom: s.bottom, left: s.left, right: s.right }];
      });
      assert.ok(bar.top >= sel.bottom && bar.top - sel.bottom < 30, 'the bar sits just under the selection');
      assert.equal(await page.$$eval('#hlBar .hl-swatch', (s) => s.length), 4);
      await page.click('#hlBar .hl-swatch[data-color="green"]');
      await page.waitForSelector('#hlBar.closed', { state: 'attached' });
      assertCovers(await markBox(page, 2), await spanBox(page, 2, 'Body of page 2'), 'after the pick');
      const [h] = await stored(page);
      assert.deepEqual({ page: h.page, text: h.text, color: h.color, note: h.note }, {
        page: 2, text: 'Body of page 2', color: 'green', note: '',
      });
      assert.equal(await page.evaluate(() => getSelection().isCollapsed), true, 'the selection is used up');
      // A click on the page after a selection neither turns nor zooms.
      assert.equal(await inReader(page, (reader) => reader.state.currentPage), 2);
    });
  });

  test('"添加笔记" highlights and opens the note, where typed keys are the note\'s and not the reader\'s', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await showAt(page, 2);
      await dragAcross(page, 2, 'Body of page 2');
      await page.waitForSelector('#hlBar:not(.closed)');
      await page.click('#hlBar .hl-bar-btn:not(.hl-swatch)');
      await page.waitForSelector('#highlightPanel:not(.closed) .hl-note:focus');
      await page.keyboard.type('bdr mind this');
      await waitUntil(page, (reader) => reader.state.docState().highlights[0].note === 'bdr mind this');
      const view = await inReader(page, (reader) => ({
        page: reader.state.currentPage, spread: reader.store.spreadMode(), rotation: reader.state.rotation,
        bookmarks: reader.state.getBookmarks().length,
      }));
      assert.deepEqual(view, { page: 2, spread: false, rotation: 0, bookmarks: 0 });
    });
  });
});

describe('a highlight clicked on the page', () => {
  /** The bar as it shows: its place, which colour is pressed, its text buttons' labels (the hidden left out). */
  const barShown = (page) => page.evaluate(() => {
    const bar = document.getElementById('hlBar');
    if (!bar || bar.classList.contains('closed')) return null;
    return {
      pressed: [...bar.querySelectorAll('.hl-swatch[aria-pressed="true"]')].map((b) => b.dataset.color),
      buttons: [...bar.querySelectorAll('.hl-bar-btn:not(.hl-swatch)')].filter((b) => !b.hidden).map((b) => b.textContent),
      top: bar.getBoundingClientRect().top,
    };
  });
  const clickMark = async (page, num) => {
    const m = await markBox(page, num);
    await page.mouse.click((m.left + m.right) / 2, (m.top + m.bottom) / 2);
  };
  const view = (page) => inReader(page, (reader) => ({ page: reader.state.currentPage, zoom: reader.state.partZoom }));

  test('a click brings up its bar, and neither zooms nor turns: recolour, note, delete', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await showAt(page, 2);
      const passage = await bodyPassage(page, 2);
      const { id } = await inReader(page, (reader, p) => reader.highlights.addHighlight(p, 'yellow'), passage);

      await clickMark(page, 2);
      const bar = await barShown(page);
      assert.deepEqual({ ...bar, top: undefined }, { pressed: ['yellow'], buttons: ['添加笔记', '删除'], top: undefined });
      assert.ok(bar.top >= (await markBox(page, 2)).bottom, 'the bar sits under the highlight');
      assert.deepEqual(await view(page), { page: 2, zoom: null });

      await page.click('#hlBar .hl-swatch[data-color="pink"]');
      assert.equal((await stored(page))[0].color, 'pink');
      assert.equal(await page.$eval('#pageHost .hl-mark', (m) => m.classList.contains('hl-pink')), true);
      assert.deepEqual((await barShown(page)).pressed, ['pink'], 'the bar stays for another pick');

      await page.click('#hlBar >> text=添加笔记');
      await page.waitForSelector(`#highlightPanel:not(.closed) .hl-row[data-id="${id}"] textarea.hl-note:focus`);
      await page.keyboard.type('on second look');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      assert.equal((await stored(page))[0].note, 'on second look');
      await waitUntil(page, () => document.getElementById('highlightPanel').classList.contains('closed'));

      await clickMark(page, 2);
      assert.deepEqual((await barShown(page)).buttons, ['编辑笔记', '删除']);
      await page.keyboard.press('Escape');
      assert.equal(await barShown(page), null, 'Escape puts the bar away');
      // A drag across the highlighted text selects it: the bar offered is a new highlight's.
      await dragAcross(page, 2, 'Body of page 2');
      assert.deepEqual((await barShown(page)).buttons, ['添加笔记']);
      await page.evaluate(() => getSelection().removeAllRanges());

      const where = await markBox(page, 2);
      await clickMark(page, 2);
      await page.click('#hlBar >> text=删除');
      assert.deepEqual(await stored(page), []);
      assert.equal(await markBox(page, 2), null);
      assert.equal(await barShown(page), null);
      assert.deepEqual(await view(page), { page: 2, zoom: null });
      // With the highlight gone, a click at its place is the page's own again: part zoom.
      await page.mouse.click((where.left + where.right) / 2, (where.top + where.bottom) / 2);
      await waitUntil(page, (reader) => reader.state.partZoom !== null);
    });
  });
});

describe('drawing over the stored text', () => {
  // Each view is reached from page 2 with the highlight on "Body of page 2".
  const VIEWS = [
    ['zoomed in', (reader) => reader.viewModes.setZoom(2)],
    ['turned a quarter', (reader) => reader.viewModes.cycleRotation()],
    ['part zoom on the middle', (reader) => reader.partZoom.togglePartZoom('middle')],
    ['in a narrower window', null],
  ];
  for (const [name, act] of VIEWS) {
    test(`a highlight lies on its text ${name}`, async () => {
      await withDoc('links.pdf', {}, async ({ page }) => {
        await showAt(page, 2);
        const passage = await bodyPassage(page, 2);
        await inReader(page, (reader, p) => reader.highlights.addHighlight(p, 'blue'), passage);
        // The layers of the view before go; the new view's are built afresh.
        await page.$eval('#pageHost .page-overlay', (o) => { o.dataset.before = 'true'; });
        if (act) await inReader(page, act);
        else await page.setViewportSize({ width: 700, height: 600 });
        await idle(page);
        await waitUntil(page, () => document.querySelector(
          '#pageHost .page-overlay[data-page="2"][data-ready="true"]:not([data-before]) .hl-piece'));
        assertCovers(await markBox(page, 2), await spanBox(page, 2, 'Body of page 2'), name);
      });
    });
  }

  test('in the two-page view each page draws its own highlights over its own text', async () => {
    const passages = [];
    await withDoc('links.pdf', {}, async ({ page }) => {
      for (const n of [2, 3]) {
        await showAt(page, n);
        passages.push(await bodyPassage(page, n));
      }
    });
    const highlights = passages.map((p, i) => ({ id: `h${i}`, ...p, color: 'pink' }));
    await withDoc('links.pdf', { storage: storeHolding(highlights, {}, { spread: true }) }, async ({ page }) => {
      await showAt(page, 2);
      for (const n of [2, 3]) assertCovers(await markBox(page, n), await spanBox(page, n, `Body of page ${n}`), `page ${n}`);
    });
  });

  test('a drag from the left page of a spread to the right one highlights both parts, each on its own page', async () => {
    await withDoc('links.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await showAt(page, 2);
      const from = await spanBox(page, 2, 'Body of page 2');
      const to = await spanBox(page, 3, 'Body of page 3');
      await page.mouse.move(from.left + 1, (from.top + from.bottom) / 2);
      await page.mouse.down();
      await page.mouse.move((from.right + to.left) / 2, (to.top + to.bottom) / 2, { steps: 6 });
      await page.mouse.move(to.right + 2, (to.top + to.bottom) / 2, { steps: 6 });
      await page.mouse.up();
      await page.waitForSelector('#hlBar:not(.closed)');
      await page.click('#hlBar .hl-swatch[data-color="blue"]');
      const kept = (await stored(page)).map((h) => ({ page: h.page, text: h.text, color: h.color }));
      assert.equal(kept.length, 2, JSON.stringify(kept));
      assert.deepEqual(kept.map((h) => [h.page, h.color]), [[2, 'blue'], [3, 'blue']]);
      assert.match(kept[0].text, /^Body of page 2/);
      assert.match(kept[1].text, /Body of page 3$/);
      const left = await markBox(page, 2);
      const right = await markBox(page, 3);
      assert.ok(left && right, 'both pages draw their part');
      assert.ok(Math.abs(left.left - from.left) <= 3 && Math.abs(right.right - to.right) <= 3,
        `marks ${JSON.stringify([left, right])} from ${JSON.stringify(from)} to ${JSON.stringify(to)}`);
    });
  });

  test('every tone draws in its own colours', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await showAt(page, 2);
      const passage = await bodyPassage(page, 2);
      await inReader(page, (reader, p) => reader.highlights.addHighlight(p, 'yellow'), passage);
      const seen = new Set();
      for (const tone of ['paper', 'sepia', 'night']) {
        await inReader(page, (reader, t) => {
          reader.store.settings().tone = t;
          reader.pageTone.applyToneClass();
        }, tone);
        seen.add(await page.$eval('#pageHost .hl-piece', (p) => getComputedStyle(p).backgroundColor));
      }
      assert.equal(seen.size, 3);
    });
  });
});

describe('finding a highlight again', () => {
  test('offsets that no longer hold the quote are mended from the quote, nearest the old place', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      const cases = await inReader(page, (reader) => {
        const text = 'one needle two needle three needle';
        const at = (start, quote) => reader.highlights.anchorIn(text, { start, end: start + quote.length, text: quote });
        return [at(4, 'needle'), at(13, 'needle'), at(30, 'needle'), at(0, 'haystack')];
      });
      assert.deepEqual(cases, [{ start: 4, end: 10 }, { start: 15, end: 21 }, { start: 28, end: 34 }, null]);
    });
  });

  test('a rebuilt file whose text moved: the highlight is drawn on its quote and its new place is kept', async () => {
    const quote = 'Body of page 2';
    const highlights = [{ id: 'moved', page: 2, start: 3, end: 3 + quote.length, text: quote, color: 'yellow' }];
    await withDoc('links.pdf', { storage: storeHolding(highlights) }, async ({ page }) => {
      await showAt(page, 2);
      assertCovers(await markBox(page, 2), await spanBox(page, 2, quote), 'found again');
      const truth = await bodyPassage(page, 2);
      const [h] = await stored(page);
      assert.deepEqual([h.start, h.end], [truth.start, truth.end]);
    });
  });

  test('a highlight whose quote the page no longer has is kept and listed, not drawn', async () => {
    const highlights = [{ id: 'gone', page: 2, start: 0, end: 5, text: 'vanished words', color: 'yellow', note: 'n' }];
    await withDoc('links.pdf', { storage: storeHolding(highlights) }, async ({ page }) => {
      await showAt(page, 2);
      assert.equal(await markBox(page, 2), null);
      await page.keyboard.press('h');
      await page.waitForSelector('#highlightPanel:not(.closed) .hl-row');
      assert.equal(await page.$eval('.hl-row .hl-text', (t) => t.textContent), 'vanished words');
    });
  });
});

describe('the reading record', () => {
  test('highlights survive reopening, and an older record keeps all it held', async () => {
    const legacyId = 'old.pdf|42';
    const storage = {
      'ombrel:store': JSON.stringify({
        progress: { [LINKS_ID]: { page: 2, zoom: 1, bookmarks: [3] } }, recents: [], settings: {}, extra: { kept: true },
      }),
      [`ombrel:progress:${legacyId}`]: JSON.stringify({ page: 7, bookmarks: [1, 2] }),
    };
    await withReader({ storage }, async ({ page }) => {
      assert.equal(await openFixture(page, 'links.pdf'), true);
      await layersReady(page);
      const passage = await bodyPassage(page, 2);
      await inReader(page, async (reader, p) => {
        reader.highlights.addHighlight(p, 'pink');
        await reader.store.store.flush();
      }, passage);
      const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('ombrel:store')));
      assert.deepEqual(saved.progress[legacyId], { page: 7, bookmarks: [1, 2] });
      assert.deepEqual(saved.extra, { kept: true });
      assert.deepEqual(saved.progress[LINKS_ID].bookmarks, [3]);
      assert.equal(saved.progress[LINKS_ID].highlights[0].text, 'Body of page 2');

      await page.reload();
      assert.equal(await openFixture(page, 'links.pdf'), true);
      await layersReady(page);
      assertCovers(await markBox(page, 2), await spanBox(page, 2, 'Body of page 2'), 'after reopening');
    });
  });

  test('entries this reader cannot use are carried along, neither drawn nor listed', async () => {
    const junk = [null, 'text', { page: 2, start: 5, end: 2, text: 'x' }, { page: 'two', start: 0, end: 1, text: 'B' }];
    await withDoc('links.pdf', { storage: storeHolding(junk) }, async ({ page }) => {
      await showAt(page, 2);
      assert.equal(await markBox(page, 2), null);
      const passage = await bodyPassage(page, 2);
      const all = await inReader(page, (reader, p) => {
        reader.highlights.addHighlight(p);
        return [reader.highlights.highlights().length, reader.state.docState().highlights.length];
      }, passage);
      assert.deepEqual(all, [1, 5]);
    });
  });
});

describe('the panel', () => {
  test('H lists the highlights in reading order by printed page; a row goes, its note is edited, ✕ deletes', async () => {
    const highlights = [
      { id: 'b', page: 5, start: 0, end: 4, text: 'Page', color: 'blue', note: '' },
      { id: 'a', page: 2, start: 0, end: 4, text: 'Page', color: 'yellow', note: 'first' },
    ];
    await withDoc('links.pdf', { storage: storeHolding(highlights) }, async ({ page }) => {
      await showAt(page, 2);
      await page.keyboard.press('h');
      await page.waitForSelector('#highlightPanel:not(.closed) .hl-row');
      await waitUntil(page, () => document.querySelector('.hl-go')?.textContent === '第 ii 页');
      const rows = await page.$$eval('.hl-row', (rs) => rs.map((r) => [r.querySelector('.hl-go').textContent,
        r.querySelector('.hl-note').textContent]));
      assert.deepEqual(rows, [['第 ii 页', 'first'], ['第 2 页', '']]);

      // The note is read as text and edited in a box that a click opens and leaving closes.
      await page.click('.hl-row[data-id="b"] .hl-note');
      await page.fill('.hl-row[data-id="b"] textarea.hl-note', 'second thought');
      assert.equal((await stored(page)).find((h) => h.id === 'b').note, 'second thought');
      await page.press('.hl-row[data-id="b"] textarea.hl-note', 'Escape');
      assert.equal(await page.$eval('.hl-row[data-id="b"] .hl-note', (n) => `${n.tagName} ${n.textContent}`), 'DIV second thought');

      await page.click('.hl-row[data-id="b"] .hl-text');
      await idle(page);
      assert.equal(await inReader(page, (reader) => reader.state.currentPage), 5);
      assert.equal(await page.$eval('#highlightPanel', (p) => p.classList.contains('closed')), true);
      await layersReady(page);
      assert.ok(await markBox(page, 5), 'page 5 shows its highlight');

      await clickButton(page, 'btnHighlights');
      await page.click('.hl-row[data-id="b"] .bm-del');
      assert.deepEqual((await stored(page)).map((h) => h.id), ['a']);
      assert.equal(await markBox(page, 5), null);
    });
  });

  test('1,500 highlights: the rows in view are built as the panel opens, the rest behind; the last ones edit, delete and go', async () => {
    const many = Array.from({ length: 1500 }, (_, i) => ({
      id: `h${i}`, page: 2 + Math.floor(i / 250), start: 0, end: 4, text: 'Page', color: 'green', note: i % 3 ? '' : `note ${i}`,
    }));
    await withDoc('links.pdf', { storage: storeHolding(many) }, async ({ page }) => {
      await showAt(page, 2);
      const opened = await inReader(page, (reader) => {
        reader.highlights.openHighlightPanel();
        const list = document.getElementById('highlightList');
        const box = list.getBoundingClientRect();
        const rows = [...list.querySelectorAll('.hl-row')];
        const inView = rows.filter((r) => {
          const b = r.getBoundingClientRect();
          return b.bottom > box.top && b.top < box.bottom;
        });
        const under = rows.at(-1).getBoundingClientRect().bottom;
        return { rows: rows.length, inView: inView.length, filledView: under >= box.bottom, length: list.scrollHeight };
      });
      assert.ok(opened.inView >= 4 && opened.filledView, `the ${opened.inView} rows built fill the list's view`);
      assert.ok(opened.rows < 100, `${opened.rows} rows built before the panel first shows`);
      assert.ok(opened.length > 1500 * 60, `the list is as long as all its rows (${opened.length} px)`);
      await waitUntil(page, () => document.querySelectorAll('#highlightList .hl-go').length === 1500);

      // The last rows, filled behind: a note edited by a click, another by the keyboard, a row deleted.
      const row = (id) => `.hl-row[data-id="${id}"]`;
      await page.$eval('#highlightList', (list) => { list.scrollTop = list.scrollHeight; });
      await page.click(`${row('h1499')} .hl-note`);
      await page.fill(`${row('h1499')} textarea.hl-note`, 'at the end');
      await page.press(`${row('h1499')} textarea.hl-note`, 'Escape');
      assert.equal((await stored(page)).find((h) => h.id === 'h1499').note, 'at the end');
      await page.focus(`${row('h1498')} div.hl-note`);
      await page.keyboard.press('Enter');
      assert.ok(await page.$eval(`${row('h1498')} textarea.hl-note`, (t) => t === document.activeElement), 'Enter opens the note');
      await page.keyboard.press('Escape');
      await page.click(`${row('h1499')} .bm-del`);
      assert.equal((await stored(page)).some((h) => h.id === 'h1499'), false);
      assert.equal(await page.$(row('h1499')), null);
      assert.equal(await page.$$eval('#highlightList .hl-row', (rs) => rs.length), 1499, 'the other rows stay');
      await page.click(`${row('h1498')} .hl-text`);
      await waitUntil(page, (reader) => reader.state.currentPage === 7 && reader.dom.$('highlightPanel').classList.contains('closed'));
    });
  });

  test('opened at a highlight far down a long list, its note is ready to type; one added while open takes its place in order', async () => {
    const many = Array.from({ length: 1200 }, (_, i) => ({
      id: `h${i}`, page: 2 + Math.floor(i / 200), start: 0, end: 4, text: 'Page', color: 'green', note: '',
    }));
    await withDoc('links.pdf', { storage: storeHolding(many) }, async ({ page }) => {
      await showAt(page, 2);
      const focused = await inReader(page, (reader) => {
        reader.highlights.openHighlightPanel('h1100');
        const note = document.activeElement;
        const box = document.getElementById('highlightList').getBoundingClientRect();
        const r = note.getBoundingClientRect();
        return { box: note.closest('.hl-row')?.dataset.id, tag: note.tagName, inView: r.top >= box.top && r.bottom <= box.bottom };
      });
      assert.deepEqual(focused, { box: 'h1100', tag: 'TEXTAREA', inView: true });
      await waitUntil(page, () => document.querySelectorAll('#highlightList .hl-row').length === 1200);
      assert.ok(await page.evaluate(() => {
        const box = document.getElementById('highlightList').getBoundingClientRect();
        const r = document.activeElement.getBoundingClientRect();
        return document.activeElement.tagName === 'TEXTAREA' && r.top >= box.top && r.bottom <= box.bottom;
      }), 'the rows built above it later did not move it out of view');
      await page.keyboard.type('far down');
      await page.keyboard.press('Escape');
      assert.equal((await stored(page)).find((h) => h.id === 'h1100').note, 'far down');
      // Closed and opened again, the list stands where it was left.
      await clickButton(page, 'btnHighlightClose');
      await clickButton(page, 'btnHighlights');
      assert.ok(await page.$eval('.hl-row[data-id="h1100"]', (row) => {
        const box = document.getElementById('highlightList').getBoundingClientRect();
        const r = row.getBoundingClientRect();
        return r.top >= box.top && r.bottom <= box.bottom;
      }), 'the row last on view is on view again');

      const passage = await bodyPassage(page, 2);
      const added = await inReader(page, (reader, p) => {
        const h = reader.highlights.addHighlight(p);
        return { id: h.id, expected: reader.highlights.highlights().indexOf(h) };
      }, passage);
      // Reopened, the list may still be building the rows far from where it stands; the new row
      // is built in its place with them.
      await waitUntil(page, () => document.querySelectorAll('#highlightList .hl-row').length === 1201);
      const order = await page.evaluate((id) => {
        const ids = [...document.querySelectorAll('#highlightList .hl-row')].map((r) => r.dataset.id);
        return { at: ids.indexOf(id), rows: ids.length };
      }, added.id);
      assert.deepEqual({ ...order, expected: added.expected }, { at: 200, expected: 200, rows: 1201 },
        'after the other highlights of page 2');
    });
  });
});

describe('the Markdown export', () => {
  test('the book title, then each page by its printed name with its quotes and notes', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      const text = await inReader(page, (reader) => reader.highlights.highlightsMarkdown('  A  Book ', [
        { page: 2, text: 'first line\nwraps here', note: 'a note\nof two lines' },
        { page: 2, text: '安静地\n读书', note: '' },
        { page: 8, text: 'last', note: '  ' },
      ], (p) => `第 ${p} 页`));
      assert.equal(text, [
        '# A Book', '',
        '## 第 2 页', '', '> first line wraps here', '', 'a note', 'of two lines', '',
        '> 安静地读书', '',
        '## 第 8 页', '', '> last', '',
      ].join('\n'));
    });
  });

  test('in a browser the export downloads the file, named after the book', async () => {
    const highlights = [{ id: 'a', page: 2, start: 0, end: 4, text: 'Page', color: 'yellow', note: 'why' }];
    await withDoc('links.pdf', { storage: storeHolding(highlights) }, async ({ page }) => {
      await clickButton(page, 'btnHighlights');
      const [download] = await Promise.all([page.waitForEvent('download'), clickButton(page, 'btnHighlightExport')]);
      assert.equal(download.suggestedFilename(), 'links 笔记.md');
      const text = fs.readFileSync(await download.path(), 'utf8');
      assert.equal(text, '# links\n\n## 第 ii 页\n\n> Page\n\nwhy\n');
    });
  });
});
