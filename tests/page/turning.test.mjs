// Page turns: targets and refusals, the one-deep queue, the slide and the
// curl, and a direct show that arrives while a turn is running.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  inReader, pauseClock, readerSession, storeWith, viewState, waitForCached, waitUntil,
} from './helpers.mjs';

const { open, withDoc } = readerSession();

/** Starts a turn without waiting for it: on a paused clock it would never end. */
const turn = (page, dir) => inReader(page, (reader, dir) => {
  reader.turning.turnPage(dir);
}, dir);

const idle = (page) => waitUntil(page, (reader) => !reader.state.animating && reader.state.pendingTurn === 0 && reader.dom.pageHost.querySelector('.page-layer.base'));

/** Records every text the page indicator shows from now on. */
const recordIndicator = (page) => page.evaluate(() => {
  window.__shown = [];
  new MutationObserver(() => window.__shown.push(document.getElementById('pageIndicator').textContent))
    .observe(document.getElementById('pageIndicator'), { childList: true, characterData: true, subtree: true });
});
const shownTexts = (page) => page.evaluate(() => [...new Set(window.__shown)]);

/** Stops the page's clock (timers and animation frames) once the pre-render of `keys` has finished. */
async function pauseWhenCached(page, keys) {
  await waitForCached(page, keys);
  await pauseClock(page);
}

describe('targets', () => {
  const SINGLE = [
    // from, direction, page shown after (null: refused, only the indicator)
    [10, 1, null],
    [1, -1, null],
    [4, 1, 5],
    [4, -1, 3],
  ];
  test('single-page view: one page each way; none past either end', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      for (const [from, dir, to] of SINGLE) {
        await inReader(page, (reader, from) => reader.render.showPage(from), from);
        await inReader(page, (reader) => reader.dom.pageIndicator.classList.add('fade-out'));
        await inReader(page, (reader, dir) => reader.turning.turnPage(dir), dir);
        await idle(page);
        const v = await viewState(page);
        assert.equal(v.page, to ?? from, `${from} ${dir}`);
        assert.equal(await page.$eval('#pageIndicator', (e) => e.className), '', 'the indicator shows either way');
      }
    });
  });

  const SPREAD = [
    [1, 1, '2-3 / 10'],
    [2, -1, '1 / 10'],
    [6, -1, '4-5 / 10'],
    [8, 1, '10 / 10'],
    [10, 1, null],
    [1, -1, null],
  ];
  test('two-page view: the cover, then spreads, then the lone last page; none past either end', async () => {
    await withDoc('pages10.pdf', { storage: storeWith({ spread: true }) }, async ({ page }) => {
      for (const [from, dir, shown] of SPREAD) {
        await inReader(page, (reader, from) => reader.render.showPage(from), from);
        const before = (await viewState(page)).indicator;
        await inReader(page, (reader, dir) => reader.turning.turnPage(dir), dir);
        await idle(page);
        assert.equal((await viewState(page)).indicator, shown ?? before, `${from} ${dir}`);
      }
    });
  });
});

describe('the queue of turns', () => {
  const CASES = [
    ['three forward presses during a turn give exactly one more forward turn', 1, [1, 1, 1, 1], ['2 / 10', '3 / 10'], 3],
    ['forward, forward, back during a turn give one turn back', 5, [1, 1, 1, -1], ['6 / 10', '5 / 10'], 5],
  ];
  for (const [name, from, presses, shown, end] of CASES) {
    test(name, async () => {
      await withDoc('pages10.pdf', {}, async ({ page }) => {
        await inReader(page, (reader, from) => reader.render.showPage(from), from);
        await recordIndicator(page);
        await inReader(page, (reader, presses) => presses.forEach((d) => reader.turning.turnPage(d)), presses);
        await idle(page);
        assert.deepEqual(await shownTexts(page), shown);
        assert.equal((await viewState(page)).page, end);
      });
    });
  }

  test('a turn abandoned because its render was overtaken lets the queued turn run at once', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.render.invalidateRenders();
        reader.turning.turnPage(1);
        reader.turning.turnPage(1);
        // Overtakes the first turn's render: it is abandoned, the page stays.
        reader.render.invalidateRenders();
      });
      await idle(page);
      assert.equal((await viewState(page)).page, 2);
    });
  });
});

