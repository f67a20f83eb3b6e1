// Search, links, history and copying in the real host, driven as a person would: keys on
// the focused window, clicks and a drag with the pointer, and the X clipboard read back with
// xclip. The desktop's handler for web and mail addresses is a stub in a private XDG data
// folder that writes each address it is given to a file.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import {
  activateWindow,
  findWindow,
  reportsOf,
  runInPage,
  sleep,
  startDesktop,
  tempUser,
  waitFor,
  watchedBook,
  xdotool,
} from './helpers.mjs';

/**
 * Page script of the test build: reports the view (indicator, search count, whether one
 * page is in place) whenever it changes, and where the link areas and text spans lie in
 * the window once the page's layers are built.
 */
const WATCH = `
  const pageHost = document.getElementById('pageHost');
  const indicator = document.getElementById('pageIndicator');
  const count = document.getElementById('findCount');
  let last = '';
  const rect = (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: Math.round(r.left), right: Math.round(r.right) };
  };
  const look = () => {
    const canvases = pageHost.querySelectorAll('canvas');
    const view = {
      indicator: indicator.textContent,
      count: count.textContent,
      settled: canvases.length === 1 && canvases[0].className === 'page-layer base',
      zoomed: !!pageHost.querySelector('.part-zoom-wrap'),
      // The text of the hit the search has selected: the whole query once its own search has run.
      selected: [...pageHost.querySelectorAll('.highlight.selected')].map((h) => h.textContent).join(''),
      links: [...pageHost.querySelectorAll('.link-area')].map((a) => ({ title: a.title, ...rect(a) })),
      spans: [...pageHost.querySelectorAll('.textLayer span')].filter((s) => s.textContent.trim()).map((s) => ({ text: s.textContent, ...rect(s) })),
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  // Where the pointer is in the page, so the test can tell where the page lies on the screen.
  document.addEventListener('mousemove', (e) => report('pointer', [e.clientX, e.clientY]));
  const obs = new MutationObserver(look);
  obs.observe(pageHost, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  obs.observe(indicator, { childList: true, characterData: true, subtree: true });
  obs.observe(count, { childList: true, characterData: true, subtree: true });
`;

const DOUBLE_CLICK_MS = 1200;

