// Launch arguments and the second-instance hand-off of the real host.

import assert from 'node:assert/strict';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  VELLEAF,
  dataFile,
  findWindow,
  launch,
  readJson,
  runInPage,
  sleep,
  startDesktop,
  tempUser,
  tinyPdf,
  waitFor,
  waitForJson,
  xdotool,
} from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: true });
});
after(() => desktop.stop());

/** Resolves with data.json once it holds a recent entry. */
const firstRecent = (user, what = 'a recent entry in data.json') =>
  waitForJson(dataFile(user), (d) => d.recents?.length > 0, { timeout: 40000, what });

describe('launch with a PDF', () => {
  test('the page takes the launch PDF once; data.json gains its record and recent entry', async () => {
    const user = tempUser();
    const pdf = join(user.dir, 'first book.pdf');
    writeFileSync(pdf, tinyPdf());
    const host = launch(VELLEAF, ['-x', pdf, 'notes.txt', join(user.dir, 'second.pdf')],
      { ...desktop.env, ...user.env });
    try {
      // The record is written when the page is first shown, the recent entry once the opening
      // has finished: on a busy machine these can be two writes.
      const data = await waitForJson(dataFile(user),
        (d) => Object.keys(d.progress ?? {}).length > 0 && d.recents?.length > 0,
        { timeout: 40000, what: 'the document record and recent entry in data.json' });
      assert.equal(Object.values(data.progress)[0].page, 1);
      assert.match(JSON.stringify(data.recents), /first book\.pdf/);
      assert.doesNotMatch(JSON.stringify(data), /second\.pdf/);
    } finally {
      await host.stop();
      user.remove();
    }
  });

  test('a ".." launch path opens and is recorded as an absolute path', async () => {
    const user = tempUser();
    const pdf = join(user.dir, 'near.pdf');
    writeFileSync(pdf, tinyPdf());
    mkdirSync(join(user.dir, 'sub'));
    const host = launch(VELLEAF, ['./../sub/../near.pdf'], { ...desktop.env, ...user.env },
      { cwd: join(user.dir, 'sub') });
    try {
      const data = await firstRecent(user, 'the recent entry in data.json');
      assert.deepEqual(data.recents.map((r) => r.path), [pdf]);
    } finally {
      await host.stop();
      user.remove();
    }
  });
});

describe('second instance', () => {
  test('hands its first PDF to the running page, raises the window and exits 0', async () => {
    const user = tempUser();
    const env = { ...desktop.env, ...user.env };
    const one = join(user.dir, 'other one.pdf');
    const two = join(user.dir, 'other two.pdf');
    writeFileSync(one, tinyPdf());
    writeFileSync(two, tinyPdf());
    const { host } = await runInPage(
      `await host.listen('open-pdf', (e) => report('open-pdf-' + Date.now(), e));`,
      { env, keep: true });
    try {
      const id = await findWindow(desktop.env);
      await xdotool(desktop.env, 'windowminimize', '--sync', id);

      // A launch that names no file at all; one that names a file that is not a PDF says so
      // in the window (desktop.test.mjs).
      const quiet = launch(VELLEAF, [], env);
      assert.equal(await quiet.exited, 0);
      await sleep(500);
      const hidden = await xdotool(desktop.env, 'search', '--onlyvisible', '--name', 'Velleaf$').catch(() => '');
      assert.equal(hidden, '', 'a launch without a file leaves the window alone');

      const second = launch(VELLEAF, ['-x', one, two], env);
      assert.equal(await second.exited, 0);
      const event = await waitFor(() => {
        const line = host.lines.find((l) => l.includes('VELLEAF-TEST ["open-pdf-'));
        return line && JSON.parse(line.slice(line.indexOf('VELLEAF-TEST ') + 13))[1];
      }, { what: 'open-pdf' });
      assert.deepEqual(event, { event: 'open-pdf', payload: one });
      assert.equal(host.lines.filter((l) => l.includes('"open-pdf-')).length, 1);
      assert.equal(await findWindow(desktop.env, 5000), id, 'the window is shown again');
      const active = await waitFor(() => xdotool(desktop.env, 'getactivewindow').catch(() => ''),
        { what: 'an active window' });
      assert.equal(active, id);
    } finally {
      await host.stop();
      user.remove();
    }
  });
});

