// The reading flow in the real window, driven as a person would: the mouse wheel over the
// page, the screenful keys through a zoomed page, the zoom keys and fit width, and the top
// bar at narrow window sizes. One host runs through the whole sequence; each step starts
// where the one before left the reader.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import {
  dataFile, screenshot, sleep, waitForJson, watchedBook, windowOrigin, windowSize, xdotool,
} from './helpers.mjs';

/**
 * Page script of the test build: reports the view whenever it changes: the indicator, whether
 * only the page in place is in the page host, the stage's scroll offset and the most it can
 * take, the zoom button's label, and where the top bar's buttons lie.
 */
const WATCH_VIEW = `
  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  let last = '';
  const barProblems = () => {
    const bar = $('topbar').getBoundingClientRect();
    const name = $('appName').getBoundingClientRect();
    const shown = [...document.querySelectorAll('#topbarButtons .bar-btn')].filter((b) => b.offsetWidth > 0);
    const problems = [];
    shown.forEach((b, i) => {
      const r = b.getBoundingClientRect();
      if (r.height > 32) problems.push(b.id + ' wraps');
      if (r.right > bar.right + 0.5 || r.left < name.right) problems.push(b.id + ' leaves the bar');
      if (i > 0 && r.left < shown[i - 1].getBoundingClientRect().right) problems.push(b.id + ' overlaps');
    });
    return { problems, shown: shown.map((b) => b.id), width: innerWidth };
  };
  const look = () => {
    const layers = $('pageHost').querySelectorAll('canvas');
    const view = {
      indicator: $('pageIndicator').textContent,
      settled: layers.length === 1 && layers[0].className === 'page-layer base',
      top: Math.round(stage.scrollTop),
      max: stage.scrollHeight - stage.clientHeight,
      zoom: $('btnZoomReset').textContent,
      bar: barProblems(),
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  setInterval(look, 50);
`;

describe('the reading flow in the window', () => {
  const session = watchedBook('pages120.pdf', WATCH_VIEW, {
    screen: '1400x1000x24', until: 'view', ready: (v) => v.settled && v.indicator === '1 / 120',
  });
  const { press, view } = session;
  // Screen shots of the bar: kept only while a test of it fails, to look at.
  const shots = mkdtempSync(join(tmpdir(), 'velleaf-flow-shots-'));
  let barFailed = false;
  /** Waits until the view, settled, satisfies `probe`. */
  const viewWhere = (probe, what, timeout) => session.viewWhere((v) => v.settled && probe(v), what, timeout);
  const settledAt = (indicator) => viewWhere((v) => v.indicator === indicator, `the view at ${indicator}`);
  const record = (data) => Object.values(data.progress ?? {})[0];
  /** Puts the pointer on the middle of the window, over the page. */
  async function pointAtPage() {
    const { desktop, win } = session;
    const [{ x, y }, { width, height }] = [await windowOrigin(desktop.env, win), await windowSize(desktop.env, win)];
    await xdotool(desktop.env, 'mousemove', '--sync', String(x + Math.round(width / 2)), String(y + Math.round(height / 2)));
  }
  /** Waits long enough that the next wheel notch begins a gesture of its own. */
  const restTheWheel = () => sleep(500);
  /** Turns the mouse wheel over the window: button 5 away from the reader, 4 towards. */
  const wheel = (...args) => xdotool(session.desktop.env, 'click', ...args);

  after(() => {
    if (!barFailed) rmSync(shots, { recursive: true, force: true });
  });

  test('at fit a wheel notch turns one page; a long spin turns one page, not ten', async () => {
    await pointAtPage();
    await wheel('5');
    await settledAt('2 / 120');
    await restTheWheel();
    await wheel('--repeat', '10', '--delay', '15', '5');
    await settledAt('3 / 120');
    await restTheWheel();
    assert.equal(view().indicator, '3 / 120');
    await wheel('4');
    await settledAt('2 / 120');
  });

  test('Ctrl+= zooms in by the wheel\'s step and Ctrl+− out', async () => {
    await press('ctrl+equal');
    await viewWhere((v) => v.zoom === '缩放 110%', '110 %');
    await press('ctrl+minus');
    await viewWhere((v) => v.zoom === '缩放 100%', '100 %');
    for (let i = 0; i < 5; i++) await press('ctrl+equal');
    await viewWhere((v) => v.zoom === '缩放 161%' && v.max > 0, '161 %, taller than the window');
    await waitForJson(dataFile(session.user), (d) => Math.abs(record(d)?.zoom - 1.61051) < 1e-3, { what: 'the zoom stored' });
  });

  test('zoomed, Space reads on a screenful at a time and turns only at the foot, onto the next page\'s top', async () => {
    const start = view();
    assert.equal(start.top, 0);
    await press('space');
    const once = await viewWhere((v) => v.top > 0, 'a screenful down');
    assert.equal(once.indicator, '2 / 120');
    for (let i = 0; i < 10 && view().top < view().max; i++) {
      const before = view().top;
      await press('Next');
      await viewWhere((v) => v.top > before, 'the next screenful');
    }
    assert.equal(view().indicator, '2 / 120', 'the whole page is read before the turn');
    await press('space');
    const next = await settledAt('3 / 120');
    assert.equal(next.top, 0);
  });

  test('zoomed, → from the foot opens the next page at its top; PageUp at the top turns back onto the foot', async () => {
    await press('End');
    await settledAt('120 / 120');
    await press('Home');
    await settledAt('1 / 120');
    for (let i = 0; i < 10 && view().top < view().max; i++) {
      const before = view().top;
      await press('Down');
      await viewWhere((v) => v.top > before, 'the next screenful');
    }
    assert.equal(view().indicator, '1 / 120');
    await press('Right');
    assert.equal((await settledAt('2 / 120')).top, 0);
    await press('Prior');
    const back = await settledAt('1 / 120');
    assert.equal(back.top, back.max);
  });

  test('zoomed, the wheel scrolls; it turns only when turned again at the foot', async () => {
    await press('Home');
    await viewWhere((v) => v.indicator === '1 / 120' && v.top === 0, 'the top of page 1');
    await pointAtPage();
    // One long spin takes the page to its foot, and no further.
    await wheel('--repeat', '60', '--delay', '20', '5');
    await viewWhere((v) => v.top === v.max, 'the foot of page 1');
    await restTheWheel();
    assert.equal(view().indicator, '1 / 120');
    await wheel('5');
    assert.equal((await settledAt('2 / 120')).top, 0);
  });

  test('W fits the page to the window\'s width, and the book keeps it', async () => {
    await press('w');
    const fitted = await viewWhere((v) => v.zoom !== '缩放 161%', 'fit width');
    assert.match(fitted.zoom, /^缩放 \d+%$/);
    await waitForJson(dataFile(session.user), (d) => record(d)?.fit === 'width', { what: 'fit width stored' });
    await press('ctrl+0');
    await viewWhere((v) => v.zoom === '缩放 100%' && v.max === 0, 'the whole page again');
  });

  const READING_CONTROLS = ['btnTone', 'btnTurnStyle', 'btnSpread', 'btnRotate', 'btnBookmarks', 'btnOutline',
    'btnJump', 'btnOverview', 'btnHighlights', 'btnZoomReset', 'btnOpen'];
  for (const width of [1100, 800, 560]) {
    test(`at ${width} px the top bar holds its buttons on one line each, the rest under "更多"`, async () => {
      const { desktop, win } = session;
      await xdotool(desktop.env, 'windowsize', '--sync', win, String(width), '700').catch(() => {});
      await viewWhere((v) => v.bar.width === width, `the page ${width} px wide`);
      // The bar slides in when the pointer comes near the top.
      const { x, y } = await windowOrigin(desktop.env, win);
      await xdotool(desktop.env, 'mousemove', '--sync', String(x + Math.round(width / 2)), String(y + 10));
      await sleep(400);
      await screenshot(desktop.env, join(shots, `bar-${width}.png`), win);
      const { bar } = view();
      barFailed ||= bar.problems.length > 0;
      assert.deepEqual(bar.problems, [], `at ${width} px (screen shot in ${shots})`);
      assert.ok(bar.shown.includes('btnOpen'));
      if (width < 1100) assert.ok(bar.shown.includes('btnMore'));
      // The default window keeps every reading control in the bar; only seldom-used commands may yield.
      else assert.deepEqual(READING_CONTROLS.filter((id) => !bar.shown.includes(id)), []);
    });
  }
});

