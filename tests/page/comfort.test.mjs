// Reading comfort: page tones that leave pictures alone, the password dialog,
// calm motion, the keys overlay, and what assistive technology is given.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { COMFORT_PASSWORD, PHOTO_BOX, PHOTO_PAGE } from '../fixtures/comfort.mjs';
import {
  fixturePath, inReader, openFixture, readerSession, storeWith, toastText, viewState, waitForCached, waitUntil,
} from './helpers.mjs';

const { withReader, withDoc } = readerSession();

const storedSettings = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('ombrel:store') || '{}').settings);
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

/**
 * Samples the page in place: the mean colour inside the picture (inset from
 * its edges), the page's own background in its bottom margin, and the darkest
 * and lightest luminance over the heading's line.
 */
function samplePage(page) {
  return page.evaluate(({ box, size }) => {
    const c = document.querySelector('#pageHost .page-layer.base');
    const k = c.width / size[0];
    const ctx = c.getContext('2d');
    const rect = (x, y, w, h) => ctx.getImageData(Math.round(x * k), Math.round(y * k), Math.round(w * k), Math.round(h * k)).data;
    const mean = (d) => {
      const m = [0, 0, 0];
      for (let i = 0; i < d.length; i += 4) for (let j = 0; j < 3; j++) m[j] += d[i + j];
      return m.map((v) => v / (d.length / 4));
    };
    const lum = (d) => {
      const l = [];
      for (let i = 0; i < d.length; i += 4) l.push(0.2126 * d[i] + 0.7152 * d[i + 1] + 0.0722 * d[i + 2]);
      return [Math.min(...l), Math.max(...l)];
    };
    // Pixels of the picture itself, each compared later one by one.
    const picture = Array.from(rect(box.x + 20, box.y + 20, box.w - 40, box.h - 40)).filter((_, i) => i % 97 === 0);
    return {
      picture,
      pictureMean: mean(rect(box.x + 20, box.y + 20, box.w - 40, box.h - 40)),
      paper: mean(rect(20, size[1] - 60, 40, 40)),
      heading: lum(rect(60, 80, 260, 45)),
    };
  }, { box: PHOTO_BOX, size: PHOTO_PAGE });
}

const lumOf = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

