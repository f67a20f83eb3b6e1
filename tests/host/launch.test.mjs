// Launch arguments and the second-instance hand-off of the real host.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  VELLEAF,
  findWindow,
  launch,
  runInPage,
  sleep,
  startDesktop,
  tempUser,
  tinyPdf,
  waitFor,
  xdotool,
} from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: true });
});
after(() => desktop.stop());

const readJson = (file) => {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
};

describe('launch with a PDF', () => {
  test('the page takes the launch PDF once; data.json gains its record and recent entry', async () => {
    const user = tempUser();
    const pdf = join(user.dir, 'first book.pdf');
    writeFileSync(pdf, tinyPdf());
    const file = join(user.env.APPDATA, 'Ombrel', 'data.json');
    const host = launch(VELLEAF, ['-x', pdf, 'notes.txt', join(user.dir, 'second.pdf')],
      { ...desktop.env, ...user.env });
    try {
      const data = await waitFor(() => {
        const d = readJson(file);
        return d && Object.keys(d.progress ?? {}).length > 0 && d;
      }, { what: 'the document record in data.json' });
      assert.equal(Object.values(data.progress)[0].page, 1);
      assert.match(JSON.stringify(data.recents), /first book\.pdf/);
      assert.doesNotMatch(JSON.stringify(data), /second\.pdf/);
    } finally {
      await host.stop();
      user.remove();
    }
  });

  test('a relative launch path is handed over as given but not readable: only absolute paths are granted', async () => {
    const user = tempUser();
    writeFileSync(join(user.dir, 'near.pdf'), tinyPdf());
    try {
      const { results } = await runInPage(`
        report('status', (await fetch(host.fileUrl('near.pdf'))).status);
      `, { args: ['near.pdf'], cwd: user.dir, env: { ...desktop.env, ...user.env } });
      assert.equal(results.status, 403);
    } finally {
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

      const quiet = launch(VELLEAF, ['notes.txt'], env);
      assert.equal(await quiet.exited, 0);
      await sleep(500);
      const hidden = await xdotool(desktop.env, 'search', '--onlyvisible', '--name', '^Velleaf$').catch(() => '');
      assert.equal(hidden, '', 'a launch without a PDF leaves the window alone');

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