/**
 * Page script of the test build for a book with printed page numbers: reports the indicator,
 * the toast while it shows, the rows of the search results and where the keys overlay lies.
 */
const WATCH_NAMES = `
  const $ = (id) => document.getElementById(id);
  let last = '';
  const look = () => {
    const help = $('keysHelp');
    const box = help && !help.classList.contains('closed') ? help.getBoundingClientRect() : null;
    const foot = box ? help.querySelector('.keys-foot').getBoundingClientRect() : null;
    const view = {
      indicator: $('pageIndicator').textContent,
      toast: $('toast').classList.contains('fade-out') ? null : $('toast').textContent,
      results: [...document.querySelectorAll('#findResults .find-result-page')].slice(0, 3).map((r) => r.textContent),
      help: box && { top: box.top, bottom: box.bottom, footBottom: foot.bottom, height: innerHeight,
        opaque: getComputedStyle(help).backgroundColor.startsWith('rgb(') },
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  setInterval(look, 50);
`;

describe('pages named as the book prints them, search and the keys overlay in the window', () => {
  const session = watchedBook('book300.pdf', WATCH_NAMES, {
    screen: '1400x1000x24', until: 'view', ready: (v) => v.indicator === 'i (1) / 300',
  });
  const { press, view } = session;
  const viewWhere = (probe, what) => session.viewWhere(probe, what, 15000);
  const type = (text) => xdotool(session.desktop.env, 'type', text);

  test('the go-to-page box takes the printed 22; B names the bookmark 第 22 页 as the page does', async () => {
    await press('ctrl+g');
    await sleep(300);
    await type('22');
    await press('Return');
    await viewWhere((v) => v.indicator === '22 (32) / 300', 'printed page 22');
    await press('b');
    await viewWhere((v) => v.toast === '已加入书签：第 22 页', 'the bookmark toast');
  });

  test('the search box lists every hit by its printed page', async () => {
    await press('ctrl+f');
    await sleep(300);
    await type('needle');
    await viewWhere((v) => v.indicator !== '22 (32) / 300', 'the first hit after page 32');
    const hitPage = view().indicator;
    // From the box: Tab to the switches, the third is the list.
    await press('Tab', 'Tab', 'Tab', 'space');
    const { results } = await viewWhere((v) => v.results.length === 3, 'the results list');
    assert.deepEqual(results, ['第 v 页', '第 5 页', '第 15 页']);
    assert.equal(view().indicator, hitPage, 'the space bar pressed the switch, it did not turn the page');
    await press('Escape');
  });

  test('the keys overlay fits the 800 px high window, its foot in view', async () => {
    await press('Escape');
    await press('question');
    const { help } = await viewWhere((v) => v.help, 'the keys overlay');
    assert.equal(help.height, 800);
    assert.ok(help.top >= 0 && help.bottom <= help.height && help.footBottom <= help.bottom, JSON.stringify(help));
    assert.ok(help.opaque);
    await press('Escape');
  });
});
