// Part zoom: the band's scale and size, entering, switching and leaving, its
// guards, ribbons, a resize, and a band that cannot be drawn.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inReader, openFixture, readerSession, toastText, waitUntil } from './helpers.mjs';

const session = readerSession();
const { open } = session;

// A 1000 x 700 stage leaves 952 x 652 for the band.
const STAGE = { width: 1000, height: 700 };

const withDoc = (opts, fn) => session.withReader({ viewport: STAGE, doc: 'pages10.pdf', ...opts }, fn);

/** The page host's dressing and what it holds. */
const hostState = (page) => inReader(page, (reader) => {
  const h = reader.dom.pageHost;
  const band = h.querySelector('.part-zoom-wrap > canvas');
  return {
    zone: reader.state.partZoom,
    cls: h.className,
    size: [h.style.width, h.style.height, h.style.overflow],
    // The text layer lies over whatever view is shown; it is not part of the view itself.
    children: [...h.children].filter((c) => !c.classList.contains('page-overlay')).map((c) => c.className),
    band: band && { cls: band.className, css: [band.style.width, band.style.height], backing: [band.width, band.height], position: band.style.position },
    frameHeight: h.querySelector('.part-zoom-wrap')?.style.height ?? null,
  };
});

test('pageClickZone: thirds, each boundary belonging to the lower zone', async () => {
  const r = await open();
  try {
    const zones = await inReader(r.page, (reader) => [0, 0.3333, 1 / 3, 0.5, 2 / 3, 1].map(reader.partZoom.pageClickZone));
    assert.deepEqual(zones, ['top', 'top', 'middle', 'middle', 'bottom', 'bottom']);
  } finally {
    await r.context.close();
  }
});

describe('the band', () => {
  const CASES = [
    // device pixel ratio, user zoom
    [1, 1], [2, 1], [1, 2],
  ];
  for (const [dpr, zoom] of CASES) {
    test(`a 600 x 800 page, ratio ${dpr}, zoom ${zoom}: scale 1.58667, 952 x 423 CSS pixels`, async () => {
      await withDoc({ deviceScaleFactor: dpr }, async ({ page }) => {
        await inReader(page, (reader, zoom) => reader.viewModes.setZoom(zoom), zoom);
        await inReader(page, (reader) => reader.render.showPage(3));
        await inReader(page, (reader) => reader.partZoom.togglePartZoom('middle'));
        const s = await hostState(page);
        assert.deepEqual(s, {
          zone: 'middle',
          cls: 'part-middle',
          size: ['952px', '652px', 'hidden'],
          children: ['part-zoom-wrap'],
          band: { cls: 'page-layer base', css: ['952px', '423px'], backing: [952 * dpr, 423 * dpr], position: 'relative' },
          frameHeight: '423px',
        });
        const key = await inReader(page, (reader) => [...reader.render.renderCache.keys()].filter((k) => String(k).startsWith('pz')));
        assert.deepEqual(key, ['pz3-middle-1.58667']);
      });
    });
  }

  test('a tall page: the height limits the fit, and the narrower band stands in the middle of the frame', async () => {
    await withDoc({}, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(8));
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('top'));
      const s = await hostState(page);
      assert.deepEqual(s.band.css, ['952px', '652px']);
      assert.ok(await inReader(page, (reader) => reader.render.renderCache.has('pz8-top-1.30400')));
      // The band, 300 x 1.304 = 391 pixels wide, is the pale red top third of the page.
      const row = await inReader(page, (reader) => {
        const c = reader.dom.pageHost.querySelector('.part-zoom-wrap > canvas');
        const d = c.getContext('2d').getImageData(0, 326, c.width, 1).data;
        return [100, 476, 850].map((x) => [d[4 * x], d[4 * x + 1], d[4 * x + 2]]);
      });
      assert.deepEqual(row, [[255, 255, 255], [255, 217, 217], [255, 255, 255]]);
    });
  });
});

