// Input: the keyboard map, stage clicks, Ctrl+wheel zoom, the top-bar reveal,
// drops inside and outside the host, the go-to-page box, and resize refits.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  fixturePath, idle, inReader, pauseClock, readerSession, SPREAD_ON, tempDir, toastText, viewState,
  waitUntil,
} from './helpers.mjs';

const { withReader } = readerSession();

/**
 * Sends a keydown to the document (or to `target`) and tells whether the
 * page took it (prevented its default). `combo` is "Ctrl+r", "Shift+R", "F11"...
 */
function press(page, combo, target = null) {
  return page.evaluate(({ combo, target }) => {
    const parts = combo === '+' ? ['+'] : combo.split('+');
    const key = parts.pop() === 'Space' ? ' ' : combo.split('+').pop();
    const e = new KeyboardEvent('keydown', {
      key, bubbles: true, cancelable: true,
      ctrlKey: parts.includes('Ctrl'), altKey: parts.includes('Alt'), shiftKey: parts.includes('Shift'),
    });
    return !(target ? document.getElementById(target) : document.body).dispatchEvent(e);
  }, { combo, target });
}

describe('the keyboard map', () => {
  // Without a document: the shortcuts of steps 2 to 11 are taken whatever
  // they then do; Ctrl or Alt with a letter, and the reading keys, are not.
  const WITHOUT_DOC = [
    ['Ctrl+g', true], ['Ctrl+G', true], ['Ctrl+0', true], ['b', true], ['u', true], ['M', true], ['l', true],
    ['Ctrl+r', false], ['Ctrl+b', false], ['Ctrl+d', false], ['Alt+r', false], ['Alt+d', false],
    ['ArrowRight', false], ['Home', false], ['Escape', false], ['x', false],
  ];
  test('without a document: which keys are taken', async () => {
    await withReader({}, async ({ page }) => {
      const taken = [];
      for (const [combo] of WITHOUT_DOC) taken.push([combo, await press(page, combo)]);
      assert.deepEqual(taken, WITHOUT_DOC);
      // None of them did anything.
      assert.deepEqual(await inReader(page, (reader) => [reader.state.rotation, reader.store.spreadMode(), reader.dom.jumpBox.className, reader.dom.toast.className]),
        [0, false, 'closed', 'fade-out']);
    });
  });

  test('R, Shift+R and D work without a document', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      assert.equal(await press(page, 'r'), true);
      await waitUntil(page, (reader) => reader.state.rotation === 90);
      assert.equal(await press(page, 'Shift+R'), true);
      await waitUntil(page, (reader) => reader.state.rotation === 270 && document.body.className === 'rot270');
      await press(page, 'R');
      await waitUntil(page, (reader) => reader.state.rotation === 0 && reader.dom.toast.textContent === '已回正');
      assert.equal(await press(page, 'D'), true);
      assert.equal(await inReader(page, (reader) => reader.store.spreadMode()), true);
    });
  });

  test('F11 and Ctrl+O are taken: fullscreen is flipped, the open command runs', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      assert.equal(await press(page, 'F11'), true);
      assert.equal(await press(page, 'Ctrl+O'), true);
      await waitUntil(page, () => window.__fakeHost.calls.some((c) => c.op === 'openDialog') && window.__fakeHost.fullscreen);
    });
  });

  const READING = [
    // key, page after (from the page before), taken
    ['ArrowRight', 2, true], ['ArrowDown', 3, true], ['Space', 4, true], ['PageDown', 5, true],
    ['Ctrl+ArrowRight', 6, true], ['ArrowLeft', 5, true], ['ArrowUp', 4, true], ['PageUp', 3, true],
    ['End', 10, true], ['Home', 1, true], ['Escape', 1, false], ['Tab', 1, false],
  ];
  test('with a document: turning, first and last page', async () => {
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      for (const [combo, to, taken] of READING) {
        assert.equal(await press(page, combo), taken, combo);
        await waitUntil(page, (reader, to) => reader.dom.pageIndicator.textContent === `${to} / 10`, to);
        await idle(page);
      }
    });
  });

  test('rotated, the arrow keys keep their meaning', async () => {
    await withReader({ doc: 'pages10.pdf', host: {} }, async ({ page }) => {
      await inReader(page, (reader) => reader.viewModes.setRotation(90));
      await press(page, 'ArrowRight');
      await waitUntil(page, (reader) => reader.dom.pageIndicator.textContent === '2 / 10');
      await idle(page);
      await press(page, 'ArrowUp');
      await waitUntil(page, (reader) => reader.dom.pageIndicator.textContent === '1 / 10');
    });
  });

  test('Escape leaves part zoom silently and keeps panels open; a second Escape closes panels and the box', async () => {
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => reader.dom.outlinePanel.classList.remove('closed'));
      await press(page, 'u');
      await waitUntil(page, (reader) => reader.dom.pageHost.classList.contains('part-top'));
      await inReader(page, (reader) => reader.dom.toast.classList.add('fade-out'));
      await press(page, 'Escape');
      await waitUntil(page, (reader) => reader.dom.pageHost.querySelector(':scope > .page-layer.base'));
      assert.deepEqual([await toastText(page), await page.$eval('#outlinePanel', (p) => p.className)], [null, '']);
      await inReader(page, (reader) => {
        reader.dom.bookmarkPanel.classList.remove('closed');
        reader.dom.jumpBox.classList.remove('closed');
      });
      await press(page, 'Escape');
      assert.deepEqual(await page.$$eval('#outlinePanel, #bookmarkPanel, #jumpBox', (els) => els.map((e) => e.className)), ['closed', 'closed', 'closed']);
    });
  });
});

