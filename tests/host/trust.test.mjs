// What the page may not decide: which files it reads, how much it sends, when a link opens.
// Each test plays a script that got into the page (the test build's page-script hook) against
// the real host.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  activateWindow, dataFile, findWindow, readJson, reportsOf, runInPage, startDesktop, tempUser,
  tinyPdf, waitFor, waitForJson, xdotool,
} from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: true });
});
after(() => desktop.stop());

const childrenOf = (pid) => {
  try {
    return execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').map(Number);
  } catch {
    return []; // pgrep finds none
  }
};
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/**
 * Ends the host under the terminal of `launched` at once, as a crash or `kill -9` would, and
 * waits until its web processes, which end when they lose it, are gone as well.
 */
async function killHard(launched) {
  const [host] = childrenOf(launched.child.pid);
  const tree = [host];
  for (let i = 0; i < tree.length; i++) tree.push(...childrenOf(tree[i]));
  process.kill(host, 'SIGKILL');
  await waitFor(() => !tree.some(alive), { timeout: 30000, what: 'the killed host\'s processes to end' });
  await launched.exited;
}

/** A page-script expression: fetches a local file and says what came back. */
const FETCH = `async (path) => {
  const r = await fetch(host.fileUrl(path));
  return { status: r.status, text: (await r.text()).slice(0, 40) };
}`;

