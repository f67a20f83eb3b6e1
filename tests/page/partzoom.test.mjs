// Part zoom: the band's scale and size, entering, switching and leaving, its
// guards, ribbons, a resize, and a band that cannot be drawn.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inApp, openFixture, readerSession, toastText, waitUntil } from './helpers.mjs';

const session = readerSession();
const { open } = session;

// A 1000 x 700 stage leaves 952 x 652 for the band.
const STAGE = { width: 1000, height: 700 };

const withDoc = (opts, fn) => session.withReader({ viewport: STAGE, doc: 'pages10.pdf', ...opts }, fn);

/** The page host's dressing and what it holds. */
const hostState = (page) => inApp(page, (app) => {
  const h = app.pageHost;
  const band = h.querySelector('.part-zoom-wrap > canvas');
  return {
    zone: app.partZoom,
    cls: h.className,
    size: [h.style.width, h.style.height, h.style.overflow],
    children: [...h.children].map((c) => c.className),
    band: band && { cls: band.className, css: [band.style.width, band.style.height], backing: [band.width, band.height], position: band.style.position },
    frameHeight: h.querySelector('.part-zoom-wrap')?.style.height ?? null,
  };
});

test('pageClickZone: thirds, each boundary belonging to the lower zone', async () => {
  const r = await open();
  try {
    const zones = await inApp(r.page, (app) => [0, 0.3333, 1 / 3, 0.5, 2 / 3, 1].map(app.pageClickZone));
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
        await inApp(page, (app, zoom) => app.setZoom(zoom), zoom);
        await inApp(page, (app) => app.showPage(3));
        await inApp(page, (app) => app.togglePartZoom('middle'));
        const s = await hostState(page);
        assert.deepEqual(s, {
          zone: 'middle',
          cls: 'part-middle',
          size: ['952px', '652px', 'hidden'],
          children: ['part-zoom-wrap'],
          band: { cls: 'page-layer base', css: ['952px', '423px'], backing: [952 * dpr, 423 * dpr], position: 'relative' },
          frameHeight: '423px',
        });
        const key = await inApp(page, (app) => [...app.renderCache.keys()].filter((k) => String(k).startsWith('pz')));
        assert.deepEqual(key, ['pz3-middle-1.58667']);
      });
    });
  }

  test('a tall page: the height limits the fit, and the narrower band stands in the middle of the frame', async () => {
    await withDoc({}, async ({ page }) => {
      await inApp(page, (app) => app.showPage(8));
      await inApp(page, (app) => app.togglePartZoom('top'));
      const s = await hostState(page);
      assert.deepEqual(s.band.css, ['952px', '652px']);
      assert.ok(await inApp(page, (app) => app.renderCache.has('pz8-top-1.30400')));
      // The band, 300 x 1.304 = 391 pixels wide, is the pale red top third of the page.
      const row = await inApp(page, (app) => {
        const c = app.pageHost.querySelector('.part-zoom-wrap > canvas');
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
      await inApp(page, (app) => app.togglePartZoom('top'));
      assert.equal(await toastText(page), '上部放大 · 再点同区或 U 键恢复');
      assert.equal((await hostState(page)).cls, 'part-top');
      await inApp(page, (app) => app.togglePartZoom('top'));
      assert.equal(await toastText(page), '已恢复整页');
      assert.deepEqual(await hostState(page), {
        zone: null, cls: '', size: ['488px', '652px', ''], children: ['page-layer base'], band: null, frameHeight: null,
      });
    });
  });

  test('U then M switches directly; leaving puts back the very page layer that was shown, without drawing', async () => {
    await withDoc({}, async ({ page }) => {
      await inApp(page, (app) => {
        window.__before = app.pageHost.querySelector('.page-layer.base');
      });
      await inApp(page, (app) => app.togglePartZoom('top'));
      await inApp(page, (app) => app.togglePartZoom('middle'));
      assert.equal(await toastText(page), '中部放大 · 再点同区或 M 键恢复');
      assert.equal((await hostState(page)).cls, 'part-middle');
      const restored = await inApp(page, async (app) => {
        let drawn = 0;
        const getPage = app.pdfDoc.getPage.bind(app.pdfDoc);
        app.pdfDoc.getPage = (n) => {
          drawn += 1;
          return getPage(n);
        };
        await app.clearPartZoom(false);
        return [app.pageHost.firstChild === window.__before, drawn, app.toast.textContent];
      });
      assert.deepEqual(restored, [true, 0, '已恢复整页']);
    });
  });

  test('a bookmarked page has no ribbon while zoomed, and has it again afterwards', async () => {
    await withDoc({}, async ({ page }) => {
      await inApp(page, (app) => app.toggleBookmark());
      const ribbons = () => page.$$eval('#pageHost .bookmark-ribbon', (rs) => rs.length);
      assert.equal(await ribbons(), 1);
      await inApp(page, (app) => app.togglePartZoom('bottom'));
      assert.equal(await ribbons(), 0);
      await inApp(page, (app) => app.clearPartZoom(true));
      assert.equal(await ribbons(), 1);
    });
  });

  test('a window resize keeps the zone and fits it to the new stage', async () => {
    await withDoc({}, async ({ page }) => {
      await inApp(page, (app) => app.togglePartZoom('bottom'));
      await page.setViewportSize({ width: 800, height: 700 });
      await waitUntil(page, (app) => app.pageHost.style.width === '752px' && app.pageHost.querySelector('.part-zoom-wrap'));
      const s = await hostState(page);
      assert.deepEqual([s.zone, s.cls, s.band.css], ['bottom', 'part-bottom', ['752px', '334px']]);
    });
  });

  test('a band that cannot be drawn leaves part zoom off with the whole page shown', async () => {
    await withDoc({}, async ({ page, console }) => {
      const result = await inApp(page, async (app) => {
        const before = app.pageHost.querySelector('.page-layer.base');
        app.pdfDoc.getPage = () => Promise.reject(new Error('page cannot be read'));
        await app.togglePartZoom('top');
        return [app.partZoom, app.pageHost.className, app.pageHost.firstChild === before, app.pageHost.children.length];
      });
      assert.deepEqual(result, [null, '', true, 1]);
      assert.ok(console.some((l) => l.startsWith('error:') && l.includes('page cannot be read')), console.join('\n'));
    });
  });
});

describe('guards', () => {
  test('rotated, or in the two-page view, it says why; rotation is checked first', async () => {
    await withDoc({ host: { data: '{"settings":{"spread":true},"migrated":true}' } }, async ({ page }) => {
      await inApp(page, (app) => app.togglePartZoom('top'));
      assert.equal(await toastText(page), '双页模式下不支持局部放大');
      await inApp(page, (app) => app.setRotation(90));
      await inApp(page, (app) => app.togglePartZoom('top'));
      assert.equal(await toastText(page), '局部放大仅在普通横屏模式下可用');
      assert.equal(await inApp(page, (app) => app.partZoom), null);
    });
  });

  test('without a document, or during a turn, nothing happens at all', async () => {
    const r = await open({ viewport: STAGE });
    try {
      await inApp(r.page, (app) => app.togglePartZoom('top'));
      assert.equal(await toastText(r.page), null);
      await openFixture(r.page, 'pages10.pdf');
      await inApp(r.page, (app) => app.toast.classList.add('fade-out'));
      await inApp(r.page, async (app) => {
        app.turnPage(1);
        await app.togglePartZoom('top');
      });
      assert.deepEqual([await toastText(r.page), await inApp(r.page, (app) => app.partZoom)], [null, null]);
    } finally {
      await r.context.close();
    }
  });
});