describe('the go-to-page box', () => {
  const ENTRIES = [
    // typed, page shown after (from page 1), toast
    ['0', 1, '页码超出范围'],
    ['-3', 1, '页码超出范围'],
    ['121', 1, '页码超出范围'],
    ['', 1, null],
    ['12.7', 12, null],
  ];
  for (const [typed, to, toast] of ENTRIES) {
    test(`"${typed}" then Enter`, async () => {
      await withReader({ doc: 'pages120.pdf' }, async ({ page }) => {
        assert.equal(await press(page, 'Ctrl+g'), true);
        await page.fill('#jumpInput', typed);
        await page.press('#jumpInput', 'Enter');
        await waitUntil(page, (reader, to) => reader.dom.pageIndicator.textContent === `${to} / 120`, to);
        assert.deepEqual([await page.$eval('#jumpBox', (b) => b.className), await toastText(page)], ['closed', toast]);
      });
    });
  }

  test('inside the input the arrow keys step the number; Escape closes the box only', async () => {
    await withReader({ doc: 'pages120.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.navigation.openJumpBox();
        reader.dom.outlinePanel.classList.remove('closed');
      });
      await page.fill('#jumpInput', '5');
      await page.press('#jumpInput', 'ArrowUp');
      assert.equal(await page.$eval('#jumpInput', (i) => i.value), '6');
      assert.equal(await press(page, 'u', 'jumpInput'), false, 'no shortcut applies in the input');
      await page.press('#jumpInput', 'Escape');
      assert.deepEqual(await page.$$eval('#outlinePanel, #jumpBox', (els) => els.map((e) => e.className)), ['', 'closed']);
      assert.equal((await viewState(page)).page, 1);
    });
  });
});

