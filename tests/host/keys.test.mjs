// The reader driven as a person would: keys pressed on the focused window (through the X
// server, as a keyboard would), the window manager doing fullscreen, and a file dragged over
// from another program. One host runs through the whole sequence; each step starts where
// the one before left the reader.

import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  dataFile,
  dragOnto,
  reportsOf,
  startDragSource,
  waitFor,
  waitForJson,
  watchedBook,
  windowSize,
  xdotool,
} from './helpers.mjs';

const SCREEN = { width: 1600, height: 1200 };

/**
 * Page script of the test build: reports the view whenever it changes: the indicator's
 * text, the document title, and whether the page host holds just the page in place (no turn
 * under way); and the first drag over the window.
 */
const WATCH_VIEW = `
  const pageHost = document.getElementById('pageHost');
  const indicator = document.getElementById('pageIndicator');
  const title = document.getElementById('docTitle');
  let last = '';
  const look = () => {
    const layers = pageHost.querySelectorAll('canvas');
    const view = {
      indicator: indicator.textContent,
      title: title.textContent,
      settled: layers.length === 1 && layers[0].className === 'page-layer base',
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  const obs = new MutationObserver(look);
  obs.observe(pageHost, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  obs.observe(indicator, { childList: true, characterData: true, subtree: true });
  obs.observe(title, { childList: true, characterData: true, subtree: true });

  // The drop mask opens when the host reports a drag over the window.
  const mask = document.getElementById('dropMask');
  new MutationObserver(() => !mask.classList.contains('closed') && report('dragEntered', true))
    .observe(mask, { attributes: true, attributeFilter: ['class'] });
`;

describe('keys and drops on the window', () => {
  const session = watchedBook('pages10.pdf', WATCH_VIEW, {
    screen: `${SCREEN.width}x${SCREEN.height}x24`, ready: (v) => v.settled && v.indicator === '1 / 10',
  });
  const { press, view } = session;
  const id = (name) => `${name}|${statSync(join(session.fixtures, name)).size}`;
  /** Waits until the page in place, with no turn under way, is the one the indicator names. */
  const settledAt = (indicator) => session.viewWhere((v) => v.settled && v.indicator === indicator, `the view at ${indicator}`);
  const record = (data) => data.progress?.[id('pages10.pdf')];

  test('Right three times turns to page 4, which is stored', async () => {
    for (const page of [2, 3, 4]) {
      await press('Right');
      await settledAt(`${page} / 10`);
    }
    await waitForJson(dataFile(session.user), (d) => record(d)?.page === 4, { what: 'page 4 stored' });
  });

  test('D shows the spread that holds the page and stores the setting', async () => {
    await press('d');
    await settledAt('4-5 / 10');
    const data = await waitForJson(dataFile(session.user), (d) => d.settings?.spread === true, { what: 'spread stored' });
    assert.equal(record(data).page, 4);
  });

  test('End shows the last page; B bookmarks it', async () => {
    await press('End');
    await settledAt('10 / 10');
    await waitForJson(dataFile(session.user), (d) => record(d)?.page === 10, { what: 'page 10 stored' });
    await press('b');
    await waitForJson(dataFile(session.user), (d) => record(d)?.bookmarks?.includes(10), { what: 'the bookmark of page 10' });
    assert.deepEqual(record(await waitForJson(dataFile(session.user), () => true)).bookmarks, [10]);
  });

  test('R makes the window fill the screen; R twice more brings it back to its size', async () => {
    const { desktop, win } = session;
    const before = await windowSize(desktop.env, win);
    assert.deepEqual(before, { width: 1100, height: 800 });
    await press('r');
    await waitFor(async () => {
      const { width, height } = await windowSize(desktop.env, win);
      return width === SCREEN.width && height === SCREEN.height;
    }, { what: 'the window filling the screen' });
    await press('r', 'r');
    await waitFor(async () => {
      const { width, height } = await windowSize(desktop.env, win);
      return width === before.width && height === before.height;
    }, { what: 'the window back at 1100x800' });
  });

  test('a PDF dragged from another program and dropped on the window opens', async () => {
    const { desktop, win, host } = session;
    const pdf = join(session.fixtures, 'outline.pdf');
    const source = await startDragSource(session.env(), [pdf], win);
    try {
      await dragOnto(desktop.env, source.id, win);
      await waitFor(() => reportsOf(host.lines).dragEntered, { what: 'the drag over the window' });
      await xdotool(desktop.env, 'mouseup', '1');
      await waitFor(() => view()?.title === 'outline.pdf' && view().settled, { what: 'outline.pdf shown' });
      const data = await waitForJson(dataFile(session.user), (d) => d.recents?.[0]?.path === pdf,
        { what: 'outline.pdf at the head of the recent list' });
      assert.equal(data.progress[id('outline.pdf')].page, 1);
    } finally {
      source.kill();
    }
  });
});
