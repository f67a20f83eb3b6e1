// A book read from right to left in the real window: a PDF that asks for it starts so, the
// arrow keys pressed on the keyboard go on to the left through its spreads, T is kept in the
// data file, and a second launch on the book reads it the same way.

import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  activateWindow, dataFile, findWindow, readJson, runInPage, waitFor, waitForJson, watchedBook,
} from './helpers.mjs';

/**
 * Page script of the test build: reports the view whenever it changes: the indicator's text,
 * the direction button's label, and whether the page in place stands alone (no turn under way).
 */
const WATCH_VIEW = `
  const pageHost = document.getElementById('pageHost');
  const indicator = document.getElementById('pageIndicator');
  const direction = document.getElementById('btnDirection');
  let last = '';
  const look = () => {
    const layers = pageHost.querySelectorAll('canvas');
    const view = {
      indicator: indicator.textContent,
      direction: direction.textContent,
      settled: layers.length === 1 && layers[0].className === 'page-layer base',
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  const obs = new MutationObserver(look);
  obs.observe(pageHost, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  obs.observe(indicator, { childList: true, characterData: true, subtree: true });
  obs.observe(direction, { childList: true, characterData: true, subtree: true });
`;

describe('a right-to-left book in the window', () => {
  const session = watchedBook('manga.pdf', WATCH_VIEW, {
    ready: (v) => v.settled && v.indicator === '1 / 5' && v.direction === '从右到左',
  });
  const { press } = session;
  const id = () => `manga.pdf|${statSync(join(session.fixtures, 'manga.pdf')).size}`;
  const record = (data) => data.progress?.[id()];
  const settledAt = (indicator, direction = '从右到左') => session.viewWhere(
    (v) => v.settled && v.indicator === indicator && v.direction === direction, `the view at ${indicator}, ${direction}`);

  test('in the two-page view ← goes on through the spreads and → goes back', async () => {
    await press('d');
    await waitForJson(dataFile(session.user), (d) => d.settings?.spread === true, { what: 'spread stored' });
    for (const [key, shown] of [['Left', '2-3 / 5'], ['Left', '4-5 / 5'], ['Right', '2-3 / 5']]) {
      await press(key);
      await settledAt(shown);
    }
    await waitForJson(dataFile(session.user), (d) => record(d)?.page === 2, { what: 'page 2 stored' });
  });

  test('T turns the book to left to right and back, and the data file keeps the choice', async () => {
    await press('t');
    await settledAt('2-3 / 5', '从左到右');
    await waitForJson(dataFile(session.user), (d) => record(d)?.direction === 'ltr', { what: 'ltr stored' });
    await press('Right');
    await settledAt('4-5 / 5', '从左到右');
    await press('t');
    await settledAt('4-5 / 5');
    const data = await waitForJson(dataFile(session.user), (d) => record(d)?.direction === 'rtl' && record(d)?.page === 4,
      { what: 'rtl stored at page 4' });
    assert.equal(data.settings.spread, true);
  });

  test('opened again, the book reads from right to left where it was left', async () => {
    await session.host.stop();
    assert.equal(record(readJson(dataFile(session.user))).direction, 'rtl');
    ({ host: session.host } = await runInPage(WATCH_VIEW, {
      args: [join(session.fixtures, 'manga.pdf')], env: session.env(), keep: true, timeout: 60000,
    }));
    await settledAt('4-5 / 5');
    session.win = await findWindow(session.desktop.env);
    await activateWindow(session.desktop.env, session.win);
    await press('Right');
    await settledAt('2-3 / 5');
    await waitFor(() => record(readJson(dataFile(session.user)))?.page === 2, { what: 'page 2 stored after reopening' });
    assert.equal(record(readJson(dataFile(session.user))).direction, 'rtl');
  });
});
