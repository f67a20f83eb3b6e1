// Highlights in the real host, as a person makes them: a drag over a line with the pointer,
// a click on a colour in the bar that comes up beside it, the reader closed and opened again
// on the book, a click on the highlight and 删除 in the bar it brings up, and the export
// written through the save dialog, which the test build answers with a path of the test's
// (VELLEAF_TEST_SAVE_PATH) instead of showing it.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import {
  activateWindow, closeWindow, dataFile, findWindow, reportsOf, runInPage, sleep, startDesktop, tempUser, waitFor,
  waitForJson, xdotool,
} from './helpers.mjs';

/**
 * Page script of the test build: reports, whenever it changes, the view (indicator, whether
 * the page's layers are built), where the text spans, the drawn highlights, the colour bar's
 * swatches and the panel's export button lie in the window.
 */
const WATCH = `
  const rect = (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
      left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) };
  };
  const visible = (el) => el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  let last = '';
  const look = () => {
    const pageHost = document.getElementById('pageHost');
    const overlays = [...pageHost.querySelectorAll('.page-overlay')];
    const bar = document.getElementById('hlBar');
    const exportBtn = document.getElementById('btnHighlightExport');
    const view = {
      indicator: document.getElementById('pageIndicator').textContent,
      ready: overlays.length > 0 && overlays.every((o) => o.dataset.ready === 'true'),
      spans: [...pageHost.querySelectorAll('.textLayer span')].filter((s) => s.textContent.trim()).map((s) => ({ text: s.textContent, ...rect(s) })),
      marks: [...pageHost.querySelectorAll('.hl-mark')].map((m) => ({ color: [...m.classList].find((c) => c.startsWith('hl-') && c !== 'hl-mark'), pieces: [...m.children].map(rect) })),
      swatches: visible(bar) ? [...bar.querySelectorAll('.hl-swatch')].map((s) => ({ color: s.dataset.color, ...rect(s) })) : [],
      barButtons: visible(bar) ? [...bar.querySelectorAll('.hl-bar-btn:not(.hl-swatch)')].filter((b) => !b.hidden).map((b) => ({ text: b.textContent, ...rect(b) })) : [],
      exportAt: document.getElementById('highlightPanel').classList.contains('closed') ? null : rect(exportBtn),
      toast: document.getElementById('toast').textContent,
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  document.addEventListener('mousemove', (e) => report('pointer', [e.clientX, e.clientY]));
  document.addEventListener('mouseup', () => setTimeout(() => report('selected', String(getSelection())), 0));
  new MutationObserver(look).observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
`;

const LINE = 'a needle in the text';

