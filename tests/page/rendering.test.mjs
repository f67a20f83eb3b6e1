// Reader state and rendering: views and spreads, the fit scale, drawing at the
// screen's resolution, the render cache and its generations, the gutter.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  inReader, openFixture, pauseClock, readerSession, SPREAD_ON, viewState, waitForCached,
} from './helpers.mjs';

const { open, withDoc } = readerSession();

describe('views and the fit scale', () => {
  test('two-page view of 10 pages: the cover alone, then pairs, the last page alone', async () => {
    await withDoc('pages10.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      const seen = [];
      for (let p = 1; p <= 10; p++) {
        await inReader(page, (reader, p) => reader.render.showPage(p), p);
        const v = await inReader(page, (reader) => [reader.state.currentPage, reader.state.visiblePages(), reader.dom.pageIndicator.textContent]);
        seen.push(v);
      }
      assert.deepEqual(seen, [
        [1, [1], '1 / 10'], [2, [2, 3], '2-3 / 10'], [2, [2, 3], '2-3 / 10'], [4, [4, 5], '4-5 / 10'],
        [4, [4, 5], '4-5 / 10'], [6, [6, 7], '6-7 / 10'], [6, [6, 7], '6-7 / 10'], [8, [8, 9], '8-9 / 10'],
        [8, [8, 9], '8-9 / 10'], [10, [10], '10 / 10'],
      ]);
      assert.deepEqual(await inReader(page, (reader) => [reader.state.spreadStart(0), reader.state.spreadStart(7), reader.state.spreadStart(1)]), [1, 6, 1]);
    });
  });

  // Window 1100 x 800, stage margin 48: 1052 x 752 for pages of 600 x 800 points.
  const FITS = [
    ['single view', 'pages10.pdf', null, [1], [[564, 752]]],
    ['two-page view fits two page widths, the cover included', 'pages10.pdf', SPREAD_ON, [1, 2], [[526, 701], [1052, 701]]],
    ['a one-page document in the two-page view fits one page width', 'one.pdf', SPREAD_ON, [1], [[564, 752]]],
    ['a two-page document shows 1 and then 2 alone, at the two-column scale', 'two.pdf', SPREAD_ON, [1, 2], [[526, 701], [526, 701]]],
  ];
  for (const [name, fixture, storage, pages, sizes] of FITS) {
    test(name, async () => {
      await withDoc(fixture, { storage }, async ({ page }) => {
        const got = [];
        for (const p of pages) {
          await inReader(page, (reader, p) => reader.render.showPage(p), p);
          got.push((await viewState(page)).css);
        }
        assert.deepEqual(got, sizes);
      });
    });
  }

  for (const dpr of [1, 2]) {
    test(`pages are drawn at device resolution (ratio ${dpr}) and shown at their CSS size`, async () => {
      await withDoc('pages10.pdf', { deviceScaleFactor: dpr }, async ({ page }) => {
        const { css, backing } = await viewState(page);
        assert.deepEqual(css, [564, 752]);
        assert.ok(Math.abs(backing[0] - 564 * dpr) <= 1 && Math.abs(backing[1] - 752 * dpr) <= 1, `backing ${backing}`);
      });
    });
  }

  test('an image too large to decode is left out, and its page is drawn without it', async () => {
    // huge-image.pdf: a black image of 144 megapixels covers the whole page.
    await withDoc('huge-image.pdf', {}, async ({ page, console: lines }) => {
      const dark = await inReader(page, (reader) => {
        const c = reader.dom.pageHost.querySelector('.page-layer.base');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] < 80 && d[i + 1] < 80 && d[i + 2] < 80) n++;
        return n / (d.length / 4);
      });
      assert.ok(dark < 0.2, `${Math.round(dark * 100)} % of the page is dark`);
      assert.ok(lines.some((l) => /exceeded maximum allowed size/i.test(l)), lines.join('\n'));
    });
  });

  test('text in a standard font and CJK text in a non-embedded CID font are drawn', async () => {
    const r = await open();
    try {
      const inked = {};
      for (const f of ['one.pdf', 'cjk.pdf']) {
        assert.equal(await openFixture(r.page, f), true);
        inked[f] = await inReader(r.page, (reader) => {
          const c = reader.dom.pageHost.querySelector('.page-layer.base');
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let dark = 0;
          for (let i = 0; i < d.length; i += 4) if (d[i] < 80 && d[i + 1] < 80 && d[i + 2] < 80) dark++;
          return dark;
        });
      }
      // one.pdf: a 4-point frame and a label; cjk.pdf: no frame, only the two lines of glyphs.
      assert.ok(inked['one.pdf'] > 2000, `one.pdf has ${inked['one.pdf']} dark pixels`);
      assert.ok(inked['cjk.pdf'] > 2000, `cjk.pdf has ${inked['cjk.pdf']} dark pixels`);
      assert.ok(!r.console.some((l) => /cmap|Unable to load/i.test(l)), r.console.join('\n'));
    } finally {
      await r.context.close();
    }
  });
});