describe('entering, switching and leaving', () => {
  test('U then U: the top third with its toast, then the whole page again', async () => {
    await withDoc({}, async ({ page }) => {
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('top'));
      assert.equal(await toastText(page), '上部放大 · 再点同区或 U 键恢复');
      assert.equal((await hostState(page)).cls, 'part-top');
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('top'));
      assert.equal(await toastText(page), '已恢复整页');
      assert.deepEqual(await hostState(page), {
        zone: null, cls: '', size: ['488px', '652px', ''], children: ['page-layer base'], band: null, frameHeight: null,
      });
    });
  });

  test('U then M switches directly; leaving puts back the very page layer that was shown, without drawing', async () => {
    await withDoc({}, async ({ page }) => {
      await inReader(page, (reader) => {
        window.__before = reader.dom.pageHost.querySelector('.page-layer.base');
      });
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('top'));
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('middle'));
      assert.equal(await toastText(page), '中部放大 · 再点同区或 M 键恢复');
      assert.equal((await hostState(page)).cls, 'part-middle');
      const restored = await inReader(page, async (reader) => {
        let drawn = 0;
        const getPage = reader.state.pdfDoc.getPage.bind(reader.state.pdfDoc);
        // The text layer may ask for the page's text; only drawing counts.
        reader.state.pdfDoc.getPage = async (n) => {
          const pdfPage = await getPage(n);
          const render = pdfPage.render.bind(pdfPage);
          pdfPage.render = (...args) => {
            drawn += 1;
            return render(...args);
          };
          return pdfPage;
        };
        await reader.partZoom.clearPartZoom(false);
        return [reader.dom.pageHost.firstChild === window.__before, drawn, reader.dom.toast.textContent];
      });
      assert.deepEqual(restored, [true, 0, '已恢复整页']);
    });
  });

  test('a bookmarked page has no ribbon while zoomed, and has it again afterwards', async () => {
    await withDoc({}, async ({ page }) => {
      await inReader(page, (reader) => reader.navigation.toggleBookmark());
      const ribbons = () => page.$$eval('#pageHost .bookmark-ribbon', (rs) => rs.length);
      assert.equal(await ribbons(), 1);
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('bottom'));
      assert.equal(await ribbons(), 0);
      await inReader(page, (reader) => reader.partZoom.clearPartZoom(true));
      assert.equal(await ribbons(), 1);
    });
  });

  test('a window resize keeps the zone and fits it to the new stage', async () => {
    await withDoc({}, async ({ page }) => {
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('bottom'));
      await page.setViewportSize({ width: 800, height: 700 });
      await waitUntil(page, (reader) => reader.dom.pageHost.style.width === '752px' && reader.dom.pageHost.querySelector('.part-zoom-wrap'));
      const s = await hostState(page);
      assert.deepEqual([s.zone, s.cls, s.band.css], ['bottom', 'part-bottom', ['752px', '334px']]);
    });
  });

  test('a band that cannot be drawn leaves part zoom off with the whole page shown', async () => {
    await withDoc({}, async ({ page, console }) => {
      const result = await inReader(page, async (reader) => {
        const before = reader.dom.pageHost.querySelector('.page-layer.base');
        reader.state.pdfDoc.getPage = () => Promise.reject(new Error('page cannot be read'));
        await reader.partZoom.togglePartZoom('top');
        return [reader.state.partZoom, reader.dom.pageHost.className, reader.dom.pageHost.firstChild === before, reader.dom.pageHost.children.length];
      });
      assert.deepEqual(result, [null, '', true, 1]);
      assert.ok(console.some((l) => l.startsWith('error:') && l.includes('page cannot be read')), console.join('\n'));
    });
  });
});

describe('guards', () => {
  test('rotated, or in the two-page view, it says why; rotation is checked first', async () => {
    await withDoc({ host: { data: '{"settings":{"spread":true},"migrated":true}' } }, async ({ page }) => {
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('top'));
      assert.equal(await toastText(page), '双页模式下不支持局部放大');
      await inReader(page, (reader) => reader.viewModes.setRotation(90));
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('top'));
      assert.equal(await toastText(page), '局部放大仅在普通横屏模式下可用');
      assert.equal(await inReader(page, (reader) => reader.state.partZoom), null);
    });
  });

  test('without a document, or during a turn, nothing happens at all', async () => {
    const r = await open({ viewport: STAGE });
    try {
      await inReader(r.page, (reader) => reader.partZoom.togglePartZoom('top'));
      assert.equal(await toastText(r.page), null);
      await openFixture(r.page, 'pages10.pdf');
      await inReader(r.page, (reader) => reader.dom.toast.classList.add('fade-out'));
      await inReader(r.page, async (reader) => {
        reader.turning.turnPage(1);
        await reader.partZoom.togglePartZoom('top');
      });
      assert.deepEqual([await toastText(r.page), await inReader(r.page, (reader) => reader.state.partZoom)], [null, null]);
    } finally {
      await r.context.close();
    }
  });
});