describe('find and follow in the host', () => {
  let desktop;
  let user;
  let fixtures;
  let host;
  let win;
  let origin;
  let opened;
  const env = () => ({ ...desktop.env, ...user.env });
  const press = (...keys) => xdotool(desktop.env, 'key', ...keys);
  const view = () => reportsOf(host.lines).view;
  const settledAt = (indicator, timeout = 20000) =>
    waitFor(() => view()?.settled && view().indicator === indicator, { timeout, what: `the view at ${indicator}` })
      .catch((err) => {
        const { spans, links, ...rest } = view() ?? {};
        throw new Error(`${err.message}; the view was ${JSON.stringify(rest)}`);
      });
  /** Waits for a laid-out element of the view that `pick` finds, and gives its centre on the screen. */
  const onScreen = async (pick, what) => {
    const found = await waitFor(() => view() && pick(view()), { what });
    return { x: origin.x + found.x, y: origin.y + found.y, left: origin.x + found.left, right: origin.x + found.right };
  };
  const clipboard = () => {
    try {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, ...desktop.env }, timeout: 5000 }).toString();
    } catch {
      return null;
    }
  };
  const click = async ({ x, y }) => {
    await xdotool(desktop.env, 'mousemove', String(x), String(y));
    await sleep(150);
    await xdotool(desktop.env, 'mousedown', '1');
    await sleep(100);
    await xdotool(desktop.env, 'mouseup', '1');
  };

  before(async () => {
    desktop = await startDesktop({ wm: true, screen: '1600x1200x24' });
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
    // The stub handler for http, https and mailto addresses, the desktop's default for them.
    opened = join(user.dir, 'opened.txt');
    const handler = join(user.dir, 'handler.sh');
    writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(handler, 0o755);
    const apps = join(user.env.XDG_DATA_HOME, 'applications');
    mkdirSync(apps, { recursive: true });
    const schemes = ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}`);
    writeFileSync(join(apps, 'velleaf-test-handler.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${handler} %u\nMimeType=${schemes.join(';')};\nNoDisplay=true\n`);
    writeFileSync(join(user.env.XDG_CONFIG_HOME, 'mimeapps.list'),
      `[Default Applications]\n${schemes.map((s) => `${s}=velleaf-test-handler.desktop`).join('\n')}\n`);
    // A desktop whose double click may be slow, three times GTK's default.
    mkdirSync(join(user.env.XDG_CONFIG_HOME, 'gtk-4.0'), { recursive: true });
    writeFileSync(join(user.env.XDG_CONFIG_HOME, 'gtk-4.0', 'settings.ini'), `[Settings]\ngtk-double-click-time=${DOUBLE_CLICK_MS}\n`);

    ({ host } = await runInPage(WATCH, {
      args: [join(fixtures, 'links.pdf')], env: env(), keep: true, timeout: 60000,
    }));
    await settledAt('i (1) / 8', 60000);
    win = await findWindow(desktop.env);
    await activateWindow(desktop.env, win);
    // The page's own origin on the screen, from where a pointer move lands in it.
    await xdotool(desktop.env, 'mousemove', '700', '500');
    await sleep(150);
    await xdotool(desktop.env, 'mousemove', '702', '502');
    const [cx, cy] = await waitFor(() => reportsOf(host.lines).pointer, { what: 'the pointer in the page' });
    origin = { x: 702 - cx, y: 502 - cy };
  });

  after(async () => {
    await host?.stop();
    user?.remove();
    desktop?.stop();
  });

  test('Ctrl+F, typing and Enter go from hit to hit across pages; Escape closes the box', async () => {
    await press('ctrl+f');
    await xdotool(desktop.env, 'type', '--delay', '60', 'needle');
    await settledAt('ii (2) / 8');
    // A shorter query typed on the way ("need") finds the same hits; Enter before the whole
    // query's own search has run (a quarter second after the last key) shows its first hit.
    await waitFor(() => view().count === '1 / 4' && view().selected === 'needle',
      { what: 'the count 1 / 4 with the first needle selected' });
    await press('Return');
    await settledAt('1 (4) / 8');
    await waitFor(() => view().count === '2 / 4', { what: 'the count 2 / 4' });
    await press('Escape');
    await waitFor(() => view().count === '', { what: 'the box closed' });
  });

  test('Alt+Left returns to where the search jumped from', async () => {
    await press('alt+Left');
    await settledAt('ii (2) / 8');
  });

  test('a click on an internal link jumps there; a web link goes to the desktop handler', async () => {
    await press('Home');
    await settledAt('i (1) / 8');
    const explicit = await onScreen((v) => v.indicator === 'i (1) / 8' && v.links.length === 4 && v.links.find((l) => !l.title && l.y > v.links[0].y), 'the link to page five');
    await click(explicit);
    await settledAt('2 (5) / 8');
    await press('alt+Left');
    await settledAt('i (1) / 8');

    const web = await onScreen((v) => v.links.find((l) => l.title.startsWith('https:')), 'the web link');
    await click(web);
    await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').includes('https://'), { what: 'the handler started' });
    assert.equal(readFileSync(opened, 'utf8'), 'https://example.org/velleaf?from=pdf\n');
    await sleep(300);
    assert.equal(view().indicator, 'i (1) / 8', 'the reader stayed where it was');
  });

  test('a drag over text and Ctrl+C put the text on the clipboard', async () => {
    await press('alt+Right');
    await settledAt('2 (5) / 8');
    await press('Home');
    await settledAt('i (1) / 8');
    await press('Right');
    await settledAt('ii (2) / 8');
    const line = await onScreen((v) => v.indicator === 'ii (2) / 8' && v.spans.find((s) => s.text === 'a needle in the text'), 'the line to select');
    await xdotool(desktop.env, 'mousemove', String(line.left + 1), String(line.y));
    await xdotool(desktop.env, 'mousedown', '1');
    for (const f of [0.3, 0.6, 1]) {
      await xdotool(desktop.env, 'mousemove', String(Math.round(line.left + (line.right - 1 - line.left) * f)), String(line.y));
      await sleep(60);
    }
    await xdotool(desktop.env, 'mouseup', '1');
    await press('ctrl+c');
    // Where exactly the drag ends within the last letter is the toolkit's call.
    const copied = await waitFor(() => /^a needle in the tex/.test(clipboard() ?? '') && clipboard(),
      { what: 'the copied line on the clipboard' });
    assert.ok(copied.length <= 'a needle in the text'.length + 1, copied);
    assert.equal(view().indicator, 'ii (2) / 8', 'the drag did not turn');
    assert.equal(view().zoomed, false, 'the drag did not zoom');
  });

  test('a drag from the margin left of a heading to its end copies the heading alone', async () => {
    const heading = await onScreen((v) => v.indicator === 'ii (2) / 8' && v.spans.find((s) => s.text === 'Page 2'), 'the heading');
    await xdotool(desktop.env, 'mousemove', String(heading.left - 20), String(heading.y));
    await xdotool(desktop.env, 'mousedown', '1');
    for (const f of [0.3, 0.6, 1]) {
      await xdotool(desktop.env, 'mousemove', String(Math.round(heading.left - 20 + (heading.right - 1 - heading.left + 20) * f)), String(heading.y));
      await sleep(60);
    }
    await xdotool(desktop.env, 'mouseup', '1');
    await press('ctrl+c');
    const copied = await waitFor(() => {
      const text = clipboard();
      return text && text.startsWith('Page') && text;
    }, { what: 'the heading on the clipboard' });
    assert.match(copied, /^Page 2?$/, 'the heading, not the rest of the page');
    assert.equal(view().indicator, 'ii (2) / 8', 'the drag did not turn');
  });

  test('a double click on a word in the plain view, at the desktop\'s pace, copies the word and does not zoom; a click zooms', async () => {
    const line = await onScreen((v) => v.indicator === 'ii (2) / 8' && !v.zoomed && v.spans.find((s) => s.text === 'a needle in the text'), 'the line');
    // Over "needle", the second word of the line.
    const x = Math.round(line.left + (line.right - line.left) * 0.25);
    // xclip stays in the background holding the text until the reader takes the clipboard over.
    execFileSync('xclip', ['-i', '-selection', 'clipboard'],
      { env: { ...process.env, ...desktop.env }, input: 'nothing yet', stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
    await xdotool(desktop.env, 'mousemove', String(x), String(line.y));
    await sleep(150);
    // Slower than GTK's default allows, as the desktop's setting does.
    await xdotool(desktop.env, 'click', '--repeat', '2', '--delay', String(DOUBLE_CLICK_MS / 2), '1');
    await press('ctrl+c');
    await waitFor(() => clipboard() === 'needle', { what: 'the word on the clipboard' }).catch((err) => {
      throw new Error(`${err.message}; it held ${JSON.stringify(clipboard())}`);
    });
    // Long after a single click on the text would have zoomed.
    await sleep(DOUBLE_CLICK_MS + 800);
    assert.equal(view().zoomed, false, 'the double click did not zoom');

    await click({ x, y: line.y });
    await waitFor(() => view().zoomed, { what: 'the part zoom of a single click' });
    await press('Escape');
    await waitFor(() => view().settled && !view().zoomed, { what: 'the whole page back' });
  });
});

