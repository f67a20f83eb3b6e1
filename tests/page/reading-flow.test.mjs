// The reading flow: the screenful keys and the wheel through a zoomed page,
// the wheel at fit, the zoom keys and fit width, and the top bar and the keys
// overlay in small windows.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { clickButton, idle, inReader, openFixture, readerSession, waitUntil } from './helpers.mjs';

const { withDoc, withReader } = readerSession();

/** Where the view is: the page, and the stage's scroll offset and the most it can take. */
const where = (page) => inReader(page, (reader) => ({
  page: reader.state.currentPage,
  top: Math.round(reader.dom.stage.scrollTop),
  max: reader.dom.stage.scrollHeight - reader.dom.stage.clientHeight,
  screen: reader.dom.stage.clientHeight,
}));

const zoomTo = (page, z) => inReader(page, (reader, z) => reader.viewModes.setZoom(z), z);

/** Moves the pointer over the middle of the stage, where the wheel reads. */
const overStage = (page) => page.mouse.move(550, 420);

/** Wheel notches sent in one burst, as a free-spinning wheel or a touch pad's flick sends them. */
const wheelBurst = (page, count, deltaY) =>
  Promise.all(Array.from({ length: count }, () => page.mouse.wheel(0, deltaY)));

/**
 * A spin of `count` notches within a few milliseconds, sent to the stage from
 * inside the page and scrolled by hand where the page leaves the default alone,
 * as the browser does; the test's own pace cannot spread it out.
 */
const quickSpin = (page, count, deltaY) => page.evaluate(({ count, deltaY }) => {
  const stage = document.getElementById('stage');
  for (let i = 0; i < count; i++) {
    const e = new WheelEvent('wheel', { deltaY, bubbles: true, cancelable: true });
    if (stage.dispatchEvent(e)) stage.scrollTop += deltaY;
  }
}, { count, deltaY });

const WHEEL_REST_MS = 400;
const rest = () => new Promise((r) => setTimeout(r, WHEEL_REST_MS));

describe('reading on through a zoomed page', () => {
  test('Space, PageDown and ↓ go a screenful at a time and turn at the foot; the next page opens at its top', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await zoomTo(page, 2.5);
      const start = await where(page);
      assert.ok(start.max > start.screen, 'the zoomed page is more than a screenful high');
      await page.keyboard.press('Space');
      let now = await where(page);
      // A screenful less an overlap, so that the last line read stays in view.
      assert.equal(now.page, 1);
      assert.ok(now.top > start.screen / 2 && now.top < start.screen, `scrolled by ${now.top}`);
      for (const key of ['PageDown', 'ArrowDown', 'Space', 'Space', 'Space', 'Space']) {
        if ((await where(page)).top >= start.max) break;
        await page.keyboard.press(key);
      }
      now = await where(page);
      assert.deepEqual([now.page, now.top], [1, now.max], 'the foot of page 1 is reached before any turn');
      await page.keyboard.press('PageDown');
      await idle(page);
      now = await where(page);
      assert.deepEqual([now.page, now.top], [2, 0]);
    });
  });

  test('back: PageUp, ↑ and Shift+Space mirror them; a page turned back to opens at its foot', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(5));
      await zoomTo(page, 2.5);
      await page.keyboard.press('Shift+Space');
      await idle(page);
      let now = await where(page);
      assert.deepEqual([now.page, now.top], [4, now.max]);
      await page.keyboard.press('PageUp');
      now = await where(page);
      assert.equal(now.page, 4);
      assert.ok(now.top < now.max && now.top > 0);
      // The rest of the way up is less than a screenful: ↑ goes just that far.
      await page.keyboard.press('ArrowUp');
      now = await where(page);
      assert.deepEqual([now.page, now.top], [4, 0]);
      await page.keyboard.press('ArrowUp');
      await idle(page);
      now = await where(page);
      assert.deepEqual([now.page, now.top], [3, now.max]);
    });
  });

  test('→ from the foot of a zoomed page opens the next at its top, ← the one before at its foot', async () => {
    await withDoc('pages120.pdf', { storage: { 'ombrel:store': JSON.stringify({ settings: { turnStyle: 'curl' }, migrated: true }) } }, async ({ page }) => {
      await zoomTo(page, 2);
      await inReader(page, (reader) => { reader.dom.stage.scrollTop = reader.dom.stage.scrollHeight; });
      await page.keyboard.press('ArrowRight');
      await idle(page);
      let now = await where(page);
      assert.deepEqual([now.page, now.top], [2, 0]);
      await page.keyboard.press('ArrowLeft');
      await idle(page);
      now = await where(page);
      assert.deepEqual([now.page, now.top], [1, now.max]);
      // The page that left is shown again from the cache in its own place.
      assert.equal(await inReader(page, (reader) => reader.dom.pageHost.querySelector('.page-layer.base').style.top), '');
    });
  });

  test('a jump (Home, End) shows its page from the top', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await zoomTo(page, 2);
      for (const key of ['End', 'Home']) {
        await inReader(page, (reader) => { reader.dom.stage.scrollTop = reader.dom.stage.scrollHeight; });
        await page.keyboard.press(key);
        await waitUntil(page, (reader, p) => reader.state.currentPage === p && reader.dom.stage.scrollTop === 0, key === 'End' ? 120 : 1);
      }
    });
  });

  test('the space bar presses a focused button instead of reading on', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await page.focus('#btnSpread');
      await page.keyboard.press('Space');
      await waitUntil(page, (reader) => reader.store.spreadMode());
      assert.equal((await where(page)).page, 1);
    });
  });

  test('at fit the keys turn as before', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      for (const key of ['Space', 'ArrowDown', 'PageDown']) {
        await page.keyboard.press(key);
        await idle(page);
      }
      assert.equal((await where(page)).page, 4);
      await page.keyboard.press('Shift+Space');
      await idle(page);
      assert.equal((await where(page)).page, 3);
    });
  });
});

