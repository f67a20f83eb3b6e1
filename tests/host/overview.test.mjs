// The page overview in the real host, driven as a person would: G on the focused window
// opens it over a 1,000-page book, the arrow keys move the selection and Enter goes to the
// page chosen, which the reading data then keeps.

import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import {
  activateWindow,
  dataFile,
  findWindow,
  reportsOf,
  runInPage,
  startDesktop,
  tempUser,
  waitFor,
  waitForJson,
  xdotool,
} from './helpers.mjs';

/**
 * Page script of the test build: reports the view (the page in place, whether it stands
 * alone) and the overview (open or not, the selected page, its columns, how many cells
 * are laid out and how many of them have their picture) whenever either changes.
 */
const WATCH = `
  const pageHost = document.getElementById('pageHost');
  let last = '';
  const look = () => {
    const canvases = pageHost.querySelectorAll('canvas');
    const box = document.getElementById('overview');
    const cells = [...document.querySelectorAll('#overviewGrid .ov-cell')];
    const tops = cells.map((c) => c.style.top);
    const view = {
      page: canvases.length === 1 && canvases[0].className === 'page-layer base' ? canvases[0].getAttribute('aria-label') : null,
      open: !!box && !box.classList.contains('closed'),
      selected: Number(document.querySelector('.ov-cell.selected')?.dataset.page ?? 0),
      cols: tops.filter((t) => t === tops[0]).length,
      cells: cells.length,
      drawn: cells.filter((c) => c.querySelector('canvas')).length,
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  setInterval(look, 50);
`;

describe('page overview in the host', () => {
  let desktop;
  let user;
  let fixtures;
  let host;
  const env = () => ({ ...desktop.env, ...user.env });
  const press = (...keys) => xdotool(desktop.env, 'key', ...keys);
  const view = () => reportsOf(host.lines).view;
  /** Resolves with the reported view once `probe(view)` holds. */
  const until = async (probe, what, timeout = 30000) => {
    await waitFor(() => view() && probe(view()), { timeout, what });
    return view();
  };
  // The overview's columns at the window's size, as first seen.
  let cols = 0;

  before(async () => {
    desktop = await startDesktop({ wm: true });
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
    ({ host } = await runInPage(WATCH, {
      args: [join(fixtures, 'pages1000.pdf')], env: env(), keep: true, timeout: 60000,
    }));
    await until((v) => v.page === '第 1 页', 'page 1 shown', 60000);
    await activateWindow(desktop.env, await findWindow(desktop.env));
  });

  after(async () => {
    await host?.stop();
    user?.remove();
    desktop?.stop();
  });

  test('G opens the overview on page 1 with the pictures in view drawn, and far fewer cells than pages', async () => {
    await press('g');
    const v = await until((v) => v.open && v.cells > 0 && v.drawn === v.cells, 'the overview drawn');
    assert.equal(v.selected, 1);
    cols = v.cols;
    assert.ok(cols >= 2, `${cols} columns`);
    assert.ok(v.cells <= 8 * v.cols, `${v.cells} cells for 1,000 pages`);
  });

  test('Right, Right, Down select the page a row below the third; Enter goes there and it is stored', async () => {
    await press('Right', 'Right', 'Down');
    const target = 3 + cols;
    await until((v) => v.selected === target, `page ${target} selected`);
    assert.equal(view().page, '第 1 页', 'the book has not turned');
    await press('Return');
    await until((v) => !v.open && v.page === `第 ${target} 页`, `page ${target} shown`);
    const id = `pages1000.pdf|${statSync(join(fixtures, 'pages1000.pdf')).size}`;
    await waitForJson(dataFile(user), (d) => d.progress?.[id]?.page === target, { what: `page ${target} stored` });
  });

  test('G again opens on the page now on view; Escape closes it and the reading keys turn again', async () => {
    await press('g');
    await until((v) => v.open && v.selected === 3 + cols, 'the overview on the page on view');
    await press('Escape');
    await until((v) => !v.open, 'the overview closed');
    await press('Right');
    await until((v) => v.page === `第 ${4 + cols} 页`, 'the next page');
  });
});