describe('clicks on the stage', () => {
  // Window 1200 x 500: a 600 x 800 page is drawn 339 x 452, from x = 430 to 769.
  const WIDE = { width: 1200, height: 500 };
  const CLICKS = [
    // x, y, page after (from 5), part-zoom zone after
    [100, 250, 4, null],
    [1100, 250, 6, null],
    [400, 250, 5, null],
    [800, 250, 5, null],
    [600, 24 + 452 * 0.1, 5, 'top'],
    [600, 24 + 452 * 0.5, 5, 'middle'],
    [600, 24 + 452 * 0.9, 5, 'bottom'],
  ];
  for (const [x, y, to, zone] of CLICKS) {
    test(`a click at (${x}, ${Math.round(y)}) ${zone ? `enlarges the ${zone} third` : to === 5 ? 'does nothing' : 'turns'}`, async () => {
      await withReader({ doc: 'pages10.pdf', viewport: WIDE }, async ({ page }) => {
        await inReader(page, (reader) => reader.render.showPage(5));
        await page.mouse.click(x, y);
        if (zone) await waitUntil(page, (reader) => reader.dom.pageHost.querySelector('.part-zoom-wrap'));
        else await idle(page);
        assert.deepEqual(await inReader(page, (reader) => [reader.state.currentPage, reader.state.partZoom]), [to, zone]);
        if (zone) {
          // A click on the enlarged frame goes back to the whole page.
          await page.mouse.click(600, 250);
          await waitUntil(page, (reader) => reader.state.partZoom === null && reader.dom.toast.textContent === '已恢复整页');
        }
      });
    });
  }

  test('a page zoomed to cover the stage takes every click for part zoom', async () => {
    await withReader({ doc: 'pages10.pdf', viewport: WIDE }, async ({ page }) => {
      await inReader(page, (reader) => reader.viewModes.setZoom(4));
      await page.mouse.click(30, 250);
      await waitUntil(page, (reader) => reader.state.partZoom !== null);
      assert.equal((await viewState(page)).page, 1);
    });
  });

  const ROTATED = [
    // rotation, window y of the click, page after (from 5)
    [90, 10, 4], [90, 490, 6], [270, 10, 6], [270, 490, 4],
  ];
  for (const [deg, y, to] of ROTATED) {
    test(`rotated ${deg}: a click at window height ${y} turns to ${to}`, async () => {
      await withReader({ doc: 'pages10.pdf', viewport: WIDE, host: {} }, async ({ page }) => {
        await inReader(page, (reader, deg) => reader.viewModes.setRotation(deg), deg);
        await inReader(page, (reader) => reader.render.showPage(5));
        await page.mouse.click(600, y);
        await idle(page);
        assert.equal((await viewState(page)).page, to);
      });
    });
  }

  test('in the two-page view a click in the left third turns back, even on the left page', async () => {
    await withReader({ doc: 'pages10.pdf', storage: SPREAD_ON }, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(6));
      await page.mouse.click(300, 400);
      await idle(page);
      assert.deepEqual([(await viewState(page)).indicator, await inReader(page, (reader) => reader.state.partZoom)], ['4-5 / 10', null]);
    });
  });
});