describe('the plain wheel', () => {
  test('at fit one gesture turns one page, however many notches it sends', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await overStage(page);
      await wheelBurst(page, 10, 100);
      await idle(page);
      assert.equal((await where(page)).page, 2);
      // At rest, the next notch turns again; towards the reader, back.
      await rest();
      await page.mouse.wheel(0, 100);
      await idle(page);
      assert.equal((await where(page)).page, 3);
      await rest();
      await page.mouse.wheel(0, -100);
      await idle(page);
      assert.equal((await where(page)).page, 2);
    });
  });

  test('a touch pad\'s small steps add up to one turn', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await overStage(page);
      await wheelBurst(page, 30, 4);
      await idle(page);
      assert.equal((await where(page)).page, 2);
    });
  });

  test('zoomed, the wheel scrolls; the gesture that reached the foot does not turn, the next does', async () => {
    await withDoc('pages120.pdf', {}, async ({ page }) => {
      await zoomTo(page, 2);
      await overStage(page);
      // One long spin: it scrolls to the foot and no further.
      await quickSpin(page, 40, 100);
      await rest();
      assert.equal((await where(page)).top, (await where(page)).max);
      assert.equal((await where(page)).page, 1, 'the gesture that scrolled does not turn');
      await page.mouse.wheel(0, 100);
      await idle(page);
      const now = await where(page);
      assert.deepEqual([now.page, now.top], [2, 0]);
    });
  });

  test('over a panel the wheel is the panel\'s', async () => {
    await withDoc('outline.pdf', {}, async ({ page }) => {
      await clickButton(page, 'btnOutline');
      // The panel slides in: the wheel is turned once it lies under the pointer, as a reader sees it.
      await page.waitForFunction(() => document.elementFromPoint(100, 300)?.closest('#outlinePanel') != null);
      await page.mouse.move(100, 300);
      await page.mouse.wheel(0, 100);
      await rest();
      assert.equal((await where(page)).page, 1);
    });
  });
});

describe('zoom keys and fit width', () => {
  test('Ctrl+= and Ctrl++ zoom in, Ctrl+− out, by the wheel\'s step, drawn once', async () => {
    await withDoc('two.pdf', {}, async ({ page }) => {
      const STEPS = [['Control+Equal', 110], ['Control+Shift+Equal', 121], ['Control+Minus', 110], ['Control+Minus', 100], ['Control+Minus', 91]];
      for (const [key, percent] of STEPS) {
        await page.keyboard.press(key);
        assert.equal(await page.textContent('#btnZoomReset'), `缩放 ${percent}%`, key);
      }
      await waitUntil(page, (reader) => {
        const base = reader.dom.pageHost.querySelector('.page-layer.base');
        return Math.abs(parseInt(base.style.width, 10) - Math.floor(600 * reader.state.baseScale / 1.1)) <= 1;
      });
    });
  });

  test('W fits the page to the stage\'s width, follows a resize and is kept for the book', async () => {
    await withReader({ host: {}, doc: 'two.pdf' }, async ({ page }) => {
      const widthFits = () => waitUntil(page, (reader) => {
        const base = reader.dom.pageHost.querySelector('.page-layer.base');
        const gap = reader.dom.stage.clientWidth - parseInt(base.style.width, 10);
        return gap >= 40 && gap <= 60 && reader.state.fitWidth ? gap : false;
      });
      await page.keyboard.press('w');
      await widthFits();
      assert.ok((await where(page)).max > 0, 'fitted to the width, the page scrolls');
      await page.setViewportSize({ width: 900, height: 700 });
      await widthFits();
      const saved = await waitUntil(page, () => {
        const data = JSON.parse(sessionStorage.getItem('__fakeHost:file') || '{}');
        return Object.values(data.progress || {})[0]?.fit === 'width' && Object.values(data.progress)[0];
      });
      assert.ok(saved.zoom > 1);
      // The next opening of the book fits its width again.
      await page.reload();
      await openFixture(page, 'two.pdf');
      await widthFits();
      // Any other zoom ends it.
      await page.keyboard.press('Control+0');
      await waitUntil(page, (reader) => !reader.state.fitWidth && reader.state.userZoom === 1);
    });
  });

  test('the zoom button\'s menu offers both fits and the steps, and marks the one in force', async () => {
    await withDoc('two.pdf', {}, async ({ page }) => {
      await clickButton(page, 'btnZoomReset');
      const items = await page.$$eval('#barMenu .bar-menu-item', (rows) => rows.map((r) => [r.textContent, r.getAttribute('aria-checked')]));
      assert.deepEqual(items, [['适合页面Ctrl+0', 'true'], ['适合宽度W', 'false'], ['放大Ctrl+=', null], ['缩小Ctrl+−', null]]);
      await page.click('#barMenu .bar-menu-item:nth-child(2)');
      await waitUntil(page, (reader) => reader.state.fitWidth && reader.dom.$('barMenu').classList.contains('closed'));
      await clickButton(page, 'btnZoomReset');
      assert.equal(await page.getAttribute('#barMenu .bar-menu-item:nth-child(2)', 'aria-checked'), 'true');
      await page.keyboard.press('Escape');
      assert.equal(await page.getAttribute('#barMenu', 'class'), 'bar-menu closed');
    });
  });
});

