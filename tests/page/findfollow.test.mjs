// Text selection and copy, search, links, history and printed page numbers,
// against links.pdf (8 pages labelled i, ii, iii, 1 ... 5; see tests/fixtures/links.mjs).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LINK_RECTS } from '../fixtures/links.mjs';
import { LONG_LABEL } from '../fixtures/make-fixtures.mjs';
import { inReader, pauseClock, readerSession, SPREAD_ON, toastText, waitUntil } from './helpers.mjs';

const { withDoc, withReader } = readerSession();

const indicator = (page) => page.$eval('#pageIndicator', (el) => el.textContent);

/** Resolves once the layers of every page on view are built (their text and link areas are in). */
function layersReady(page) {
  return waitUntil(page, (reader) => {
    const pages = reader.state.partZoom ? [reader.state.currentPage] : reader.state.visiblePages();
    const overlays = [...document.querySelectorAll('#pageHost .page-overlay')];
    return !reader.state.animating && overlays.length === pages.length &&
      overlays.every((o) => o.dataset.ready === 'true');
  });
}

/** Shows page `num` as a plain show and waits for its layers. */
async function showAt(page, num) {
  await inReader(page, (reader, n) => reader.render.showPage(n), num);
  await layersReady(page);
}

/** The on-screen centre of the text span holding `text`, and whether a pointer there hits that span. */
function spanAt(page, text) {
  return page.evaluate((text) => {
    const span = [...document.querySelectorAll('#pageHost .textLayer span')].find((s) => s.textContent.includes(text));
    if (!span) return null;
    const r = span.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const canvas = document.querySelector('#pageHost .page-layer.base');
    const c = (document.querySelector('#pageHost .part-zoom-wrap') ?? canvas).getBoundingClientRect();
    return {
      x, y, width: r.width, height: r.height,
      insidePage: x > c.left && x < c.right && y > c.top && y < c.bottom,
      hits: document.elementFromPoint(x, y) === span,
      page: Number(span.closest('.page-overlay').dataset.page),
    };
  }, text);
}

/** The on-screen centre of a link rectangle (PDF points) on page `num`, as its area is laid out. */
function linkCentre(page, num, rect) {
  return page.evaluate(({ num, rect }) => {
    const overlay = document.querySelector(`#pageHost .page-overlay[data-page="${num}"]`);
    const scale = parseFloat(overlay.style.getPropertyValue('--scale-factor'));
    const pageHeight = parseFloat(overlay.style.height) / scale;
    const near = (css, points) => Math.abs(parseFloat(css) - points * scale) < 1;
    const area = [...overlay.querySelectorAll('.link-area')].find((a) =>
      near(a.style.left, rect[0]) && near(a.style.top, pageHeight - rect[3]) && near(a.style.width, rect[2] - rect[0]));
    if (!area) return null;
    const r = area.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, cursor: getComputedStyle(area).cursor };
  }, { num, rect });
}

/** Drags the mouse across the span holding `from` to the end of the span holding `to`. */
async function dragAcross(page, from, to) {
  const box = (text) => page.evaluate((text) => {
    const span = [...document.querySelectorAll('#pageHost .textLayer span')].find((s) => s.textContent.includes(text));
    const r = span.getBoundingClientRect();
    return { left: r.left, right: r.right, y: r.top + r.height / 2 };
  }, text);
  const a = await box(from);
  const b = await box(to);
  await page.mouse.move(a.left + 1, a.y);
  await page.mouse.down();
  await page.mouse.move(b.right - 1, b.y, { steps: 6 });
  await page.mouse.up();
}