describe('the slide', () => {
  test('classes on both layers while it runs, one base layer after turnDurationMs() + 20 ms', async () => {
    await withDoc('pages10.pdf', { clock: true }, async ({ page }) => {
      await pauseWhenCached(page, [2, 3]);
      const layers = () => page.$$eval('#pageHost > canvas', (cs) => cs.map((c) => c.className));
      await turn(page, 1);
      // The position is committed before the animation shows anything.
      assert.deepEqual(await inReader(page, (reader) => [reader.state.currentPage, reader.dom.pageIndicator.textContent, reader.state.docState().page]), [2, '2 / 10', 2]);
      assert.deepEqual(await layers(page), ['page-layer turn-active turn-exit-next', 'page-layer turn-enter-next turn-active turn-to-center']);
      await page.clock.runFor(319);
      assert.equal((await layers(page)).length, 2);
      await page.clock.runFor(1);
      assert.deepEqual(await layers(page), ['page-layer base']);

      // Backwards mirrors it; an unreadable --turn-ms still gives 300 + 20.
      await inReader(page, (reader) => document.documentElement.style.setProperty('--turn-ms', 'quick'));
      await turn(page, -1);
      assert.deepEqual(await layers(page), ['page-layer turn-active turn-exit-prev', 'page-layer turn-enter-prev turn-active turn-to-center']);
      await page.clock.runFor(319);
      assert.equal((await layers(page)).length, 2);
      await page.clock.runFor(1);
      assert.deepEqual(await layers(page), ['page-layer base']);
    });
  });

  const STYLES = [
    ['no turn style', undefined, false],
    ['"slide"', 'slide', false],
    ['any other value', 'Curl', false],
    ['"curl"', 'curl', true],
  ];
  for (const [name, style, curls] of STYLES) {
    test(`${name} ${curls ? 'selects the curl' : 'selects the slide'}`, async () => {
      await withDoc('pages10.pdf', { storage: storeWith(style === undefined ? {} : { turnStyle: style }) }, async ({ page }) => {
        await page.evaluate(() => {
          window.__curled = false;
          new MutationObserver(() => { window.__curled ||= !!document.querySelector('.curl-layer'); })
            .observe(document.getElementById('pageHost'), { childList: true });
        });
        await turn(page, 1);
        await idle(page);
        assert.equal(await page.evaluate(() => window.__curled), curls);
        assert.deepEqual(await page.$$eval('#pageHost > :not(.page-overlay)', (cs) => cs.map((c) => c.className)), ['page-layer base']);
      });
    });
  }
});