describe('the render cache', () => {
  let r;
  before(async () => {
    r = await open();
    await openFixture(r.page, 'pages10.pdf');
    // Let the background pre-render of the first display finish first.
    await waitForCached(r.page, [1, 2, 3]);
  });
  after(() => r.context.close());

  test('eight pages drawn without hits push out the first; a hit on the oldest saves it instead', async () => {
    const keys = await inReader(r.page, async (reader) => {
      reader.render.invalidateRenders();
      for (let p = 1; p <= 8; p++) await reader.render.renderPage(p);
      const plain = [...reader.render.renderCache.keys()];
      reader.render.invalidateRenders();
      for (let p = 1; p <= 7; p++) await reader.render.renderPage(p);
      await reader.render.renderPage(1);
      await reader.render.renderPage(8);
      return [plain, [...reader.render.renderCache.keys()]];
    });
    assert.deepEqual(keys, [[2, 3, 4, 5, 6, 7, 8], [3, 4, 5, 6, 7, 1, 8]]);
  });

  test('bounded in bytes too: at zoom 4 three drawings fill it, and the pushed-out canvases give their pixels back', async () => {
    const result = await inReader(r.page, async (reader) => {
      reader.state.setUserZoom(4);
      reader.render.invalidateRenders();
      const drawn = [];
      for (let p = 1; p <= 5; p++) drawn.push(await reader.render.renderPage(p));
      const result = [[...reader.render.renderCache.keys()], drawn.map((c) => c.width > 0 && c.height > 0)];
      reader.state.setUserZoom(1);
      reader.render.invalidateRenders();
      return result;
    });
    assert.deepEqual(result, [[3, 4, 5], [false, false, true, true, true]]);
  });

  test('an entry serves a request within 1e-6 of its scale, not beyond', async () => {
    const served = await inReader(r.page, async (reader) => {
      reader.render.invalidateRenders();
      const first = await reader.render.renderPage(4);
      const scale = reader.state.baseScale * reader.state.userZoom;
      const entry = reader.render.renderCache.get(4);
      entry.scale = scale * 1.0000005;
      const near = (await reader.render.renderPage(4)) === first;
      entry.scale = scale * 1.00001;
      const far = (await reader.render.renderPage(4)) === first;
      // The mismatching entry was replaced in place by the new drawing.
      return [near, far, reader.render.renderCache.get(4).canvas !== first, reader.render.renderCache.get(4).scale === scale];
    });
    assert.deepEqual(served, [true, false, true, true]);
  });

  test('a render overtaken by an invalidation yields null and is not cached', async () => {
    const result = await inReader(r.page, async (reader) => {
      reader.render.invalidateRenders();
      const pending = reader.render.renderPage(6);
      reader.render.invalidateRenders();
      return [await pending, reader.render.renderCache.has(6)];
    });
    assert.deepEqual(result, [null, false]);
  });

  test('a display whose render went stale leaves the screen and the stored page unchanged', async () => {
    const before = await viewState(r.page);
    const after = await inReader(r.page, async (reader) => {
      const shown = reader.dom.pageHost.querySelector('.page-layer.base');
      const pending = reader.render.showPage(9);
      reader.render.invalidateRenders();
      await pending;
      return [reader.dom.pageHost.querySelector('.page-layer.base') === shown, reader.state.docState().page];
    });
    assert.deepEqual(after, [true, 1]);
    assert.equal((await viewState(r.page)).indicator, before.indicator);
  });
});

describe('what PDF.js holds of the pages read', () => {
  // A scanned book read through held every page's decoded pictures: 240 MiB more in 100 turns
  // of a 40-page scan.
  test('pages read and left far behind are let go; those about the reading place are kept', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      const held = await inReader(page, async (reader) => {
        for (let p = 1; p <= 20; p++) await reader.render.showPage(p);
        const doc = reader.state.pdfDoc;
        const pages = [];
        for (let p = 1; p <= 24; p++) {
          // A page PDF.js has made nothing of, or has let go, holds no drawing state.
          if ((await doc.getPage(p))._intentStates.size > 0) pages.push(p);
        }
        return pages;
      });
      assert.ok(held.every((p) => Math.abs(p - 20) <= 3), `held: ${held}`);
      assert.ok(held.includes(20), `held: ${held}`);
    });
  });
});