describe('text layer', () => {
  test('lies over the page in single view, spread, both rotations, zoom and part zoom', async () => {
    const views = [
      { name: 'single', setup: (p) => showAt(p, 2), text: 'Page 2', page: 2 },
      { name: 'zoomed in', setup: async (p) => {
        await inReader(p, (reader) => reader.viewModes.setZoom(1.8));
        await layersReady(p);
      }, text: 'Page 2', page: 2 },
      { name: 'part zoom, top third', setup: async (p) => {
        await inReader(p, (reader) => reader.viewModes.setZoom(1));
        await layersReady(p);
        await p.keyboard.press('u');
        await waitUntil(p, (reader) => reader.state.partZoom === 'top' && document.querySelector('.part-zoom-wrap canvas'));
        await layersReady(p);
      }, text: 'Page 2', page: 2 },
      { name: 'rotated 90°', setup: async (p) => {
        await inReader(p, (reader) => reader.viewModes.setRotation(90));
        await layersReady(p);
      }, text: 'Page 2', page: 2 },
      { name: 'rotated 270°', setup: async (p) => {
        await inReader(p, (reader) => reader.viewModes.setRotation(270));
        await layersReady(p);
      }, text: 'Page 2', page: 2 },
    ];
    await withDoc('links.pdf', {}, async ({ page }) => {
      for (const view of views) {
        await view.setup(page);
        const span = await spanAt(page, view.text);
        assert.ok(span, `${view.name}: no span`);
        assert.equal(span.page, view.page, view.name);
        assert.ok(span.insidePage && span.hits, `${view.name}: ${JSON.stringify(span)}`);
      }
    });
    await withDoc('links.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await showAt(page, 3);
      const left = await spanAt(page, 'Page 2');
      const right = await spanAt(page, 'Page 3');
      const host = await page.$eval('#pageHost .page-layer.base', (c) => c.getBoundingClientRect().toJSON());
      assert.ok(left.hits && right.hits, 'spread: both pages have their text');
      assert.ok(left.x < host.left + host.width / 2 && right.x > host.left + host.width / 2, 'each page its own half');
      assert.deepEqual([left.page, right.page], [2, 3]);
    });
  });

  test('a drag selects and copies text (Chinese too) without zooming; a plain click still zooms', async () => {
    await withDoc('links.pdf', {}, async ({ context, page }) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await showAt(page, 2);
      await dragAcross(page, 'a needle in the text', 'a needle in the text');
      assert.equal(await page.evaluate(() => document.getSelection().toString()), 'a needle in the text');
      await page.keyboard.press('Control+c');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'a needle in the text');
      assert.equal(await inReader(page, (reader) => reader.state.partZoom), null, 'the drag did not zoom');

      await showAt(page, 8);
      await dragAcross(page, '安静地读书', '安静地读书');
      await page.keyboard.press('Control+c');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '安静地读书');
      assert.equal(await inReader(page, (reader) => reader.state.partZoom), null);

      const target = await spanAt(page, '安静地读书');
      await page.mouse.click(target.x, target.y);
      await waitUntil(page, (reader) => reader.state.partZoom === 'top');
    });
  });
});