describe('Ctrl+wheel zoom', () => {
  /** Sends one wheel event with Ctrl held; true when the page took it. */
  const wheel = (page, deltaY, ctrlKey = true) => page.evaluate(({ deltaY, ctrlKey }) =>
    !document.body.dispatchEvent(new WheelEvent('wheel', { deltaY, ctrlKey, bubbles: true, cancelable: true })), { deltaY, ctrlKey });
  const label = (page) => page.$eval('#btnZoomReset', (b) => b.textContent);

  test('1.1 per step, within 50 % to 400 %; a zero vertical delta zooms out', async () => {
    await withReader({ doc: 'one.pdf' }, async ({ page }) => {
      assert.equal(await wheel(page, -100), true);
      assert.equal(await label(page), '缩放 110%');
      await wheel(page, 100);
      await wheel(page, 100);
      assert.equal(await label(page), '缩放 91%');
      await wheel(page, 0);
      assert.equal(await label(page), '缩放 83%');
      for (let i = 0; i < 30; i++) await wheel(page, -100);
      assert.equal(await label(page), '缩放 400%');
      for (let i = 0; i < 40; i++) await wheel(page, 100);
      assert.equal(await label(page), '缩放 50%');
      assert.equal(await wheel(page, 100, false), false, 'without Ctrl the wheel is left alone');
      await waitUntil(page, (reader) => reader.state.docState().zoom === 0.5 && reader.dom.pageHost.firstChild.style.width === '282px');
    });
  });

  test('a burst of steps draws once, 160 ms after the last step', async () => {
    await withReader({ doc: 'one.pdf', clock: true }, async ({ page }) => {
      await pauseClock(page);
      const seq = () => inReader(page, (reader) => reader.render.renderSeq);
      const start = await seq();
      for (let i = 0; i < 10; i++) {
        await wheel(page, -100);
        await page.clock.runFor(100);
      }
      await page.clock.runFor(59);
      assert.equal(await seq(), start);
      await page.clock.runFor(1);
      assert.equal(await seq(), start + 1);
      await page.clock.runFor(1000);
      assert.equal(await seq(), start + 1);
    });
  });

  test('without a document the wheel is not taken', async () => {
    await withReader({}, async ({ page }) => {
      assert.equal(await wheel(page, -100), false);
      assert.equal(await label(page), '缩放 100%');
    });
  });
});

describe('the top bar', () => {
  const shown = (page) => page.$eval('#topbar', (b) => b.className);

  test('slides in within 55 px of the top, holds until 90 px, goes beyond; the go-to-page box holds it', async () => {
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      assert.equal(await shown(page), '');
      const MOVES = [[300, ''], [55, 'show'], [60, 'show'], [90, 'show'], [91, ''], [60, ''], [20, 'show']];
      for (const [y, cls] of MOVES) {
        await page.mouse.move(500, y);
        assert.equal(await shown(page), cls, `at ${y}`);
      }
      await inReader(page, (reader) => reader.navigation.openJumpBox());
      await page.mouse.move(500, 400);
      assert.equal(await shown(page), 'show');
    });
  });

  test('with no document it stays in view wherever the pointer goes', async () => {
    await withReader({}, async ({ page }) => {
      await page.mouse.move(500, 10);
      await page.mouse.move(500, 500);
      assert.equal(await shown(page), 'hidden-doc');
    });
  });
});

describe('drops inside the host', () => {
  let dir;
  before(() => {
    dir = tempDir();
    fs.copyFileSync(fixturePath('one.pdf'), path.join(dir, 'Scan.PDF'));
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  const mask = (page) => page.$eval('#dropMask', (m) => m.className);
  const emit = (page, event, payload) => page.evaluate(({ event, payload }) => window.__fakeHost.emit(event, payload), { event, payload });

  test('the mask follows the drag; the first PDF of a drop opens', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      const paths = [fixturePath('notes.txt'), path.join(dir, 'Scan.PDF'), fixturePath('two.pdf')];
      await emit(page, 'drag-enter', { paths, position: { x: 1, y: 1 } });
      assert.equal(await mask(page), '');
      await emit(page, 'drag-leave', null);
      assert.equal(await mask(page), 'closed');
      await emit(page, 'drag-enter', { paths, position: { x: 1, y: 1 } });
      await emit(page, 'drag-drop', { paths, position: { x: 1, y: 1 } });
      assert.equal(await mask(page), 'closed');
      await waitUntil(page, (reader) => reader.dom.docTitle.textContent === 'Scan.PDF');
    });
  });

  const OTHERS = [
    ['only a text file', { paths: [fixturePath('notes.txt')] }, '只支持 PDF 文件'],
    ['an empty list', { paths: [] }, null],
    ['no list', {}, null],
  ];
  for (const [name, payload, toast] of OTHERS) {
    test(`a drop of ${name}`, async () => {
      await withReader({ host: {} }, async ({ page }) => {
        await emit(page, 'drag-drop', payload);
        assert.deepEqual([await toastText(page), await inReader(page, (reader) => reader.state.pdfDoc)], [toast, null]);
      });
    });
  }

  test('the browser\'s own drag events are left to the host', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      const taken = await page.evaluate(() => !document.body.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true })));
      assert.equal(taken, false);
      const listened = await page.evaluate(() => ['drag-enter', 'drag-leave', 'drag-drop', 'open-pdf'].map((e) => window.__fakeHost.listeners(e)));
      assert.deepEqual(listened, [1, 1, 1, 1]);
    });
  });
});