/**
 * Page script: reports the indicator and the search's count, and, for each page the first
 * time its picture is put in place, whether its hit marks were already in the page then.
 */
const WATCH_MARKS = `
  const pageHost = document.getElementById('pageHost');
  const indicator = document.getElementById('pageIndicator');
  const count = document.getElementById('findCount');
  const arrivals = {};
  let last = '';
  const look = () => {
    const num = Number(/第 (\\d+) 页/.exec(pageHost.querySelector('.page-layer.base')?.getAttribute('aria-label') ?? '')?.[1]);
    if (num && !(num in arrivals)) {
      arrivals[num] = !!pageHost.querySelector('.page-overlay[data-page="' + num + '"] .highlight');
    }
    const view = { indicator: indicator.textContent, count: count.textContent, arrivals };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  // Called back before the page's next step, in the task that put the picture in place.
  const obs = new MutationObserver(look);
  obs.observe(pageHost, { childList: true, subtree: true });
  obs.observe(indicator, { childList: true, characterData: true, subtree: true });
  obs.observe(count, { childList: true, characterData: true, subtree: true });
`;

describe('a hit several pages on, in the host', () => {
  const session = watchedBook('pages10.pdf', WATCH_MARKS, { until: 'done', ready: (v) => v.indicator === '1 / 10' });

  test('is marked in the page when its page is put in place', async () => {
    await session.press('ctrl+f');
    await xdotool(session.desktop.env, 'type', '--delay', '60', 'Page 1');
    // "Page 1" is on page 1 and, as "Page 10", on the last page.
    await session.viewWhere((v) => v.count === '1 / 2', 'the count 1 / 2');
    await session.press('Return');
    const view = await session.viewWhere((v) => v.indicator === '10 / 10' && v.count === '2 / 2' && 10 in v.arrivals,
      'page 10 with the second hit', 30000);
    assert.equal(view.arrivals[10], true, 'the hit was marked when page 10 came');
  });
});