describe('page tones', () => {
  test('N cycles paper, sepia, night: the text and paper change, the picture keeps its colours', async () => {
    await withDoc('photo.pdf', {}, async ({ page }) => {
      const paper = await samplePage(page);
      assert.deepEqual(paper.paper.map(Math.round), [255, 255, 255]);
      assert.ok(paper.heading[0] < 60, 'black heading on white');
      const seen = {};
      for (const tone of ['sepia', 'night', 'paper']) {
        await page.keyboard.press('n');
        // Drawn again in the new tone and in place.
        await waitUntil(page, (reader) => reader.render.renderCache.get(1)?.canvas === reader.dom.pageHost.querySelector('.page-layer.base'));
        assert.ok(await page.evaluate((t) => document.documentElement.classList.contains(`tone-${t}`), tone));
        seen[tone] = await samplePage(page);
        assert.equal(await page.textContent('#btnTone'), { paper: '色调 · 纸白', sepia: '色调 · 米黄', night: '色调 · 夜间' }[tone]);
        assert.equal((await storedSettingsSoon(page)).tone, tone);
        // The picture: every sampled pixel within a small rounding of the plain page's.
        const worst = Math.max(...seen[tone].picture.map((v, i) => Math.abs(v - paper.picture[i])));
        assert.ok(worst <= 8, `${tone}: picture pixel moved by ${worst}`);
      }
      const night = seen.night;
      assert.ok(lumOf(night.paper) < 60, `night paper is dark: ${night.paper}`);
      assert.ok(night.heading[1] > 170, `night text is light: ${night.heading}`);
      assert.ok(lumOf(seen.sepia.paper) > 200 && seen.sepia.paper[0] - seen.sepia.paper[2] > 20, `sepia paper is warm: ${seen.sepia.paper}`);
      assert.deepEqual(seen.paper.paper.map(Math.round), [255, 255, 255]);
      // The stage around the page follows the tone too.
      await page.keyboard.press('n');
      await page.keyboard.press('n');
      const stage = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--paper-bg').trim());
      assert.equal(stage, '#23211d');
      // So do the fields of the go-to-page and search boxes: light ink on a light field is lost.
      const fields = await page.$$eval('#jumpInput, #findInput', (els) => els.map((e) => getComputedStyle(e).backgroundColor));
      assert.equal(fields.length, 2);
      for (const field of fields) assert.ok(lumOf(field.match(/\d+/g).slice(0, 3).map(Number)) < 60, `night fields: ${fields}`);
    });
  });

  test('the stored tone is taken at start-up; an unknown one means paper', async () => {
    for (const [stored, tone] of [['night', 'night'], ['purple', 'paper'], [undefined, 'paper']]) {
      await withReader({ storage: storeWith({ tone: stored }), doc: 'photo.pdf' }, async ({ page }) => {
        assert.ok(await page.evaluate((t) => document.documentElement.classList.contains(`tone-${t}`), tone), String(stored));
        const s = await samplePage(page);
        assert.equal(lumOf(s.paper) < 60, tone === 'night', String(stored));
      });
    }
  });

  test('a spread is filled with the tone\'s paper, not white', async () => {
    await withReader({ storage: storeWith({ tone: 'night', spread: true }), doc: 'pages10.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(8));
      // Page 8 is tall and narrow beside page 9: below page 9 is filler.
      const filler = await page.evaluate(() => {
        const c = document.querySelector('#pageHost .page-layer.base');
        return Array.from(c.getContext('2d').getImageData(c.width - 5, c.height - 5, 1, 1).data).slice(0, 3);
      });
      assert.ok(lumOf(filler) < 60, `spread filler ${filler}`);
    });
  });
});

/** The stored settings once the 400 ms write has happened. */
async function storedSettingsSoon(page) {
  await page.waitForTimeout(450);
  return storedSettings(page);
}