describe('highlights in the host', () => {
  let desktop;
  let user;
  let fixtures;
  let host;
  let win;
  let origin;
  let saveTo;
  const env = () => ({ ...desktop.env, ...user.env, VELLEAF_TEST_SAVE_PATH: saveTo });
  const press = (...keys) => xdotool(desktop.env, 'key', ...keys);
  const view = () => reportsOf(host.lines).view;
  const viewWhere = (probe, what, timeout = 20000) => waitFor(() => view() && probe(view()) && view(), { timeout, what })
    .catch((err) => {
      throw new Error(`${err.message}; the view was ${JSON.stringify(view())}`);
    });
  const click = async ({ x, y }) => {
    await xdotool(desktop.env, 'mousemove', String(origin.x + x), String(origin.y + y));
    await sleep(100);
    await xdotool(desktop.env, 'click', '1');
  };

  /** Starts the reader on links.pdf and finds where its page lies on the screen. */
  async function startReader() {
    ({ host } = await runInPage(WATCH, { args: [join(fixtures, 'links.pdf')], env: env(), keep: true, timeout: 60000 }));
    await viewWhere((v) => v.ready, 'the first view', 60000);
    win = await findWindow(desktop.env);
    await activateWindow(desktop.env, win);
    await xdotool(desktop.env, 'mousemove', '700', '500');
    await sleep(100);
    await xdotool(desktop.env, 'mousemove', '702', '502');
    const [cx, cy] = await waitFor(() => reportsOf(host.lines).pointer, { what: 'the pointer in the page' });
    origin = { x: 702 - cx, y: 502 - cy };
  }

  before(async () => {
    desktop = await startDesktop({ wm: true, screen: '1600x1200x24' });
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
    saveTo = join(user.dir, 'exported', 'links 笔记.md');
    await startReader();
  });

  after(async () => {
    await host?.stop();
    user?.remove();
    desktop?.stop();
  });

  test('a drag over a line and a colour in the bar highlight the line, kept in the reading data', async () => {
    await press('Right');
    const shown = await viewWhere((v) => v.indicator.startsWith('ii (2)') && v.ready && v.spans.some((s) => s.text === LINE),
      'page ii with its text');
    const line = shown.spans.find((s) => s.text === LINE);
    const at = (x) => [String(origin.x + x), String(origin.y + line.y)];
    // Pressed while the page just turned to is still being settled (its neighbours drawn in
    // the background), a drag on a loaded machine can come to nothing: like a person, drag again.
    const drag = async () => {
      await xdotool(desktop.env, 'mousemove', ...at(line.left + 1));
      await xdotool(desktop.env, 'mousedown', '1');
      for (const f of [0.3, 0.6, 1]) {
        await xdotool(desktop.env, 'mousemove', ...at(Math.round(line.left + (line.right + 3 - line.left) * f)));
        await sleep(60);
      }
      await xdotool(desktop.env, 'mouseup', '1');
      return viewWhere((v) => v.swatches.length === 4, 'the colour bar', 3000).catch(() => null);
    };
    let offered = null;
    for (let tries = 0; !offered && tries < 5; tries++) offered = await drag();
    assert.ok(offered, `the colour bar came up; selected ${JSON.stringify(reportsOf(host.lines).selected)}`);
    await click(offered.swatches.find((s) => s.color === 'blue'));

    const drawn = await viewWhere((v) => v.marks.length === 1 && v.swatches.length === 0, 'the highlight drawn');
    assert.equal(drawn.marks[0].color, 'hl-blue');
    const piece = drawn.marks[0].pieces[0];
    assert.ok(Math.abs(piece.left - line.left) <= 3 && piece.top <= line.top + 1 && piece.bottom >= line.bottom - 1,
      `the mark ${JSON.stringify(piece)} lies on the line ${JSON.stringify(line)}`);
    assert.ok(drawn.indicator.startsWith('ii (2)'), 'the drag neither turned nor zoomed');

    const data = await waitForJson(dataFile(user), (d) => Object.values(d.progress ?? {}).some((r) => r.highlights?.length),
      { what: 'the highlight in the data file' });
    const [kept] = Object.values(data.progress).find((r) => r.highlights?.length).highlights;
    // Where the drag ends within the last letter is the toolkit's call.
    assert.match(kept.text, /^a needle in the tex/);
    assert.deepEqual([kept.page, kept.color], [2, 'blue']);
  });

  test('the export writes the Markdown to the file the save dialog gave', async () => {
    await press('h');
    await viewWhere((v) => v.exportAt, 'the highlights panel');
    // The panel takes the focus at its close button; its export button stands before it.
    await press('shift+Tab');
    await press('Return');
    await waitFor(() => existsSync(saveTo), { what: 'the exported file' });
    const text = readFileSync(saveTo, 'utf8');
    assert.match(text, /^# links\n\n## 第 ii 页\n\n> a needle in the tex/);
    await viewWhere((v) => v.toast === '已导出：links 笔记.md', 'the toast naming the file');
    await press('Escape');
  });

  test('closed and opened again, the reader draws the highlight where it was', async () => {
    await closeWindow(desktop.env, win);
    await host.exited;
    await startReader();
    const again = await viewWhere((v) => v.indicator.startsWith('ii (2)') && v.marks.length === 1, 'the highlight after reopening', 60000);
    const line = again.spans.find((s) => s.text === LINE);
    const piece = again.marks[0].pieces[0];
    assert.ok(Math.abs(piece.left - line.left) <= 3 && piece.top <= line.top + 1 && piece.bottom >= line.bottom - 1,
      `the mark ${JSON.stringify(piece)} lies on the line ${JSON.stringify(line)}`);
  });

  test('a click on the highlight brings up its bar, whose 删除 takes it out of the reading data', async () => {
    const shown = await viewWhere((v) => v.ready && v.marks.length === 1, 'the highlight');
    await click(shown.marks[0].pieces[0]);
    const bar = await viewWhere((v) => v.barButtons.some((b) => b.text === '删除'), "the highlight's bar");
    assert.ok(bar.indicator.startsWith('ii (2)'), 'the click neither turned nor zoomed');
    await click(bar.barButtons.find((b) => b.text === '删除'));
    await viewWhere((v) => v.marks.length === 0 && v.swatches.length === 0, 'the highlight gone');
    await waitForJson(dataFile(user), (d) => Object.values(d.progress ?? {}).every((r) => !r.highlights?.length),
      { what: 'no highlight left in the data file' });
  });
});
