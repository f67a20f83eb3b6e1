// View modes: the two-page spread, portrait rotation with fullscreen, the
// pointer mapping of the turned interface, and the user zoom.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inReader, openFixture, readerSession, toastText, viewState, waitUntil } from './helpers.mjs';

const { withReader } = readerSession();

const label = (page, id) => page.$eval(`#${id}`, (b) => b.textContent);
const shown = (page, text) => waitUntil(page, (reader, text) => reader.dom.pageIndicator.textContent === text, text);

describe('the two-page spread', () => {
  test('D on page 5 of 10 shows 4-5; D again shows page 4 alone', async () => {
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(5));
      await inReader(page, (reader) => reader.viewModes.toggleSpread());
      assert.deepEqual(await inReader(page, (reader) => [reader.state.currentPage, reader.dom.pageIndicator.textContent, reader.state.visiblePages()]), [4, '4-5 / 10', [4, 5]]);
      assert.deepEqual([await label(page, 'btnSpread'), await toastText(page)], ['双页', '已切换：双页对开（封面单独显示）']);
      assert.equal(await inReader(page, (reader) => reader.store.store.data.settings.spread), true);
      await inReader(page, (reader) => reader.viewModes.toggleSpread());
      assert.equal((await viewState(page)).indicator, '4 / 10');
      assert.deepEqual([await label(page, 'btnSpread'), await toastText(page)], ['单页', '已切换：单页']);
    });
  });

  test('without a document the setting, label and toast still change', async () => {
    await withReader({ clock: 'paused' }, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.viewModes.toggleSpread();
      });
      assert.deepEqual([await label(page, 'btnSpread'), await toastText(page)], ['双页', '已切换：双页对开（封面单独显示）']);
      await page.clock.runFor(400);
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('ombrel:store'))).settings.spread, true);
    });
  });

  test('while rotated it is refused; the setting, label and view stay', async () => {
    await withReader({ doc: 'pages10.pdf', host: {} }, async ({ page }) => {
      await inReader(page, (reader) => reader.viewModes.setRotation(90));
      const before = await viewState(page);
      await inReader(page, (reader) => reader.viewModes.toggleSpread());
      assert.equal(await toastText(page), '竖屏翻转下不支持双页（竖屏就是为了放大单页）');
      assert.deepEqual([await label(page, 'btnSpread'), await inReader(page, (reader) => reader.store.spreadMode())], ['单页', false]);
      assert.deepEqual(await viewState(page), before);
    });
  });
});

describe('portrait rotation', () => {
  const STEPS = [
    // label, body class, fullscreen asked for, toast
    ['竖屏 →', 'rot90', true, '竖屏翻转（顶部朝右）· 把笔记本逆时针立起来 · R 键切换'],
    ['竖屏 ←', 'rot270', true, '竖屏翻转（顶部朝左）· 把笔记本顺时针立起来 · R 键切换'],
    ['竖屏', '', false, '已回正'],
  ];

  test('R three times from 0: labels, classes, fullscreen and 3200 ms toasts', async () => {
    await withReader({ host: {}, clock: 'paused' }, async ({ page }) => {
      for (const [text, cls, fullscreen, toast] of STEPS) {
        await inReader(page, (reader) => reader.viewModes.cycleRotation());
        // Class and label change at once; the toast follows the 120 ms settling wait.
        assert.deepEqual([await label(page, 'btnRotate'), await page.evaluate(() => document.body.className)], [text, cls]);
        const asked = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.op === 'setFullscreen').at(-1).on);
        assert.equal(asked, fullscreen);
        await page.clock.runFor(120);
        assert.equal(await toastText(page), toast);
        await page.clock.runFor(3199);
        assert.equal(await toastText(page), toast);
        await page.clock.runFor(1);
        assert.equal(await toastText(page), null);
      }
    });
  });

  test('the turned stage is refitted: one page, larger; the spread returns around the current page at 0', async () => {
    await withReader({ doc: 'pages10.pdf', host: { data: '{"settings":{"spread":true},"migrated":true}' } }, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(3));
      await inReader(page, (reader) => reader.viewModes.setRotation(90));
      // The view 2-3 becomes page 2 alone. The stage is now 800 wide and 1100
      // high: 752 / 600 limits a 600 x 800 page.
      assert.deepEqual(await viewState(page), { page: 2, indicator: '2 / 10', css: [752, 1002], backing: [752, 1002], layers: 1 });
      assert.equal(await label(page, 'btnSpread'), '双页');
      await inReader(page, (reader) => reader.viewModes.setRotation(0));
      assert.equal((await viewState(page)).indicator, '2-3 / 10');
    });
  });

  test('a browser that refuses fullscreen still rotates, and says nothing of it', async () => {
    const refuse = () => {
      Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('Permissions check failed'));
    };
    await withReader({ init: refuse }, async ({ page, console }) => {
      await inReader(page, (reader) => reader.viewModes.setRotation(90));
      assert.equal(await page.evaluate(() => [document.body.className, !!document.fullscreenElement].join()), 'rot90,false');
      assert.equal(await toastText(page), '竖屏翻转（顶部朝右）· 把笔记本逆时针立起来 · R 键切换');
      assert.deepEqual(console.filter((l) => /error|pageerror/.test(l) && !l.includes('404')), []);
    });
  });

  test('F11 inside the host asks the window and flips it; the rotation stays', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      await inReader(page, (reader) => reader.viewModes.toggleFullscreen());
      await inReader(page, (reader) => reader.viewModes.toggleFullscreen());
      const ops = await page.evaluate(() => window.__fakeHost.calls.filter((c) => /Fullscreen/.test(c.op)).map((c) => c.op + (c.on === undefined ? '' : `:${c.on}`)));
      assert.deepEqual(ops, ['isFullscreen', 'setFullscreen:true', 'isFullscreen', 'setFullscreen:false']);
    });
  });
});