describe('protected PDFs', () => {
  const dialogOpen = (page) => page.$eval('#passwordBox', (b) => !b.classList.contains('closed')).catch(() => false);
  const untilDialog = (page) => waitUntil(page, () => {
    const b = document.getElementById('passwordBox');
    return b && !b.classList.contains('closed');
  });

  test('wrong, then right: asks again, then opens; the password is kept nowhere', async () => {
    const locked = fixturePath('locked.pdf');
    await withReader({ host: { data: JSON.stringify({ migrated: true }) } }, async ({ page, console }) => {
      await page.evaluate((p) => window.__fakeHost.emit('open-pdf', p), locked);
      await untilDialog(page);
      assert.equal(await focused(page), 'passwordInput');
      assert.match(await page.textContent('#passwordFor'), /locked\.pdf/);
      // Letters typed here are the password's: the r of "wrong" rotates nothing.
      await page.keyboard.type('leaf-wrong');
      await page.evaluate(() => {
        window.__leftInput = 0;
        document.getElementById('passwordInput').addEventListener('blur', () => { window.__leftInput += 1; });
      });
      await page.keyboard.press('Enter');
      await waitUntil(page, () => document.querySelector('.password-error').textContent !== '');
      assert.equal(await page.textContent('.password-error'), '密码不正确，请重试。');
      assert.equal(await dialogOpen(page), true);
      // Asked again in place: the focus never left the input.
      assert.equal(await page.evaluate(() => window.__leftInput), 0);
      assert.equal(await page.inputValue('#passwordInput'), '');
      assert.equal(await inReader(page, (reader) => reader.state.rotation), 0);
      await page.keyboard.type(COMFORT_PASSWORD);
      await page.keyboard.press('Enter');
      await waitUntil(page, (reader) => reader.dom.docTitle.textContent === 'locked.pdf' && reader.dom.pageHost.querySelector('.page-layer.base'));
      assert.equal(await dialogOpen(page), false);
      assert.equal(await focused(page), 'stage');
      await page.waitForTimeout(500);
      const writes = await page.evaluate(() => window.__fakeHost.writes.map((w) => w.content));
      assert.ok(writes.some((w) => w.includes('locked.pdf')), 'the opening was recorded');
      const everywhere = [...writes, ...console, await page.content(),
        await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }))];
      for (const text of everywhere) assert.ok(!text.includes(COMFORT_PASSWORD) && !text.includes('leaf-wrong'), text.slice(0, 200));
    });
  });

  test('cancel (Escape or 取消) leaves the open document as it was', async () => {
    for (const cancel of ['Escape', '取消']) {
      await withDoc('pages10.pdf', {}, async ({ page, console }) => {
        await inReader(page, (reader) => reader.render.showPage(4));
        const before = await viewState(page);
        const opening = openFixture(page, 'locked.pdf');
        await untilDialog(page);
        if (cancel === 'Escape') await page.keyboard.press('Escape');
        else await page.click('#passwordBox button:text("取消")');
        assert.equal(await opening, false);
        assert.equal(await dialogOpen(page), false);
        assert.deepEqual(await viewState(page), before);
        assert.equal(await page.textContent('#docTitle'), 'pages10.pdf');
        assert.equal(await focused(page), 'stage');
        assert.equal(console.filter((l) => l.startsWith('error') && !l.includes('404')).length, 0, console.join('\n'));
        // The reader's keys work again at once.
        await page.keyboard.press('ArrowRight');
        await waitUntil(page, (reader) => reader.state.currentPage === 5);
      });
    }
  });

  test('a PDF with only an owner password opens without asking', async () => {
    await withReader({ doc: 'restricted.pdf' }, async ({ page }) => {
      assert.equal(await dialogOpen(page), false);
      assert.equal(await page.textContent('#docTitle'), 'restricted.pdf');
    });
  });
});

describe('calm motion', () => {
  const motion = (page) => page.evaluate(() => ({
    turnMs: parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--turn-ms')),
    toast: getComputedStyle(document.getElementById('toast')).transitionDuration,
    topbar: getComputedStyle(document.getElementById('topbar')).transitionDuration,
    panel: getComputedStyle(document.getElementById('outlinePanel')).transitionDuration,
  }));
  /** Milliseconds from asking for a turn to the new page standing in place. */
  const timedTurn = (page) => inReader(page, async (reader) => {
    const t0 = performance.now();
    await reader.turning.turnPage(1);
    return performance.now() - t0;
  });

  const CASES = [
    // desktop asks for reduced motion, the reader's setting, animated
    ['no-preference', undefined, true],
    ['reduce', undefined, false],
    ['no-preference', 'calm', false],
    ['reduce', 'full', false],
  ];
  for (const [reducedMotion, setting, animated] of CASES) {
    test(`desktop ${reducedMotion}, setting ${setting}: ${animated ? 'animated' : 'still'}`, async () => {
      await withReader({ storage: storeWith({ motion: setting }) }, async ({ page }) => {
        await page.emulateMedia({ reducedMotion });
        assert.equal(await openFixture(page, 'pages10.pdf'), true);
        await waitForCached(page, [2]);
        const m = await motion(page);
        const ms = await timedTurn(page);
        if (animated) {
          // A closed panel slides (0.22 s) and then leaves the tree (its visibility, at once).
          assert.deepEqual(m, { turnMs: 300, toast: '0.4s', topbar: '0.2s', panel: '0.22s, 0s' });
          assert.ok(ms >= 300, `turn took ${ms} ms`);
        } else {
          assert.deepEqual(m, { turnMs: 0, toast: '0s', topbar: '0s', panel: '0s' });
          assert.ok(ms < 150, `turn took ${ms} ms`);
        }
        assert.equal(await inReader(page, (reader) => reader.state.currentPage), 2);
      });
    });
  }

  test('the switch in the keys overlay turns animation off and keeps the choice', async () => {
    await withReader({}, async ({ page }) => {
      await page.keyboard.press('?');
      assert.equal(await page.textContent('#btnMotion'), '动画 · 开启');
      await page.click('#btnMotion');
      assert.equal(await page.textContent('#btnMotion'), '动画 · 关闭');
      assert.equal((await motion(page)).turnMs, 0);
      assert.equal((await storedSettingsSoon(page)).motion, 'calm');
      await page.reload();
      assert.equal((await motion(page)).turnMs, 0);
    });
  });
});