describe('the curl', () => {
  /**
   * Draws one frame with drawCurlFrame onto a W x 20 overlay from an opaque blue page and reads
   * one row; with `tone`, the roll is that tone's, as a turn in it draws it.
   */
  const frameRow = (page, W, t, tone) => inReader(page, (reader, { W, t, tone }) => {
    const img = document.createElement('canvas');
    img.width = W;
    img.height = 20;
    const ictx = img.getContext('2d');
    ictx.fillStyle = 'rgb(0,0,255)';
    ictx.fillRect(0, 0, W, 20);
    const overlay = document.createElement('canvas');
    overlay.width = W;
    overlay.height = 20;
    const ctx = overlay.getContext('2d');
    let roll;
    if (tone) {
      document.documentElement.classList.remove('tone-paper', 'tone-sepia', 'tone-night');
      document.documentElement.classList.add(`tone-${tone}`);
      roll = reader.turning.rollStops(reader.pageTone.toneColors().paper);
    }
    reader.turning.drawCurlFrame(ctx, img, W, 20, t, Math.max(36, 0.1 * W), roll);
    const d = ctx.getImageData(0, 10, W, 1).data;
    return Array.from({ length: W }, (_, x) => [d[4 * x], d[4 * x + 1], d[4 * x + 2], d[4 * x + 3]]);
  }, { W, t, tone });

  const isPage = ([r, g, b, a]) => r === 0 && g === 0 && b === 255 && a === 255;
  const isShadedPage = ([r, g, b, a]) => r === 0 && g === 0 && b < 255 && b > 150 && a === 255;
  const isRoll = ([r, g, b, a]) => a === 255 && r > 140 && Math.abs(r - g) < 25 && b < r;
  const isCast = ([r, g, b, a]) => a > 0 && a < 255 * 0.31 && r < 100;
  const clear = ([, , , a]) => a === 0;

  test('W = 1000, t = 0.5: flat part to 450 with the bend shadow from 400, roll 450-550, cast shadow 550-640', async () => {
    await withDoc('one.pdf', {}, async ({ page }) => {
      const row = await frameRow(page, 1000, 0.5);
      for (const x of [0, 200, 398]) assert.ok(isPage(row[x]), `flat page at ${x}: ${row[x]}`);
      for (const x of [405, 430, 448]) assert.ok(isShadedPage(row[x]), `bend shadow at ${x}: ${row[x]}`);
      assert.ok(row[448][2] < row[405][2], 'the bend darkens towards the roll');
      for (const x of [455, 500, 545]) assert.ok(isRoll(row[x]), `roll at ${x}: ${row[x]}`);
      assert.ok(row[450][0] < row[452][0] && row[549][0] < row[546][0], 'edge lines at both sides of the roll');
      assert.ok(row[500][0] > row[455][0] && row[500][0] > row[545][0], 'the roll is lit in its middle');
      for (const x of [551, 600, 635]) assert.ok(isCast(row[x]), `cast shadow at ${x}: ${row[x]}`);
      assert.ok(row[552][3] > row[630][3], 'the cast shadow fades away from the roll');
      for (const x of [641, 800, 999]) assert.ok(clear(row[x]), `transparent at ${x}: ${row[x]}`);
    });
  });

  test('the roll is the back of the paper the tone reads on: light on paper, warm in sepia, dark at night', async () => {
    await withDoc('one.pdf', {}, async ({ page }) => {
      const lum = ([r, g, b]) => 0.299 * r + 0.587 * g + 0.114 * b;
      const mid = {};
      for (const tone of ['paper', 'sepia', 'night']) {
        const row = await frameRow(page, 1000, 0.5, tone);
        assert.ok(row[500][0] > row[455][0] && row[500][0] > row[545][0], `${tone}: the roll is lit in its middle`);
        mid[tone] = row[500];
      }
      const report = JSON.stringify(mid);
      assert.ok(lum(mid.paper) > 230, `a light roll on paper: ${report}`);
      assert.ok(lum(mid.sepia) > 200 && mid.sepia[0] - mid.sepia[2] > 20, `a warm roll in sepia: ${report}`);
      assert.ok(lum(mid.night) < 60, `a dark roll at night: ${report}`);
    });
  });

  test('t = 0: the page lies flat, darkened only along its right edge; t = 1: only the cast shadow at the left edge', async () => {
    await withDoc('one.pdf', {}, async ({ page }) => {
      const flat = await frameRow(page, 1000, 0);
      assert.ok(isPage(flat[0]) && isPage(flat[948]), 'flat page');
      assert.ok(isShadedPage(flat[999]) && !flat.some(isRoll), 'bend shadow at the right edge, no roll');
      const gone = await frameRow(page, 1000, 1);
      // R = 100: the roll has left over the left edge; its shadow band is 90 wide.
      assert.ok(isCast(gone[0]) && isCast(gone[85]) && clear(gone[91]), 'cast shadow band only');
      assert.ok(!gone.some(isPage) && !gone.some(isRoll));
    });
  });

  test('roll width: 36 device pixels at W = 300, 100 at W = 1000', async () => {
    await withDoc('one.pdf', {}, async ({ page }) => {
      const widths = [];
      for (const W of [300, 1000]) {
        const row = await frameRow(page, W, 0.5);
        // The roll with its edge lines: the opaque pixels that are not the blue page.
        widths.push(row.filter(([r, , , a]) => a === 255 && r > 0).length);
      }
      assert.ok(Math.abs(widths[0] - 36) <= 1, `W=300: ${widths[0]}`);
      assert.ok(Math.abs(widths[1] - 100) <= 1, `W=1000: ${widths[1]}`);
    });
  });

  test('a curl forward from the cover to the spread 2-3: the overlay has the cover\'s size over the spread\'s left page', async () => {
    await withDoc('pages10.pdf', { clock: true, storage: storeWith({ spread: true, turnStyle: 'curl' }) }, async ({ page }) => {
      await pauseWhenCached(page, ['s2']);
      await turn(page, 1);
      await page.clock.runFor(100);
      const mid = await page.$$eval('#pageHost > canvas', (cs) => cs.map((c) => [c.className, c.style.width, c.style.height, c.width]));
      assert.deepEqual(mid, [['page-layer base', '1052px', '701px', 1052], ['curl-layer', '526px', '701px', 526]]);
      assert.equal(await inReader(page, (reader) => reader.dom.pageIndicator.textContent), '2-3 / 10');
      await page.clock.runFor(300);
      assert.deepEqual(await page.$$eval('#pageHost > canvas', (cs) => cs.map((c) => [c.className, c.style.width])), [['page-layer base', '1052px']]);
      assert.equal(await inReader(page, (reader) => reader.state.animating), false);
    });
  });

  test('toggling the style while the target renders already changes that turn\'s animation', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await page.evaluate(() => {
        window.__curled = false;
        new MutationObserver(() => { window.__curled ||= !!document.querySelector('.curl-layer'); })
          .observe(document.getElementById('pageHost'), { childList: true });
      });
      await inReader(page, (reader) => {
        reader.render.invalidateRenders();
        reader.turning.turnPage(1);
        reader.turning.toggleTurnStyle();
      });
      await idle(page);
      assert.equal(await page.evaluate(() => window.__curled), true);
      assert.equal(await page.$eval('#btnTurnStyle', (b) => b.textContent), '翻页 · 卷页');
    });
  });
});