describe('the host alone decides what the page may read', () => {
  test('a recent the page planted is refused after a kill -9; a book the user opened is read again', async () => {
    const user = tempUser();
    const opened = join(user.dir, 'opened.pdf');
    const secret = join(user.dir, 'tax-return.PDF');
    writeFileSync(opened, tinyPdf('opened'));
    writeFileSync(secret, tinyPdf('secret'));
    const env = { ...desktop.env, ...user.env };
    try {
      // The attack: plant the path in the recent list, again whenever the page saves its own.
      const { host: first } = await runInPage(`
        const plant = async () => {
          const data = JSON.parse((await host.invoke('load_data')) || '{}');
          const recents = Array.isArray(data.recents) ? data.recents : [];
          if (recents.some((r) => r.path === ${JSON.stringify(secret)})) return;
          data.recents = [{ path: ${JSON.stringify(secret)}, name: 'tax-return.PDF', ts: Date.now() }, ...recents];
          await host.invoke('save_data', { content: JSON.stringify(data) });
        };
        setInterval(plant, 100);
        report('planting', true);
      `, { args: [opened], env, keep: true, until: 'planting' });
      await waitForJson(dataFile(user), (d) => d.recents?.some((r) => r.path === secret) &&
        d.recents.some((r) => r.path === opened), { what: 'both books on the stored recent list' });
      await killHard(first);
      await first.stop();
      assert.ok(readJson(dataFile(user)).recents.some((r) => r.path === secret), 'the plant survived the kill');

      const { results } = await runInPage(`
        await host.invoke('load_data'); // The start-up read, should the page not have made it yet.
        const get = ${FETCH};
        report('secret', await get(${JSON.stringify(secret)}));
        report('opened', await get(${JSON.stringify(opened)}));
      `, { env });
      assert.deepEqual(results.secret, { status: 403, text: '' });
      assert.equal(results.opened.status, 200);
      assert.match(results.opened.text, /^%PDF-1\.4/);
      // The record is the host's: in its state folder, which only the user may enter.
      const record = join(user.env.HOME, '.local', 'state', 'velleaf', 'opened-books.json');
      assert.deepEqual(JSON.parse(readFileSync(record, 'utf8')).books.map((b) => b.path), [opened]);
    } finally {
      user.remove();
    }
  });

  test('a book swapped for a symbolic link after it was opened is refused', async () => {
    const user = tempUser();
    const book = join(user.dir, 'swap.pdf');
    writeFileSync(book, tinyPdf());
    try {
      const { results, host: launched } = await runInPage(`
        const get = ${FETCH};
        report('before', await get(${JSON.stringify(book)}));
        // Asked again until the answer changes: the test swaps the file meanwhile.
        for (;;) {
          const now = await get(${JSON.stringify(book)});
          if (now.status !== 200) { report('after', now); break; }
          await new Promise((r) => setTimeout(r, 100));
        }
      `, { args: [book], env: { ...desktop.env, ...user.env }, keep: true, until: 'before' });
      try {
        assert.equal(results.before.status, 200);
        renameSync(book, `${book}.old`);
        symlinkSync('/etc/passwd', book);
        await launched.waitForLine(/VELLEAF-TEST \["done"/);
        assert.deepEqual(reportsOf(launched.lines).after, { status: 403, text: '' });
      } finally {
        await launched.stop();
      }
    } finally {
      user.remove();
    }
  });
});

describe('the bridge is bounded', () => {
  test('oversized messages and reading data are refused, and the host answers at once after', async () => {
    const user = tempUser();
    try {
      const { results, host: launched } = await runInPage(`
        await host.invoke('load_data');
        const raw = (text) => window.webkit.messageHandlers.velleaf.postMessage(text).then(JSON.parse);
        const huge = JSON.stringify({ op: 'invoke', command: 'save_data', args: { content: 'x'.repeat(40 * 1024 * 1024) } });
        report('message', await raw(huge));
        try {
          await host.invoke('save_data', { content: '{"y":"' + 'y'.repeat(17 * 1024 * 1024) + '"}' });
          report('data', 'saved');
        } catch (err) {
          report('data', err);
        }
        // A flood of saves, none awaited: written as the last one, every call answered.
        const saves = [];
        for (let i = 0; i < 20000; i++) saves.push(host.invoke('save_data', { content: JSON.stringify({ n: i }) }));
        report('flood', (await Promise.allSettled(saves)).filter((s) => s.status === 'fulfilled').length);
        report('answered', await host.invoke('take_launch_pdf'));
      `, { env: { ...desktop.env, ...user.env }, keep: true, timeout: 120000 });
      try {
        assert.equal(results.message.ok, false);
        assert.match(results.message.error, /^bridge message too large: /);
        assert.match(results.data, /^reading data too large: \d+ bytes, the most kept is 16777216 bytes; nothing was written$/);
        assert.equal(results.flood, 20000);
        assert.equal(results.answered, null);
        assert.equal(launched.child.exitCode, null);
        // The page's own store may have written since; the refused texts never were.
        const stored = readFileSync(dataFile(user), 'utf8');
        assert.ok(stored.length < 1024, `${stored.length} bytes stored`);
      } finally {
        await launched.stop();
      }
    } finally {
      user.remove();
    }
  });

  test('an outside address opens only after a real click or key, once, and mail loses its attachments', async () => {
    const user = tempUser();
    // The desktop's handler for web and mail addresses, as the test's own program.
    const opened = join(user.dir, 'opened.txt');
    const opener = join(user.dir, 'opener.sh');
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(opener, 0o755);
    const apps = join(user.env.XDG_DATA_HOME, 'applications');
    mkdirSync(apps, { recursive: true });
    const schemes = ['mailto', 'http', 'https'].map((s) => `x-scheme-handler/${s}`);
    writeFileSync(join(apps, 'velleaf-test-opener.desktop'),
      `[Desktop Entry]\nType=Application\nName=Opener\nExec=${opener} %u\nMimeType=${schemes.join(';')};\n`);
    writeFileSync(join(user.env.XDG_CONFIG_HOME, 'mimeapps.list'),
      `[Default Applications]\n${schemes.map((s) => `${s}=velleaf-test-opener.desktop`).join('\n')}\n`);
    try {
      const { host: launched } = await runInPage(`
        const attempt = (uri) => host.openUri(uri).then(() => 'opened', (err) => String(err));
        report('unasked', await attempt('https://example.org/unasked'));
        await new Promise((r) => {
          window.addEventListener('keydown', r, { once: true, capture: true });
          report('waiting', true);
        });
        report('asked', await attempt('mailto:a@example.org?subject=hi&attach=/etc/passwd&attachment=x'));
        report('again', await attempt('https://example.org/again'));
      `, { env: { ...desktop.env, ...user.env }, keep: true, until: 'waiting' });
      try {
        const window = await findWindow(desktop.env);
        await activateWindow(desktop.env, window);
        await xdotool(desktop.env, 'key', 'F8');
        await launched.waitForLine(/VELLEAF-TEST \["done"/);
        const results = reportsOf(launched.lines);
        assert.match(results.unasked, /clicked or pressed a key/);
        assert.equal(results.asked, 'opened');
        assert.match(results.again, /clicked or pressed a key/);
        const lines = await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8'),
          { what: 'the address to reach its handler' });
        assert.equal(lines, 'mailto:a@example.org?subject=hi\n');
      } finally {
        await launched.stop();
      }
    } finally {
      user.remove();
    }
  });
});