describe('pointer mapping of the turned interface', () => {
  // Window 1100 x 800. Points: near the top-left, top-right, bottom-left and bottom-right corners.
  const POINTS = [[0, 0], [1100, 0], [0, 800], [1100, 800]];
  const CASES = [
    [0, [0, 1, 0, 1], [0, 0, 800, 800]],
    [90, [0, 0, 1, 1], [1100, 0, 1100, 0]],
    [270, [1, 1, 0, 0], [0, 1100, 0, 1100]],
  ];
  for (const [deg, xs, ys] of CASES) {
    test(`rotation ${deg}`, async () => {
      await withReader({ host: {} }, async ({ page }) => {
        await inReader(page, (reader, deg) => reader.viewModes.setRotation(deg), deg);
        const got = await inReader(page, (reader, points) => points.map(([clientX, clientY]) =>
          [reader.viewModes.logicalXFraction({ clientX, clientY }), reader.viewModes.logicalY({ clientX, clientY })]), POINTS);
        assert.deepEqual(got.map(([x]) => Math.round(x * 1000) / 1000), xs);
        assert.deepEqual(got.map(([, y]) => y), ys);
      });
    });
  }
});

describe('the user zoom', () => {
  const CASES = [[5, 4, '缩放 400%'], [0.25, 0.5, '缩放 50%'], [1.234, 1.234, '缩放 123%'], [1.125, 1.125, '缩放 113%']];
  test('clamped to 0.5 - 4, labelled in whole percent, drawn at the fit scale times the zoom, stored with the page', async () => {
    await withReader({ doc: 'one.pdf' }, async ({ page }) => {
      for (const [asked, zoom, text] of CASES) {
        await inReader(page, (reader, z) => reader.viewModes.setZoom(z), asked);
        const got = await inReader(page, (reader) => [reader.state.userZoom, reader.dom.$('btnZoomReset').textContent, reader.state.docState().zoom, reader.dom.pageHost.firstChild.style.width]);
        assert.deepEqual(got, [zoom, text, zoom, `${Math.floor(600 * 0.94 * zoom)}px`]);
      }
    });
  });

  test('a zoom during a turn and a zoom without a document change nothing, the label included', async () => {
    await withReader({}, async ({ page }) => {
      await inReader(page, (reader) => reader.viewModes.setZoom(2));
      assert.equal(await label(page, 'btnZoomReset'), '缩放 100%');
      await openFixture(page, 'pages10.pdf');
      await inReader(page, (reader) => {
        reader.turning.turnPage(1);
        reader.viewModes.setZoom(2);
      });
      assert.deepEqual(await inReader(page, (reader) => [reader.state.userZoom, reader.dom.$('btnZoomReset').textContent]), [1, '缩放 100%']);
    });
  });

  test('the zoom button\'s 适合页面 resets to 100 %', async () => {
    await withReader({ doc: 'one.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => reader.viewModes.setZoom(2));
      // The button opens its menu; its first row is the fit to the page.
      await page.$eval('#btnZoomReset', (b) => b.click());
      await page.click('#barMenu .bar-menu-item >> text=适合页面');
      await shown(page, '1 / 1');
      await waitUntil(page, (reader) => reader.state.userZoom === 1 && reader.dom.pageHost.firstChild?.style.width === '564px');
      assert.equal(await label(page, 'btnZoomReset'), '缩放 100%');
    });
  });
});