describe('pre-rendering the neighbours', () => {
  test('single-page view: next, previous, then one further each way', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await waitForCached(page, [1, 2, 3]);
      await inReader(page, async (reader) => {
        reader.render.invalidateRenders();
        await reader.render.showPage(5);
      });
      await waitForCached(page, [5, 6, 4, 7, 3]);
      const keys = await inReader(page, (reader) => [...reader.render.renderCache.keys()]);
      assert.deepEqual(keys, [5, 6, 4, 7, 3], JSON.stringify(keys));
    });
  });

  test('nothing is drawn for later while a turn animates; the neighbours follow once it has ended', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await waitForCached(page, [1, 2, 3]);
      const cachedDuringTurn = await inReader(page, async (reader) => {
        reader.render.invalidateRenders();
        await reader.render.showPage(5);
        // The turn starts well within the 60 ms before page 5's neighbours are due.
        reader.turning.turnPage(1);
        const seen = new Set();
        while (reader.state.animating) {
          for (const k of reader.render.renderCache.keys()) seen.add(k);
          await new Promise((resolve) => requestAnimationFrame(resolve));
        }
        return [...seen].sort((a, b) => a - b);
      });
      assert.deepEqual(cachedDuringTurn, [5, 6]);
      await waitForCached(page, [4, 7, 8]);
    });
  });

  test('two-page view: the next spread and the previous view are composed', async () => {
    await withDoc('pages10.pdf', { storage: SPREAD_ON }, async ({ page }) => {
      await waitForCached(page, ['s2']);
      await inReader(page, async (reader) => {
        reader.render.invalidateRenders();
        await reader.render.showPage(4);
      });
      await waitForCached(page, ['s6', 's2']);
      assert.ok(await inReader(page, (reader) => reader.render.renderCache.has('s4')));
    });
  });
});

describe('composed spreads', () => {
  // Gutter bands are max(8, 1.2 % of the composed width) wide on each side of the seam.
  const CASES = [[250, 8], [1000, 24]];
  for (const [half, gw] of CASES) {
    test(`a composed canvas ${2 * half} pixels wide has ${gw}-pixel shadow bands`, async () => {
      const r = await open();
      try {
        const row = await inReader(r.page, (reader, half) => {
          const white = (w, h) => {
            const c = document.createElement('canvas');
            c.width = w;
            c.height = h;
            c.style.width = `${w}px`;
            c.style.height = `${h}px`;
            const ctx = c.getContext('2d');
            ctx.fillStyle = '#fff';
            ctx.fillRect(0, 0, w, h);
            return c;
          };
          // The right page is shorter: the white fill shows beneath it.
          const spread = reader.render.composeSpread(white(half, 100), white(half, 60));
          const d = spread.getContext('2d').getImageData(0, 80, spread.width, 1).data;
          return { size: [spread.width, spread.height, spread.style.width, spread.style.height], red: [...d].filter((_, i) => i % 4 === 0) };
        }, half);
        assert.deepEqual(row.size, [2 * half, 100, `${2 * half}px`, '100px']);
        // The gradients fade to nothing at the outer edges, so the outermost
        // pixel of each band may round to white.
        const shaded = row.red.map((v, x) => (v < 255 ? x : -1)).filter((x) => x >= 0);
        assert.ok(shaded[0] >= half - gw && shaded[0] <= half - gw + 1, `left band starts at ${shaded[0]}`);
        assert.ok(shaded.at(-1) <= half + gw - 1 && shaded.at(-1) >= half + gw - 2, `right band ends at ${shaded.at(-1)}`);
        assert.equal(shaded.length, shaded.at(-1) - shaded[0] + 1, 'one unbroken band across the seam');
        assert.ok(row.red[half - 1] < row.red[half - gw + 2] && row.red[half] < row.red[half + gw - 3], 'darkest at the seam');
      } finally {
        await r.context.close();
      }
    });
  }
});

describe('the page indicator', () => {
  test('fades 2500 ms after it was last shown', async () => {
    await withDoc('pages10.pdf', { clock: true }, async ({ page }) => {
      await pauseClock(page);
      await inReader(page, (reader) => reader.ui.showIndicator());
      await page.clock.runFor(1000);
      await inReader(page, (reader) => reader.ui.showIndicator());
      await page.clock.runFor(2499);
      assert.equal(await page.$eval('#pageIndicator', (e) => e.className), '');
      await page.clock.runFor(1);
      assert.equal(await page.$eval('#pageIndicator', (e) => e.className), 'fade-out');
    });
  });
});