test('a PDF whose name is not UTF-8 (GBK from an old archive) opens and stays in the recent list', async () => {
  const user = tempUser();
  const gbk = [0xc4, 0xe3, 0xba, 0xc3]; // 你好 in GBK
  writeFileSync(Buffer.concat([Buffer.from(`${user.dir}/`), Buffer.from(gbk), Buffer.from('.pdf')]), tinyPdf());
  // The name's bytes reach the host as they are only through a shell.
  const host = launch('sh', ['-c', `exec "$0" "$(printf '\\304\\343\\272\\303.pdf')"`, VELLEAF],
    { ...desktop.env, ...user.env }, { cwd: user.dir });
  try {
    const data = await firstRecent(user, 'the recent entry in data.json');
    // The page carries each byte that is not UTF-8 as U+10FF00 + the byte.
    const carried = `${user.dir}/${String.fromCodePoint(...gbk.map((b) => 0x10ff00 + b))}.pdf`;
    assert.equal(data.recents[0].path, carried);
    assert.equal(Object.values(data.progress)[0].page, 1);
  } finally {
    await host.stop();
    user.remove();
  }
});

describe('launches while the reader runs or starts', () => {
  /** Two folders with a book.pdf each, told apart by their sizes. */
  function twoFolders(user) {
    const books = {};
    for (const [folder, label] of [['a', 'A'], ['b', 'Book in folder B']]) {
      mkdirSync(join(user.dir, folder));
      books[folder] = join(user.dir, folder, 'book.pdf');
      writeFileSync(books[folder], tinyPdf(label));
    }
    return books;
  }
  const idOf = (file) => `book.pdf|${statSync(file).size}`;

  test('a second launch from another folder opens the file of that folder', async () => {
    const user = tempUser();
    const env = { ...desktop.env, ...user.env };
    const books = twoFolders(user);
    const first = launch(VELLEAF, [], env, { cwd: join(user.dir, 'a') });
    try {
      // Once the store has written, the page has long been listening.
      await waitFor(() => readJson(dataFile(user)), { timeout: 40000, what: 'the first write' });
      const second = launch(VELLEAF, ['book.pdf'], env, { cwd: join(user.dir, 'b') });
      assert.equal(await second.exited, 0);
      const data = await firstRecent(user);
      assert.deepEqual(data.recents.map((r) => r.path), [books.b]);
      assert.deepEqual(Object.keys(data.progress), [idOf(books.b)]);
    } finally {
      await first.stop();
      user.remove();
    }
  });

  test('a launch while the page is still loading is kept, and the latest one wins', async () => {
    const user = tempUser();
    const env = { ...desktop.env, ...user.env };
    const books = twoFolders(user);
    const late = join(user.dir, 'late.pdf');
    writeFileSync(late, tinyPdf('Late'));
    const first = launch(VELLEAF, [books.a], env);
    try {
      await findWindow(desktop.env);
      await sleep(500);
      for (const pdf of [books.b, late]) {
        assert.equal(await launch(VELLEAF, [pdf], env).exited, 0);
      }
      await waitFor(() => readJson(dataFile(user))?.recents?.[0]?.path === late,
        { timeout: 40000, what: 'late.pdf opened' });
      await sleep(1000); // Nothing opens after it.
      assert.equal(readJson(dataFile(user)).recents[0].path, late);
    } finally {
      await first.stop();
      user.remove();
    }
  });

  test('twenty launches at once: one window, every other process exits 0, one of them opens', async () => {
    const user = tempUser();
    const env = { ...desktop.env, ...user.env };
    const pdfs = Array.from({ length: 20 }, (_, i) => join(user.dir, `b${i}.pdf`));
    pdfs.forEach((pdf, i) => writeFileSync(pdf, tinyPdf(`Book ${i}`)));
    const hosts = pdfs.map((pdf) => launch(VELLEAF, [pdf], env, { pty: false }));
    try {
      const codes = [];
      hosts.forEach((h) => h.exited.then((code) => codes.push(code)));
      await waitFor(() => codes.length === 19, { timeout: 90000, what: '19 processes ending' });
      assert.deepEqual(codes, Array(19).fill(0));
      const ids = (await xdotool(desktop.env, 'search', '--onlyvisible', '--name', 'Velleaf$')).split('\n');
      assert.equal(ids.length, 1);
      const data = await firstRecent(user);
      assert.ok(pdfs.includes(data.recents[0].path));
      assert.equal(codes.length, 19, 'the first process keeps running');
    } finally {
      await Promise.all(hosts.map((h) => h.stop()));
      user.remove();
    }
  });
});

test('without a session bus the host runs on its own', async () => {
  const user = tempUser();
  try {
    const { results } = await runInPage(`report('ok', !!host);`,
      { env: { ...desktop.env, ...user.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' } });
    assert.equal(results.ok, true);
  } finally {
    user.remove();
  }
});