describe('selection from the paper between the text', () => {
  /** The first lines of book300.pdf's page 1 as laid out: the heading, then the running text. */
  const lines = (page) => page.evaluate(() => [...document.querySelectorAll('#pageHost .textLayer span')]
    .filter((s) => s.textContent.trim()).slice(0, 3).map((s) => {
      const r = s.getBoundingClientRect();
      return { text: s.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom, y: (r.top + r.bottom) / 2 };
    }));
  const selection = (page) => page.evaluate(() => document.getSelection().toString());

  test('a drag started in a margin or between lines selects only what lies between its ends', async () => {
    await withDoc('book300.pdf', {}, async ({ page }) => {
      await layersReady(page);
      const [title, first] = await lines(page);
      assert.equal(title.text, 'Chapter 1, page 1');
      const cases = [
        ['left margin to the heading\'s end', [title.left - 15, title.y], [title.right - 1, title.y], title.text],
        ['right of the heading back to its start', [title.right + 30, title.y], [title.left + 1, title.y], title.text],
        ['between the lines to the next line\'s end', [title.left - 15, (title.bottom + first.top) / 2], [first.right - 1, first.y], first.text],
        ['left margin to the right margin of one line', [first.left - 15, first.y], [first.right + 15, first.y], first.text],
      ];
      for (const [what, from, to, expected] of cases) {
        // The last case's selection goes first, and with it the highlight bar shown under it.
        await page.evaluate(() => document.getSelection().removeAllRanges());
        await page.waitForFunction(() => document.getElementById('hlBar')?.classList.contains('closed') ?? true);
        await page.mouse.move(...from);
        await page.mouse.down();
        for (const f of [0.3, 0.6, 1]) await page.mouse.move(from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f, { steps: 2 });
        await page.mouse.up();
        assert.equal((await selection(page)).trim(), expected, what);
      }
      assert.equal(await inReader(page, (reader) => [reader.state.currentPage, reader.state.partZoom]).then(String), '1,', 'no drag turned or zoomed');
    });
  });

  // In the two-page view a click in the middle of the stage does nothing else.
  test('a double click selects a word, a triple click its line', async () => {
    await withDoc('book300.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await layersReady(page);
      const [, first] = await lines(page);
      const word = first.text.split(' ')[0];
      await page.mouse.click(first.left + 3, first.y, { clickCount: 2 });
      assert.equal((await selection(page)).trim(), word);
      await page.mouse.click(first.left + 3, first.y, { clickCount: 3 });
      assert.equal((await selection(page)).trim(), first.text);
    });
  });

  // In the plain view a click on the page is part zoom's: on the text it waits to see whether
  // a second click follows, which selects instead.
  test('in the plain view a double click selects a word, a triple click its line, neither zooms; one click zooms', async () => {
    await withDoc('book300.pdf', {}, async ({ page }) => {
      await layersReady(page);
      const [, first] = await lines(page);
      const word = first.text.split(' ')[0];
      const settled = async () => {
        // Longer than a single click on the text is held back before it zooms.
        await page.waitForTimeout(800);
        return inReader(page, (reader) => reader.state.partZoom);
      };
      await page.mouse.click(first.left + 3, first.y, { clickCount: 2 });
      assert.equal(await settled(), null, 'the double click did not zoom');
      assert.equal((await selection(page)).trim(), word);
      await page.mouse.click(first.left + 3, first.y, { clickCount: 3 });
      assert.equal(await settled(), null, 'the triple click did not zoom');
      assert.equal((await selection(page)).trim(), first.text);

      await page.mouse.click(first.left + 3, first.y);
      await waitUntil(page, (reader) => reader.state.partZoom === 'top');
    });
  });
});

