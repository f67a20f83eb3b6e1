// Bookmarks with their ribbons and panel, the outline panel, the go-to-page box.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { SPREAD_ON, clickButton, inReader, readerSession, toastText, viewState, waitUntil } from './helpers.mjs';

const { withDoc } = readerSession();

/** The ribbons in the page host, each as its distance from the host's right edge in % of the host's width. */
const ribbons = (page) => inReader(page, (reader) => {
  const host = reader.dom.pageHost.getBoundingClientRect();
  return [...reader.dom.pageHost.querySelectorAll('.bookmark-ribbon')].map((r) => {
    const b = r.getBoundingClientRect();
    return Math.round(((host.right - b.right) / host.width) * 1000) / 10;
  });
});

const panelRows = (page) => page.$$eval('#bookmarkList > *', (rows) => rows.map((r) => r.textContent));

describe('bookmarks', () => {
  test('B on page 12 marks it with a ribbon and a panel row; B again removes both', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(12));
      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      assert.equal(await toastText(page), '已加入书签：第 12 页');
      assert.deepEqual(await ribbons(page), [7]);
      assert.deepEqual(await panelRows(page), ['第 12 页✕']);
      assert.deepEqual(await inReader(page, (reader) => reader.state.docState().bookmarks), [12]);

      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      assert.equal(await toastText(page), '已移除书签：第 12 页');
      assert.deepEqual(await ribbons(page), []);
      assert.deepEqual(await panelRows(page), ['还没有书签']);
    });
  });

  test('a book with printed page numbers names its pages by them, in the toast and the panel', async () => {
    // book300.pdf: pages 1-10 are i-x, page 11 is 1, so page 32 is printed 22.
    await withDoc('book300.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(32));
      await waitUntil(page, (reader) => reader.dom.pageIndicator.textContent === '22 (32) / 300');
      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      assert.equal(await toastText(page), '已加入书签：第 22 页');
      await inReader(page, (reader) => reader.render.showPage(3));
      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      assert.deepEqual(await panelRows(page), ['第 iii 页✕', '第 22 页✕']);
    });
  });

  test('bookmarks are kept in ascending order; turning away and back shows the ribbon only on marked pages', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      for (const p of [30, 5, 17]) {
        await inReader(page, (reader, p) => reader.render.showPage(p), p);
        await inReader(page, (reader) => reader.navigation.toggleBookmark());
      }
      assert.deepEqual(await inReader(page, (reader) => reader.state.getBookmarks()), [5, 17, 30]);
      assert.deepEqual(await panelRows(page), ['第 5 页✕', '第 17 页✕', '第 30 页✕']);
      await inReader(page, (reader) => reader.render.showPage(6));
      assert.deepEqual(await ribbons(page), []);
      await inReader(page, (reader) => reader.render.showPage(5));
      assert.deepEqual(await ribbons(page), [7]);
    });
  });

  test('two-page view: a ribbon for each marked page of the spread; B marks the left page', async () => {
    await withDoc('pages10.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.state.getBookmarks().push(1, 4, 5);
        reader.render.updateRibbon();
      });
      assert.deepEqual(await ribbons(page), [7], 'the cover alone');
      await inReader(page, (reader) => reader.render.showPage(5));
      const styles = await page.$$eval('.bookmark-ribbon', (rs) => rs.map((r) => r.style.right));
      assert.deepEqual(styles, ['53.5%', '3.5%']);
      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      assert.equal(await toastText(page), '已移除书签：第 4 页');
      assert.deepEqual(await inReader(page, (reader) => reader.state.getBookmarks()), [1, 5]);
      assert.deepEqual(await page.$$eval('.bookmark-ribbon', (rs) => rs.map((r) => r.style.right)), ['3.5%']);
    });
  });

  test('the panel: a row opens its page and closes the panel; deleting the last row leaves the panel open, without a toast', async () => {
    await withDoc('pages10.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.state.getBookmarks().push(7);
        reader.navigation.renderBookmarkPanel();
      });
      await clickButton(page, 'btnBookmarks');
      assert.equal(await page.$eval('#bookmarkPanel', (p) => p.className), '');
      await page.click('#bookmarkList .outline-item');
      await waitUntil(page, (reader) => reader.dom.pageIndicator.textContent === '6-7 / 10');
      assert.equal(await page.$eval('#bookmarkPanel', (p) => p.className), 'closed');
      assert.equal((await viewState(page)).page, 6);

      await clickButton(page, 'btnBookmarks');
      await page.click('#bookmarkList .bm-del');
      assert.deepEqual(await panelRows(page), ['还没有书签']);
      assert.equal(await page.$eval('#bookmarkPanel', (p) => p.className), '');
      assert.equal(await toastText(page), null);
      assert.deepEqual(await ribbons(page), []);
      await clickButton(page, 'btnBookmarkClose');
      assert.equal(await page.$eval('#bookmarkPanel', (p) => p.className), 'closed');
    });
  });

  test('a bookmark row has a delete button titled 移除书签', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      assert.deepEqual(await page.$$eval('#bookmarkList .bm-row > button', (bs) => bs.map((b) => [b.className, b.textContent, b.title])),
        [['outline-item', '第 1 页', ''], ['bm-del', '✕', '移除书签']]);
    });
  });
});

