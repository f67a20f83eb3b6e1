// The page overview in the real host, driven as a person would: G on the focused window
// opens it over a 1,000-page book, the arrow keys move the selection and Enter goes to the
// page chosen, which the reading data then keeps.

import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { dataFile, waitForJson, watchedBook } from './helpers.mjs';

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
  const session = watchedBook('pages1000.pdf', WATCH, { ready: (v) => v.page === '第 1 页' });
  const { press, view } = session;
  /** Resolves with the reported view once `probe(view)` holds. */
  const until = (probe, what, timeout = 30000) => session.viewWhere(probe, what, timeout);
  // The overview's columns at the window's size, as first seen.
  let cols = 0;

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
    const id = `pages1000.pdf|${statSync(join(session.fixtures, 'pages1000.pdf')).size}`;
    await waitForJson(dataFile(session.user), (d) => d.progress?.[id]?.page === target, { what: `page ${target} stored` });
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