describe('search', () => {
  const count = (page) => page.$eval('#findCount', (el) => el.textContent);
  const waitCount = (page, text) => waitUntil(page, (reader, text) => document.getElementById('findCount').textContent === text, text);
  const selectedHitPage = (page) => page.evaluate(() => {
    const hit = document.querySelector('#pageHost .textLayer .highlight.selected');
    return hit ? Number(hit.closest('.page-overlay').dataset.page) : null;
  });

  test('Ctrl+F finds across pages; Enter, Shift+Enter and F3 walk the hits; Escape clears', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      await page.keyboard.press('Control+f');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'findInput');
      await page.keyboard.type('needle');
      // From page 1 the first hit is on page 2; "Needle" in capitals on page 7 counts too.
      await waitCount(page, '1 / 4');
      await waitUntil(page, (reader) => reader.state.currentPage === 2);
      await layersReady(page);
      await waitUntil(page, () => document.querySelector('#pageHost .highlight.selected'));
      assert.equal(await selectedHitPage(page), 2);

      const steps = [
        ['Enter', '2 / 4', 4], ['Enter', '3 / 4', 4], ['Enter', '4 / 4', 7],
        ['Enter', '1 / 4', 2], ['Shift+Enter', '4 / 4', 7], ['F3', '1 / 4', 2], ['Shift+F3', '4 / 4', 7],
      ];
      for (const [key, text, onPage] of steps) {
        await page.keyboard.press(key);
        await waitCount(page, text);
        await waitUntil(page, (reader, p) => reader.state.currentPage === p, onPage);
        await layersReady(page);
        await waitUntil(page, (reader, p) => document.querySelector(`.page-overlay[data-page="${p}"] .highlight.selected`), onPage);
      }
      // Typing in the box never reaches the reader's keys (d would switch to spreads).
      assert.equal(await inReader(page, (reader) => reader.store.spreadMode()), false);

      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('#findBox', (b) => b.classList.contains('closed')), true);
      assert.equal(await page.$$eval('#pageHost .highlight', (h) => h.length), 0);
      assert.equal(await count(page), '');
    });
  });

  test('a hit on another page is marked in the frame its page appears in, on a slowed machine too', async () => {
    await withDoc('links.pdf', {}, async ({ context, page }) => {
      await layersReady(page);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
      // For each page the search goes to: whether its hit was marked when its picture came.
      await page.evaluate(() => {
        const host = document.getElementById('pageHost');
        window.markedOnArrival = {};
        new MutationObserver(() => {
          const label = host.querySelector('.page-layer.base')?.getAttribute('aria-label');
          const num = Number(/第 (\d+) 页/.exec(label ?? '')?.[1]);
          if (num && !(num in window.markedOnArrival)) {
            window.markedOnArrival[num] = !!host.querySelector(`.page-overlay[data-page="${num}"] .highlight.selected`);
          }
        }).observe(host, { childList: true, subtree: true });
      });
      await page.keyboard.press('Control+f');
      await page.keyboard.type('needle');
      await waitCount(page, '1 / 4');
      await waitUntil(page, () => 2 in window.markedOnArrival);
      await page.keyboard.press('Enter');
      await waitCount(page, '2 / 4');
      await waitUntil(page, () => 4 in window.markedOnArrival);
      assert.deepEqual(await page.evaluate(() => window.markedOnArrival), { 1: false, 2: true, 4: true });
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    });
  });

  test('the case and whole-word switches narrow the search at once', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      await page.keyboard.press('Control+f');
      await page.keyboard.type('needle');
      await waitCount(page, '1 / 4');
      // "NEEDLE" on page 7 no longer counts; the focus stays in the box.
      await page.click('#btnFindCase');
      await waitCount(page, '1 / 3');
      assert.equal(await page.getAttribute('#btnFindCase', 'aria-pressed'), 'true');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'findInput');
      await page.click('#btnFindCase');
      await page.fill('#findInput', 'need');
      await waitCount(page, '1 / 4');
      await page.click('#btnFindWord');
      await waitCount(page, '无结果');
    });
  });

  test('the results list names each hit by its printed page and a line of text; a row goes there', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      await page.keyboard.press('Control+f');
      await page.keyboard.type('needle');
      await waitCount(page, '1 / 4');
      await page.click('#btnFindList');
      // links.pdf numbers its pages i, ii, iii, then 1, 2, ...
      const rows = await waitUntil(page, () => {
        const r = [...document.querySelectorAll('#findResults .find-result')];
        return r.length === 4 && r.map((x) => [x.querySelector('.find-result-page').textContent, x.querySelector('mark').textContent]);
      });
      assert.deepEqual(rows, [['第 ii 页', 'needle'], ['第 1 页', 'needle'], ['第 1 页', 'needle'], ['第 4 页', 'NEEDLE']]);
      assert.match(await page.textContent('#findResults .find-result:first-child .find-result-text'), /a needle in the text/);
      await page.click('#findResults .find-result:last-child');
      await waitUntil(page, (reader) => reader.state.currentPage === 7);
      await page.keyboard.press('Escape');
      assert.equal(await page.getAttribute('#findResults', 'class'), 'closed');
    });
  });

  test('width-insensitive, Chinese without word boundaries, 无结果 when nothing matches', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      await page.keyboard.press('Control+f');
      for (const [query, expected, onPage] of [['pdf', '1 / 1', 8], ['阅读', '1 / 1', 8], ['读', '1 / 2', 8], ['zebra', '无结果', null]]) {
        await page.fill('#findInput', query);
        await waitCount(page, expected);
        if (onPage) await waitUntil(page, (reader, p) => reader.state.currentPage === p, onPage);
      }
    });
  });

  test('a second search of the same book, after a turn, extracts no text again', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      await inReader(page, async (reader) => {
        const proto = Object.getPrototypeOf(await reader.state.pdfDoc.getPage(1));
        const original = proto.getTextContent;
        window.__textExtractions = 0;
        proto.getTextContent = function (...args) {
          window.__textExtractions += 1;
          return original.apply(this, args);
        };
      });
      await page.keyboard.press('Control+f');
      await page.keyboard.type('needle');
      await waitCount(page, '1 / 4');
      await waitUntil(page, () => window.__textExtractions === 8);
      await page.keyboard.press('Escape');
      await page.keyboard.press('ArrowRight');
      await waitUntil(page, (reader) => reader.state.currentPage === 3 && !reader.state.animating);

      await page.keyboard.press('Control+f');
      await page.fill('#findInput', 'body');
      await waitCount(page, '2 / 6');
      assert.equal(await page.evaluate(() => window.__textExtractions), 8, 'no page extracted twice');
    });
  });
});