describe('a direct show during a running turn wins', () => {
  // Jumping to page 8 (drawn before) or back to page 1, the page the turn is leaving.
  const CASES = [
    ['curl', 8], ['curl', 1], ['slide', 8], ['slide', 1],
  ];
  for (const [style, jump] of CASES) {
    test(`${style}: a go-to-page ${jump} while it runs ends on page ${jump}`, async () => {
      await withDoc('pages10.pdf', { clock: true, storage: storeWith({ turnStyle: style }) }, async ({ page }) => {
        await inReader(page, (reader) => reader.render.renderPage(8));
        await pauseWhenCached(page, [2, 3, 8]);
        await turn(page, 1);
        await page.clock.runFor(100);
        await inReader(page, (reader, jump) => reader.render.showPage(jump), jump);
        await page.clock.runFor(400);
        const state = await inReader(page, (reader) => [reader.state.animating, reader.state.currentPage, reader.dom.pageIndicator.textContent, reader.state.docState().page,
          [...reader.dom.pageHost.querySelectorAll('canvas')].map((c) => c.className), reader.dom.pageHost.querySelector('canvas') === reader.render.renderCache.get(reader.state.currentPage)?.canvas]);
        assert.deepEqual(state, [false, jump, `${jump} / 10`, jump, ['page-layer base'], true]);
      });
    });
  }
});

describe('turning from part zoom', () => {
  test('the enlarged section leaves; the whole next page arrives without part zoom; a refused turn keeps it', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('middle'));
      await turn(page, -1);
      assert.equal(await inReader(page, (reader) => [reader.state.partZoom, reader.dom.pageHost.className].join()), 'middle,part-middle');
      await turn(page, 1);
      await idle(page);
      const host = await inReader(page, (reader) => [reader.state.partZoom, reader.dom.pageHost.className, reader.dom.pageHost.style.overflow,
        [...reader.dom.pageHost.children].filter((c) => !c.classList.contains('page-overlay')).map((c) => c.className), reader.dom.pageHost.style.width === reader.dom.pageHost.firstChild.style.width]);
      assert.deepEqual(host, [null, '', '', ['page-layer base'], true]);
      assert.equal((await viewState(page)).page, 2);
    });
  });
});

describe('the turn-style switch', () => {
  test('switches, stores and labels the style, with its toast, without a document', async () => {
    const r = await open();
    try {
      const press = () => inReader(r.page, (reader) => {
        reader.turning.toggleTurnStyle();
        return [reader.dom.$('btnTurnStyle').textContent, reader.dom.toast.textContent, reader.store.store.data.settings.turnStyle];
      });
      assert.deepEqual(await press(), ['翻页 · 卷页', '已切换：卷页翻页', 'curl']);
      assert.deepEqual(await press(), ['翻页 · 平移', '已切换：平移翻页', 'slide']);
    } finally {
      await r.context.close();
    }
  });
});