describe('the outline', () => {
  // outline.pdf: Chapter 1 > Section 1.1 (named) > Deep, an untitled entry,
  // a bare page number, a web link and an undefined name.
  const ENTRIES = [
    ['Chapter 1', '14px', 2],
    ['Section 1.1', '30px', 3],
    ['Deep', '46px', 4],
    ['(无标题)', '14px', 5],
    ['Bare number', '14px', null],
    ['Web link', '14px', null],
    ['Missing name', '14px', null],
  ];

  test('entries are listed depth first, indented by level, untitled ones named', async () => {
    await withDoc('outline.pdf', {}, async ({ page }) => {
      const rows = await page.$$eval('#outlineList > *', (els) => els.map((e) => [e.className, e.textContent, e.style.paddingLeft]));
      assert.deepEqual(rows, ENTRIES.map(([title, pad]) => ['outline-item', title, pad]));
    });
  });

  test('a click leads to the entry\'s page and closes the panel; an entry without a page does nothing', async () => {
    await withDoc('outline.pdf', {}, async ({ page }) => {
      for (const [i, [title, , target]] of ENTRIES.entries()) {
        await inReader(page, (reader) => reader.render.showPage(1));
        await clickButton(page, 'btnOutline');
        await waitUntil(page, (reader) => !reader.dom.outlinePanel.classList.contains('closed'));
        const found = await inReader(page, async (reader, i) => {
          const item = (await reader.state.pdfDoc.getOutline());
          const flat = [];
          const walk = (items) => items.forEach((it) => { flat.push(it); walk(it.items); });
          walk(item);
          return reader.navigation.outlineItemPage(flat[i]);
        }, i);
        assert.equal(found, target, title);
        // Below the top level the outline starts folded: unfold the way to the entry by its fold marks.
        while (await page.$eval(`#outlineList > :nth-child(${i + 1})`, (r) => r.hidden)) {
          const parent = await page.$$eval('#outlineList > .outline-item', (rows, i) => {
            for (let j = i - 1; j >= 0; j--) if (!rows[j].hidden && rows[j].getAttribute('aria-expanded') === 'false') return j;
            return -1;
          }, i);
          await page.click(`#outlineList > :nth-child(${parent + 1})`, { position: { x: 6, y: 10 } });
        }
        await page.click(`#outlineList > :nth-child(${i + 1})`);
        if (target) {
          await waitUntil(page, (reader, t) => reader.dom.pageIndicator.textContent === `${t} / 6` && reader.dom.outlinePanel.classList.contains('closed'), target);
        } else {
          assert.equal(await inReader(page, (reader) => [reader.state.currentPage, reader.dom.outlinePanel.className].join()), '1,', title);
          await clickButton(page, 'btnOutlineClose');
        }
      }
    });
  });

  test('a tree: folded below the top level, unfolded by click and keys, the current entry marked on opening', async () => {
    await withDoc('outline.pdf', {}, async ({ page }) => {
      const shown = () => page.$$eval('#outlineList > .outline-item', (rows) => rows.filter((r) => !r.hidden)
        .map((r) => [r.textContent, r.getAttribute('aria-expanded'), r.classList.contains('current')]));
      assert.deepEqual((await shown()).map(([t, e]) => [t, e]),
        [['Chapter 1', 'false'], ['(无标题)', null], ['Bare number', null], ['Web link', null], ['Missing name', null]]);
      // On page 3, opening the panel unfolds the way to Section 1.1 and marks it.
      await inReader(page, (reader) => reader.render.showPage(3));
      await clickButton(page, 'btnOutline');
      await waitUntil(page, () => document.querySelector('#outlineList .current')?.textContent === 'Section 1.1');
      assert.deepEqual((await shown()).slice(0, 3), [['Chapter 1', 'true', false], ['Section 1.1', 'false', true], ['(无标题)', null, false]]);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Section 1.1');
      // → unfolds, → again goes in, ← goes back up, ← folds; the reader's pages stay put.
      await page.keyboard.press('ArrowRight');
      assert.equal((await shown())[2][0], 'Deep');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Section 1.1');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowLeft');
      assert.deepEqual((await shown()).map(([t]) => t), ['Chapter 1', '(无标题)', 'Bare number', 'Web link', 'Missing name']);
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), '(无标题)');
      assert.equal(await inReader(page, (reader) => reader.state.currentPage), 3);
      // A title too long for the panel shows whole on hover.
      assert.equal(await page.$eval('#outlineList > .outline-item', (r) => r.title), 'Chapter 1');
    });
  });

  test('a vast, deeply nested outline lists its first entries and levels and says what it leaves out', async () => {
    // vast-outline.pdf: 1500 top-level entries, the first opening a chain 40 levels deep.
    await withDoc('vast-outline.pdf', {}, async ({ page }) => {
      const rows = await page.$$eval('#outlineList > *', (els) => els.map((e) => [e.className, e.textContent, e.style.paddingLeft]));
      const items = rows.filter(([cls]) => cls === 'outline-item');
      assert.equal(items.length, 1000);
      assert.deepEqual(items.slice(0, 3).map(([, t, pad]) => [t, pad]), [['Entry 1', '14px'], ['Level 1', '30px'], ['Level 2', '46px']]);
      assert.equal(Math.max(...items.map(([, , pad]) => parseInt(pad, 10))), 14 + 16 * 7);
      assert.deepEqual(rows.filter(([cls]) => cls === 'outline-empty').map(([, t]) => t),
        ['目录较长，只列出前 1000 项', '目录层级较深，只列出前 8 层']);
    });
  });

  test('a document without an outline says so', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      assert.deepEqual(await page.$$eval('#outlineList > *', (els) => els.map((e) => [e.className, e.textContent])),
        [['outline-empty', '这本 PDF 没有内嵌目录']]);
    });
  });
});

describe('the go-to-page box', () => {
  test('shows an empty, focused input and the page total; opening it again empties it', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await clickButton(page, 'btnJump');
      const box = () => page.evaluate(() => ({
        closed: document.getElementById('jumpBox').classList.contains('closed'),
        value: document.getElementById('jumpInput').value,
        max: document.getElementById('jumpInput').max,
        focused: document.activeElement?.id,
        total: document.getElementById('jumpTotal').textContent,
      }));
      assert.deepEqual(await box(), { closed: false, value: '', max: '120', focused: 'jumpInput', total: '/ 120 页' });
      await page.fill('#jumpInput', '33');
      await clickButton(page, 'btnJump');
      assert.equal((await box()).value, '');
    });
  });
});