describe('links', () => {
  test('internal links jump at once; web and mail links go to the host; other schemes do nothing', async () => {
    await withDoc('links.pdf', { host: {} }, async ({ page }) => {
      await layersReady(page);
      const named = await linkCentre(page, 1, LINK_RECTS.named);
      assert.equal(named.cursor, 'pointer');
      await page.evaluate(() => {
        window.__turned = false;
        new MutationObserver(() => {
          if (document.querySelector('#pageHost .turn-active, #pageHost .curl-layer')) window.__turned = true;
        }).observe(document.getElementById('pageHost'), { subtree: true, childList: true, attributes: true });
      });
      await page.mouse.click(named.x, named.y);
      await waitUntil(page, (reader) => reader.state.currentPage === 6);
      assert.equal(await inReader(page, (reader) => reader.state.partZoom), null, 'the link won over part zoom');
      await showAt(page, 1);

      const explicit = await linkCentre(page, 1, LINK_RECTS.explicit);
      await page.mouse.click(explicit.x, explicit.y);
      await waitUntil(page, (reader) => reader.state.currentPage === 5);
      assert.equal(await page.evaluate(() => window.__turned), false, 'no turn animation');
      await showAt(page, 1);

      for (const rect of [LINK_RECTS.web, LINK_RECTS.mail]) {
        const at = await linkCentre(page, 1, rect);
        await page.mouse.click(at.x, at.y);
      }
      const opened = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.op === 'openUri').map((c) => c.uri));
      assert.deepEqual(opened, ['https://example.org/velleaf?from=pdf', 'mailto:reader@example.org']);
      assert.equal(await inReader(page, (reader) => reader.state.currentPage), 1);
      // The script and bare-number links get no area: nothing to follow there.
      assert.equal(await linkCentre(page, 1, LINK_RECTS.script), null);
      assert.equal(await linkCentre(page, 1, LINK_RECTS.bare), null);
      assert.equal(await page.$$eval('#pageHost .link-area', (a) => a.length), 4);
    });
  });

  test('in a browser a web link opens a new tab without access back', async () => {
    await withDoc('links.pdf', {
      init: () => {
        window.open = (...args) => {
          window.__opened = args;
          return null;
        };
      },
    }, async ({ page }) => {
      await layersReady(page);
      const web = await linkCentre(page, 1, LINK_RECTS.web);
      await page.mouse.click(web.x, web.y);
      await waitUntil(page, () => window.__opened);
      assert.deepEqual(await page.evaluate(() => window.__opened), ['https://example.org/velleaf?from=pdf', '_blank', 'noopener']);
    });
  });

  test('a link in the turning third of a spread wins over the turn', async () => {
    await withDoc('links.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await showAt(page, 2);
      const back = await linkCentre(page, 3, LINK_RECTS.backRight);
      const fraction = await page.evaluate((x) => x / window.innerWidth, back.x);
      assert.ok(fraction > 2 / 3, 'the link lies in the right third');
      await page.mouse.click(back.x, back.y);
      await waitUntil(page, (reader) => reader.state.currentPage === 1 && !reader.state.animating);
    });
  });
});

describe('history', () => {
  test('Alt+Left and Alt+Right step over jumps, not over turns; the mouse buttons do the same', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      const at = (p) => waitUntil(page, (reader, p) => reader.state.currentPage === p && !reader.state.animating, p);
      const named = await linkCentre(page, 1, LINK_RECTS.named);
      await page.mouse.click(named.x, named.y);
      await at(6);
      await page.keyboard.press('ArrowRight');
      await at(7);
      await page.keyboard.press('Alt+ArrowLeft');
      await at(1);
      await page.keyboard.press('Alt+ArrowRight');
      await at(7);
      await page.keyboard.press('End');
      await at(8);
      await page.keyboard.press('Home');
      await at(1);
      await page.keyboard.press('Alt+ArrowLeft');
      await at(8);
      // The mouse's back (3) and forward (4) buttons.
      await page.dispatchEvent('#stage', 'mouseup', { button: 3 });
      await at(7);
      await page.dispatchEvent('#stage', 'mouseup', { button: 4 });
      await at(8);
      // Nothing behind the first place: a further step back stays.
      await page.keyboard.press('Alt+ArrowLeft');
      await at(7);
      await page.keyboard.press('Alt+ArrowLeft');
      await at(1);
      await page.keyboard.press('Alt+ArrowLeft');
      await page.waitForTimeout(150);
      await at(1);
    });
  });
});