describe('keys overlay', () => {
  test('? shows every key; the reader\'s keys rest; Escape closes it and the stage has the focus', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await page.keyboard.press('?');
      assert.equal(await page.isVisible('#keysHelp'), true);
      const keys = await page.$$eval('#keysHelp dt', (dts) => dts.map((d) => d.textContent).join(' '));
      for (const k of ['Ctrl+O', 'Ctrl+G', 'Ctrl+0', 'F11', 'R', 'B', 'D', 'T', 'U / M / L', 'N', 'Home / End', 'Esc', '?', 'PageDown', 'Ctrl+滚轮']) {
        assert.ok(keys.includes(k), `${k} in ${keys}`);
      }
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('d');
      await page.waitForTimeout(100);
      assert.equal(await inReader(page, (reader) => reader.state.currentPage), 1);
      assert.equal(await page.textContent('#btnSpread'), '单页');
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#keysHelp'), false);
      assert.equal(await focused(page), 'stage');
      await page.keyboard.press('?');
      await page.mouse.click(1050, 400);
      assert.equal(await page.isVisible('#keysHelp'), false);
      assert.equal(await inReader(page, (reader) => reader.state.currentPage), 1, 'the closing click turns no page');
    });
  });
});

describe('accessibility', () => {
  test('every control is named; the indicator is a live region; closed panels are out of reach', async () => {
    await withDoc('pages10.pdf', {}, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.navigation.toggleBookmark();
        reader.navigation.renderBookmarkPanel();
      });
      const unnamed = await page.$$eval('button, input:not([type=file]), [role=img]', (els) => els
        .filter((e) => !(e.textContent.trim() || e.getAttribute('aria-label') || e.labels?.length || e.title && e.tagName !== 'BUTTON'))
        .map((e) => e.outerHTML.slice(0, 80)));
      assert.deepEqual(unnamed, []);
      assert.equal(await page.getAttribute('#pageHost .page-layer.base', 'aria-label'), '第 1 页');
      assert.equal(await page.getAttribute('.bm-del', 'aria-label'), '移除第 1 页书签');
      assert.deepEqual(await page.$eval('#pageIndicator', (e) => [e.getAttribute('role'), e.getAttribute('aria-live')]), ['status', 'polite']);
      await page.waitForTimeout(300);
      assert.deepEqual(await page.$$eval('#outlinePanel, #bookmarkPanel', (els) => els.map((e) => getComputedStyle(e).visibility)), ['hidden', 'hidden']);
    });
  });

  test('the focus comes back to the stage when a panel, the go-to-page box or the search box closes', async () => {
    await withDoc('outline.pdf', {}, async ({ page }) => {
      await page.focus('#btnOutline');
      await page.keyboard.press('Enter');
      await page.focus('#outlineList button');
      await page.keyboard.press('Escape');
      await waitUntil(page, () => document.activeElement?.id === 'stage');
      await page.keyboard.press('Control+g');
      assert.equal(await focused(page), 'jumpInput');
      await page.keyboard.type('3');
      await page.keyboard.press('Enter');
      await waitUntil(page, (reader) => reader.state.currentPage === 3);
      assert.equal(await focused(page), 'stage');
      await page.keyboard.press('Control+f');
      assert.equal(await focused(page), 'findInput');
      await page.keyboard.press('Escape');
      assert.equal(await focused(page), 'stage');
    });
  });
});