describe('the top bar in narrow windows', () => {
  /** Each bar button shown: its label on one line, inside the bar, clear of its neighbours and of the name. */
  const barLayout = (page) => page.evaluate(() => {
    const bar = document.getElementById('topbar').getBoundingClientRect();
    const name = document.getElementById('appName').getBoundingClientRect();
    const shown = [...document.querySelectorAll('#topbarButtons .bar-btn')].filter((b) => b.offsetWidth > 0);
    const boxes = shown.map((b) => ({ id: b.id, r: b.getBoundingClientRect(), lines: b.getClientRects().length }));
    const problems = [];
    boxes.forEach(({ id, r }, i) => {
      if (r.height > 32) problems.push(`${id} wraps (${r.height}px high)`);
      if (r.right > bar.right || r.left < name.right) problems.push(`${id} leaves the bar`);
      if (i > 0 && r.left < boxes[i - 1].r.right) problems.push(`${id} overlaps ${boxes[i - 1].id}`);
    });
    return { problems, shown: shown.map((b) => b.id), width: innerWidth };
  });

  test('at every width down to 480 px the buttons fit; those that do not are in "更多"', async () => {
    await withDoc('two.pdf', {}, async ({ page }) => {
      for (const width of [1100, 800, 700, 560, 480]) {
        await page.setViewportSize({ width, height: 600 });
        // The bar is refitted as soon as its width has changed; a fault shows as problems that stay.
        let layout = await barLayout(page);
        for (let i = 0; i < 20 && (layout.problems.length > 0 || layout.width !== width); i++) {
          await new Promise((r) => setTimeout(r, 50));
          layout = await barLayout(page);
        }
        const { problems, shown } = layout;
        assert.deepEqual(problems, [], `at ${width} px`);
        assert.ok(shown.includes('btnOpen'), `打开 stays at ${width} px`);
        if (width === 1100) {
          // The default window keeps every reading control in the bar; only seldom-used commands may yield.
          const yielded = await page.$$eval('#topbarButtons .overflowed', (b) => b.map((x) => x.id));
          assert.deepEqual(yielded.filter((id) => !['btnDirection', 'btnProperties', 'btnPrint'].includes(id)), [],
            `only seldom-used commands yield at 1100 px: ${yielded}`);
        }
        if (width <= 800) assert.ok(shown.includes('btnMore'), `更多 at ${width} px`);
      }
      // At 480 px the menu holds what the bar has no room for, and its rows act as the buttons.
      await clickButton(page, 'btnMore');
      const rows = await page.$$eval('#barMenu .bar-menu-item', (r) => r.map((x) => x.textContent));
      assert.ok(rows.includes('单页') && rows.includes('色调 · 纸白'), rows.join(','));
      await page.click('#barMenu .bar-menu-item >> text=单页');
      await waitUntil(page, (reader) => reader.store.spreadMode());
      // Wide again, every button is back in the bar.
      await page.setViewportSize({ width: 1400, height: 800 });
      await waitUntil(page, () => document.getElementById('btnMore').hidden && !document.querySelector('.overflowed'));
    });
  });

  test('the keys overlay fits a low window, scrolls inside, and hides the page under it', async () => {
    await withDoc('two.pdf', {}, async ({ page }) => {
      await page.setViewportSize({ width: 800, height: 420 });
      await page.keyboard.press('?');
      const box = await page.evaluate(() => {
        const el = document.getElementById('keysHelp');
        const r = el.getBoundingClientRect();
        const foot = el.querySelector('.keys-foot').getBoundingClientRect();
        const list = el.querySelector('.keys-list');
        return {
          inside: r.top >= 0 && r.bottom <= innerHeight, footShown: foot.bottom <= r.bottom,
          scrolls: list.scrollHeight > list.clientHeight, bg: getComputedStyle(el).backgroundColor,
          outline: getComputedStyle(el).outlineStyle,
        };
      });
      assert.deepEqual(box, { inside: true, footShown: true, scrolls: true, bg: 'rgb(255, 253, 246)', outline: 'none' });
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#keysHelp'), false);
    });
  });
});