describe('printed page numbers', () => {
  test('the indicator shows the label beside the index, in single view and spread', async () => {
    await withDoc('links.pdf', {}, async ({ page }) => {
      await waitUntil(page, () => document.getElementById('pageIndicator').textContent === 'i (1) / 8');
      await showAt(page, 5);
      assert.equal(await indicator(page), '2 (5) / 8');
    });
    await withDoc('links.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await showAt(page, 3);
      assert.equal(await indicator(page), 'ii-iii (2-3) / 8');
      await showAt(page, 4);
      assert.equal(await indicator(page), '1-2 (4-5) / 8');
    });
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await showAt(page, 3);
      assert.equal(await indicator(page), '3 / 10');
    });
  });

  test('a label thousands of characters long is cut short in the indicator and shown whole on hover', async () => {
    await withDoc('long-label.pdf', { clock: true }, async ({ page }) => {
      await waitUntil(page, () => document.querySelector('#pageIndicator .page-label'));
      await pauseClock(page);
      await inReader(page, (reader) => reader.ui.showIndicator());
      const shown = await page.$eval('#pageIndicator', (el) => {
        const label = el.querySelector('.page-label');
        return {
          text: el.textContent, width: el.getBoundingClientRect().width, title: label.title,
          cut: label.scrollWidth > label.clientWidth, viewport: window.innerWidth,
        };
      });
      assert.equal(shown.text, `${LONG_LABEL} (1) / 2`, 'the live region still reads the whole label');
      assert.equal(shown.title, LONG_LABEL);
      assert.ok(shown.cut, 'the label is cut short');
      assert.ok(shown.width < shown.viewport / 2, `the indicator is ${shown.width} px wide`);
      // On hover the indicator stays in view after its usual time, for the whole label to be read.
      const box = await page.$eval('#pageIndicator .page-label', (l) => l.getBoundingClientRect().toJSON());
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.clock.runFor(3000);
      assert.equal(await page.$eval('#pageIndicator', (el) => el.className), 'fade-out');
      // The hover can reach the style a frame after the fade began: it comes back, and stays.
      await waitUntil(page, () => getComputedStyle(document.getElementById('pageIndicator')).opacity === '1');
      await page.clock.runFor(3000);
      assert.equal(await page.$eval('#pageIndicator', (el) => getComputedStyle(el).opacity), '1');
      await page.mouse.move(10, 300);
      await waitUntil(page, () => getComputedStyle(document.getElementById('pageIndicator')).opacity === '0');
      await showAt(page, 2);
      assert.equal(await indicator(page), '2 / 2');
    });
  });

  test('the go-to-page box takes a label as the book prints it, anything else as an index', async () => {
    const cases = [['iii', 3], ['III', 3], ['2', 5], ['5', 8], ['7', 7], ['6.9', 6], ['xx', null], ['9', null]];
    await withDoc('links.pdf', {}, async ({ page }) => {
      await layersReady(page);
      for (const [typed, expected] of cases) {
        await showAt(page, 1);
        await page.keyboard.press('Control+g');
        assert.equal(await page.$eval('#jumpInput', (i) => i.type), 'text');
        await page.keyboard.type(typed);
        await page.keyboard.press('Enter');
        if (expected === null) {
          assert.equal(await toastText(page), '页码超出范围', typed);
          assert.equal(await inReader(page, (reader) => reader.state.currentPage), 1, typed);
        } else {
          await waitUntil(page, (reader, p) => reader.state.currentPage === p, expected);
        }
      }
    });
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      await page.keyboard.press('Control+g');
      assert.equal(await page.$eval('#jumpInput', (i) => i.type), 'number', 'no labels: the number field as before');
    });
  });
});
