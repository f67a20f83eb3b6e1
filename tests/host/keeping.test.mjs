// What the reader keeps: the last change survives closing the window and being signalled
// away, and a data file the reader did not write itself is read past a byte-order mark or,
// when broken, kept aside instead of wiped.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FIXTURES } from '../fixtures/make-fixtures.mjs';
import {
  VELLEAF,
  activateWindow,
  dataFile,
  findWindow,
  launch,
  readJson,
  reportsOf,
  runInPage,
  sleep,
  startDesktop,
  tempUser,
  waitFor,
  waitForJson,
  xdotool,
} from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: true });
});
after(() => desktop.stop());

const BOOK = FIXTURES['pages10.pdf']();
const ID = `book.pdf|${BOOK.length}`;

/** A temporary user with book.pdf beside its folders and, when given, a data file. */
function userWith(dataBytes) {
  const user = tempUser();
  const pdf = join(user.dir, 'book.pdf');
  writeFileSync(pdf, BOOK);
  if (dataBytes !== undefined) {
    mkdirSync(dirname(dataFile(user)), { recursive: true });
    writeFileSync(dataFile(user), dataBytes);
  }
  return { user, pdf, env: { ...desktop.env, ...user.env } };
}

describe('the last change survives the end of the process', () => {
  /** Opens book.pdf in the product and waits until its first page is stored. */
  async function reading() {
    const { user, pdf, env } = userWith();
    // Not under a terminal: the signal goes to the host itself.
    const host = launch(VELLEAF, [pdf], env, { pty: false });
    await waitForJson(dataFile(user), (d) => d.progress?.[ID]?.page === 1, { timeout: 60000, what: 'page 1 stored' });
    const win = await findWindow(desktop.env);
    await activateWindow(desktop.env, win);
    return { user, host };
  }

  test('closing the window 0.1 s after a turn keeps the new page', async () => {
    const { user, pdf, env } = userWith();
    // The test build reports when the page has turned, which on a loaded machine can take
    // longer than the store's 400 ms: the close must come while the write is still due.
    const { host } = await runInPage(`
      report('started', true);
      const state = await import('velleaf://app/reader/state.js');
      while (state.currentPage !== 2) await new Promise((r) => setTimeout(r, 20));
      report('turned', true);`, { env, args: [pdf], keep: true, until: 'started', timeout: 60000 });
    try {
      await waitForJson(dataFile(user), (d) => d.progress?.[ID]?.page === 1, { timeout: 60000, what: 'page 1 stored' });
      const win = await findWindow(desktop.env);
      await activateWindow(desktop.env, win);
      await xdotool(desktop.env, 'key', 'Right');
      await waitFor(() => reportsOf(host.lines).turned, { timeout: 30000, what: 'the turn' });
      await sleep(100);
      await xdotool(desktop.env, 'key', 'alt+F4');
      assert.equal(await host.exited, 0);
      assert.equal(readJson(dataFile(user)).progress[ID].page, 2);
    } finally {
      await host.stop();
      user.remove();
    }
  });

  test('SIGTERM just after a bookmark keeps the bookmark', async () => {
    const { user, host } = await reading();
    try {
      await xdotool(desktop.env, 'key', 'b');
      await sleep(50);
      host.child.kill('SIGTERM');
      assert.equal(await host.exited, 0);
      assert.deepEqual(readJson(dataFile(user)).progress[ID].bookmarks, [1]);
    } finally {
      await host.stop();
      // Its web process, no longer watched by a terminal, ends a moment after it.
      await sleep(2000);
      user.remove();
    }
  });
});

describe('a data file the reader did not write', () => {
  test('a leading byte-order mark is skipped: the stored page comes back', async () => {
    const stored = JSON.stringify({ progress: { [ID]: { page: 3, zoom: 1 } }, recents: [], settings: {}, migrated: true });
    const { user, pdf, env } = userWith(Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(stored)]));
    const host = launch(VELLEAF, [pdf], env);
    try {
      // Reopened at page 3, the reader writes its record again: without the mark.
      await waitForJson(dataFile(user), (d) => d.recents?.length === 1, { timeout: 60000, what: 'the recent entry stored' });
      const bytes = readFileSync(dataFile(user));
      assert.notEqual(bytes[0], 0xef);
      assert.equal(JSON.parse(bytes).progress[ID].page, 3);
    } finally {
      await host.stop();
      user.remove();
    }
  });

  test('a broken file is moved aside byte for byte, a fresh store is saved and a toast says where', async () => {
    const broken = Buffer.from(`{"progress":{"${ID}":{"page":7,"bookmarks":[2,5]}},"recents":[],}`);
    const { user, env } = userWith(broken);
    const folder = dirname(dataFile(user));
    let host;
    try {
      let results;
      ({ results, host } = await runInPage(`
        const toast = document.getElementById('toast');
        await new Promise((resolve) => {
          const seen = () => toast.textContent.includes('.broken-') && (report('toast', toast.textContent), resolve());
          new MutationObserver(seen).observe(toast, { childList: true, characterData: true, subtree: true });
          seen();
        });`, { env, timeout: 60000, keep: true }));
      const aside = readdirSync(folder).filter((n) => n.startsWith('data.json.broken-'));
      assert.equal(aside.length, 1);
      assert.match(aside[0], /^data\.json\.broken-\d{8}-\d{6}$/);
      assert.deepEqual(readFileSync(join(folder, aside[0])), broken);
      assert.ok(results.toast.includes(join(folder, aside[0])), results.toast);
      // Saved by the running reader, not left to the last save of a closing.
      const fresh = await waitForJson(dataFile(user), (d) => d.migrated === true, { what: 'a fresh store' });
      assert.deepEqual(fresh.progress, {});
    } finally {
      await host?.stop();
      user.remove();
    }
  });

  test('leftovers of saves cut off by a kill go at the next start', async () => {
    const { user, pdf, env } = userWith('{}');
    const folder = dirname(dataFile(user));
    // Pids above the kernel's limit: their writers are surely gone.
    for (const n of [0, 1, 2]) writeFileSync(join(folder, `.data.json.tmp-2147483646-${n}`), '{"half":');
    const host = launch(VELLEAF, [pdf], env);
    try {
      await waitForJson(dataFile(user), (d) => d.progress?.[ID], { timeout: 60000, what: 'the record stored' });
      assert.deepEqual(readdirSync(folder), ['data.json']);
    } finally {
      await host.stop();
      user.remove();
    }
  });
});

test('an unreadable data file is left alone and the reader says so once', async () => {
  const { user, pdf, env } = userWith('{"progress":{}}');
  // A folder in the data file's place cannot be read as a file (and works under root too).
  const file = dataFile(user);
  rmSync(file);
  mkdirSync(file);
  try {
    const { results } = await runInPage(`
      const toast = document.getElementById('toast');
      const seen = [toast.textContent];
      new MutationObserver(() => toast.textContent !== seen.at(-1) && seen.push(toast.textContent))
        .observe(toast, { childList: true, characterData: true, subtree: true });
      // Long enough for the book to open and a write to have been due.
      await new Promise((r) => setTimeout(r, 4000));
      report('toasts', seen);`, { env, args: [pdf], timeout: 60000 });
    assert.equal(results.toasts.filter((t) => t.includes('阅读记录')).length, 1, results.toasts.join(' / '));
    assert.ok(statSync(file).isDirectory());
    assert.deepEqual(readdirSync(file), []);
  } finally {
    user.remove();
  }
});