describe('drops outside the host', () => {
  const drag = (page, type, target) => page.evaluate(({ type, target }) =>
    !document.getElementById(target).dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true })), { type, target });
  const mask = (page) => page.$eval('#dropMask', (m) => m.className);

  test('entering and leaving elements beneath the mask never closes it; leaving the window does', async () => {
    await withReader({}, async ({ page }) => {
      assert.equal(await drag(page, 'dragenter', 'stage'), true);
      await drag(page, 'dragenter', 'dropMask');
      assert.equal(await drag(page, 'dragleave', 'stage'), true);
      assert.equal(await mask(page), '');
      assert.equal(await drag(page, 'dragover', 'dropMask'), true);
      await drag(page, 'dragleave', 'dropMask');
      assert.equal(await mask(page), 'closed');
      // More leaves than enters do not leave the count below zero.
      await drag(page, 'dragleave', 'stage');
      await drag(page, 'dragenter', 'stage');
      assert.equal(await mask(page), '');
    });
  });

  const DROPS = [
    ['a PDF', 'two.pdf', 'application/pdf', null],
    ['a text file', 'notes.txt', 'text/plain', '无法打开 notes.txt：只支持 PDF 文件'],
  ];
  for (const [name, file, type, toast] of DROPS) {
    test(`dropping ${name}`, async () => {
      await withReader({}, async ({ page }) => {
        await drag(page, 'dragenter', 'stage');
        const taken = await page.evaluate(async ({ file, type }) => {
          const bytes = await (await fetch(`fixtures/${file}`)).arrayBuffer();
          const dt = new DataTransfer();
          dt.items.add(new File([bytes], file, { type }));
          return !document.getElementById('dropMask').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        }, { file, type });
        assert.equal(taken, true);
        assert.equal(await mask(page), 'closed');
        if (toast) await waitUntil(page, (reader) => !reader.dom.toast.classList.contains('fade-out'));
        else await waitUntil(page, (reader, file) => reader.dom.docTitle.textContent === file, file);
        assert.equal(await toastText(page), toast);
      });
    });
  }
});

describe('window resize', () => {
  test('the view is refitted to the new window', async () => {
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => reader.render.showPage(3));
      await page.setViewportSize({ width: 800, height: 600 });
      // 552 / 800 limits the 600 x 800 page: scale 0.69, 600 x 0.69 floored to 413 (414 less a rounding error).
      await waitUntil(page, (reader) => reader.dom.pageHost.firstChild?.style.height === '552px');
      assert.deepEqual(await viewState(page), { page: 3, indicator: '3 / 10', css: [413, 552], backing: [413, 552], layers: 1 });
    });
  });

  test('a resize while the middle third is enlarged shows the middle third again, fitted anew', async () => {
    await withReader({ doc: 'pages10.pdf' }, async ({ page }) => {
      await inReader(page, (reader) => reader.partZoom.togglePartZoom('middle'));
      await page.setViewportSize({ width: 900, height: 700 });
      await waitUntil(page, (reader) => reader.dom.pageHost.style.width === '852px' && reader.dom.pageHost.querySelector('.part-zoom-wrap'));
      assert.deepEqual(await inReader(page, (reader) => [reader.state.partZoom, reader.dom.pageHost.className]), ['middle', 'part-middle']);
    });
  });
});
