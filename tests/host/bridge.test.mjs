// The bridge, the local-file scheme and the data file, driven from the real page through the
// test build's page-script hook.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dataFile, runInPage, sleep, startDesktop, tempUser, tinyPdf } from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: false });
});
after(() => desktop.stop());

describe('local-file URLs', () => {
  test('answer 200, 206, 403 and 500 with the page allowed to read them', async () => {
    const user = tempUser();
    const odd = join(user.dir, 'a b 中文 100%.pdf');
    writeFileSync(odd, tinyPdf());
    const size = tinyPdf().length;
    // Named at launch, all three may be read; the folder is no regular file all the same.
    const launched = [odd, join(user.dir, 'gone.pdf'), join(user.dir, 'folder.pdf')];
    mkdirSync(launched[2]);
    try {
      const { results } = await runInPage(`
        const url = host.fileUrl(${JSON.stringify(odd)});
        report('url', url);
        let r = await fetch(url);
        report('whole', { status: r.status, type: r.headers.get('content-type'),
          length: r.headers.get('content-length'), ranges: r.headers.get('accept-ranges'),
          bytes: (await r.arrayBuffer()).byteLength });
        r = await fetch(url, { headers: { Range: 'bytes=1-4' } });
        report('part', { status: r.status, range: r.headers.get('content-range'),
          length: r.headers.get('content-length'), text: await r.text() });
        r = await fetch(url, { headers: { Range: 'bytes=-6' } });
        report('tail', { status: r.status, text: await r.text() });
        r = await fetch(host.fileUrl(${JSON.stringify(user.dir + '/../x.pdf')}));
        report('parent', { status: r.status, body: await r.text() });
        r = await fetch(host.fileUrl(${JSON.stringify(join(user.dir, 'gone.pdf'))}));
        report('missing', { status: r.status, body: await r.text() });
        r = await fetch(host.fileUrl(${JSON.stringify(launched[2])}));
        report('folder', { status: r.status });
      `, { args: launched, env: { ...desktop.env, ...user.env } });

      assert.equal(results.url, 'velleaf-file://local/' + encodeURIComponent(odd));
      assert.deepEqual(results.whole, { status: 200, type: 'application/pdf', length: String(size),
        ranges: 'bytes', bytes: size });
      assert.deepEqual(results.part, { status: 206, range: `bytes 1-4/${size}`, length: '4', text: 'PDF-' });
      assert.deepEqual(results.tail, { status: 206, text: '%%EOF\n' });
      assert.deepEqual(results.parent, { status: 403, body: '' });
      assert.equal(results.missing.status, 500);
      assert.match(results.missing.body, /gone\.pdf.*No such file/);
      assert.equal(results.folder.status, 403);
    } finally {
      user.remove();
    }
  });

  test('serve only regular files the user opened, by their absolute path on the one host', async () => {
    const user = tempUser();
    const file = (name, bytes = tinyPdf()) => {
      writeFileSync(join(user.dir, name), bytes);
      return join(user.dir, name);
    };
    const opened = file('opened.pdf');
    const recent = file('recent.pdf');
    const sibling = file('sibling.pdf');
    mkdirSync(join(user.dir, 'secret'));
    file('secret/x', 'secret');
    const link = join(user.dir, 'link.pdf');
    symlinkSync('/etc/passwd', link);
    const zero = join(user.dir, 'zero.pdf');
    symlinkSync('/dev/zero', zero);
    const fifo = join(user.dir, 'fifo.pdf');
    execFileSync('mkfifo', [fifo]);
    const huge = join(user.dir, 'huge.pdf');
    writeFileSync(huge, '');
    truncateSync(huge, 201 * 1024 * 1024); // Sparse: 201 MiB that take no room.
    mkdirSync(dirname(dataFile(user)), { recursive: true });
    writeFileSync(dataFile(user), JSON.stringify({
      progress: {}, recents: [{ path: recent, name: 'recent.pdf', ts: 1 }], settings: {}, migrated: true,
    }));
    try {
      const { results } = await runInPage(`
        await host.invoke('load_data'); // The page's start-up read, should the page not have made it yet.
        const get = async (url) => {
          const start = performance.now();
          try {
            const r = await fetch(url);
            const bytes = (await r.arrayBuffer()).byteLength;
            return { status: r.status, length: r.headers.get('content-length'), bytes,
              ms: Math.round(performance.now() - start) };
          } catch (err) {
            return { error: String(err), ms: Math.round(performance.now() - start) };
          }
        };
        const cases = {
          opened: host.fileUrl(${JSON.stringify(opened)}),
          // On the stored recent list, but the host never recorded it as opened.
          unrecorded: host.fileUrl(${JSON.stringify(recent)}),
          neverOpened: host.fileUrl(${JSON.stringify(sibling)}),
          passwd: host.fileUrl('/etc/passwd'),
          environ: host.fileUrl('/proc/self/environ'),
          linkOut: host.fileUrl(${JSON.stringify(link)}),
          relative: host.fileUrl('secret/x'),
          unencoded: 'velleaf-file://local' + ${JSON.stringify(opened)},
          otherHost: 'velleaf-file://evil/' + encodeURIComponent(${JSON.stringify(opened)}),
          zero: host.fileUrl(${JSON.stringify(zero)}),
          fifo: host.fileUrl(${JSON.stringify(fifo)}),
          huge: host.fileUrl(${JSON.stringify(huge)}),
        };
        for (const [name, url] of Object.entries(cases)) report(name, await get(url));
        // A path the page writes into the reading data is no file the user opened.
        const data = JSON.parse(await host.invoke('load_data'));
        data.recents.unshift({ path: ${JSON.stringify(sibling)}, name: 'sibling.pdf', ts: 2 });
        await host.invoke('save_data', { content: JSON.stringify(data) });
        await host.invoke('load_data');
        report('written', await get(host.fileUrl(${JSON.stringify(sibling)})));
      `, { args: [opened, zero, fifo, huge], cwd: user.dir, env: { ...desktop.env, ...user.env } });

      const size = String(tinyPdf().length);
      assert.deepEqual([results.opened.status, results.opened.length], [200, size]);
      for (const name of ['unrecorded', 'neverOpened', 'passwd', 'environ', 'linkOut', 'relative', 'unencoded',
        'zero', 'fifo', 'written']) {
        assert.deepEqual([results[name].status, results[name].bytes], [403, 0], name);
      }
      // The page's policy stops another host before it leaves the page; the host would refuse it too.
      assert.ok(results.otherHost.status === 403 || results.otherHost.error, JSON.stringify(results.otherHost));
      // Special files are refused at once, and a file past the limit is announced, not read.
      assert.ok(results.zero.ms < 2000 && results.fifo.ms < 2000, JSON.stringify([results.zero, results.fifo]));
      assert.deepEqual([results.huge.status, results.huge.length, results.huge.bytes],
        [200, String(201 * 1024 * 1024), 0]);
    } finally {
      user.remove();
    }
  });
});

describe('commands and grants', () => {
  test('save_data with a number rejects naming content, and writes nothing', async () => {
    const user = tempUser();
    try {
      const { results } = await runInPage(`
        try { await host.invoke('save_data', { content: 5 }); report('saved', true); }
        catch (err) { report('rejected', err); }
        try { await host.invoke('Load_Data'); } catch (err) { report('unknown', err); }
        try { await window.webkit.messageHandlers.velleaf.postMessage(JSON.stringify({ op: 'close_window' })); }
        catch (err) { report('raw', String(err)); }
        const reply = JSON.parse(await window.webkit.messageHandlers.velleaf.postMessage(JSON.stringify({ op: 'close_window' })));
        report('outside', reply);
      `, { env: { ...desktop.env, ...user.env } });
      assert.equal(results.saved, undefined);
      assert.match(results.rejected, /content/);
      assert.match(results.rejected, /save_data/);
      assert.match(results.rejected, /type must be string, but is number/);
      assert.match(results.unknown, /Load_Data/);
      assert.deepEqual(results.outside.ok, false);
      assert.match(results.outside.error, /close_window/);
      const file = dataFile(user);
      if (existsSync(file)) assert.notEqual(readFileSync(file, 'utf8'), '5');
    } finally {
      user.remove();
    }
  });

  test('a message nested too deep is refused and the host lives on', async () => {
    const user = tempUser();
    try {
      const { results, host: launched } = await runInPage(`
        const deep = '{"op":"invoke","command":"x","args":' + '['.repeat(200000) + ']'.repeat(200000) + '}';
        report('deep', JSON.parse(await window.webkit.messageHandlers.velleaf.postMessage(deep)));
        report('after', await host.invoke('take_launch_pdf'));
      `, { env: { ...desktop.env, ...user.env }, keep: true });
      try {
        assert.deepEqual(results.deep, { ok: false, error: 'malformed bridge message: nested deeper than 32 levels' });
        assert.equal(results.after, null);
        assert.equal(launched.child.exitCode, null);
      } finally {
        await launched.stop();
      }
    } finally {
      user.remove();
    }
  });

  test('the page runs only its own scripts: no inline script, no other origin', async () => {
    const user = tempUser();
    try {
      const { results } = await runInPage(`
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
        const inline = document.createElement('script');
        inline.textContent = 'window.inlineRan = true;';
        document.head.append(inline);
        const img = document.createElement('img');
        img.src = 'https://example.com/x.png';
        document.body.append(img);
        await new Promise((r) => setTimeout(r, 500));
        report('inlineRan', window.inlineRan === true);
        report('violations', violations.sort());
        report('policy', (await fetch('index.html')).headers.get('content-security-policy'));
      `, { env: { ...desktop.env, ...user.env } });
      assert.equal(results.inlineRan, false);
      assert.deepEqual(results.violations, ['img-src', 'script-src-elem']);
      assert.match(results.policy, /script-src 'self' 'wasm-unsafe-eval';/);
    } finally {
      user.remove();
    }
  });

  test('the view stays on the page: other navigations and new windows are refused', async () => {
    const user = tempUser();
    try {
      const { results } = await runInPage(`
        report('opened', window.open('https://example.com/') === null);
        if (!sessionStorage.getItem('tried')) {
          sessionStorage.setItem('tried', '1');
          location.href = 'velleaf-file://local/' + encodeURIComponent('/etc/hostname');
          await new Promise((r) => setTimeout(r, 1500));
        }
        report('where', location.href);
      `, { env: { ...desktop.env, ...user.env } });
      assert.equal(results.opened, true);
      assert.equal(results.where, 'velleaf://app/index.html');
    } finally {
      user.remove();
    }
  });
});

describe('reading-data file', () => {
  test('first start creates Ombrel/data.json under APPDATA with the empty store', async () => {
    const user = tempUser();
    const file = dataFile(user);
    try {
      const { host } = await runInPage('', { env: { ...desktop.env, ...user.env }, keep: true });
      try {
        await waitForFile(file);
      } finally {
        await host.stop();
      }
      assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')),
        { progress: {}, recents: [], settings: {}, migrated: true });
    } finally {
      user.remove();
    }
  });

  test('a data file that is not UTF-8 is moved aside byte for byte and the load starts afresh', async () => {
    const user = tempUser();
    const file = dataFile(user);
    mkdirSync(dirname(dataFile(user)), { recursive: true });
    const bytes = Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x3a, 0x31, 0x7d]);
    writeFileSync(file, bytes);
    try {
      const { results, host } = await runInPage(`
        try { report('loaded', await host.invoke('load_data')); }
        catch (err) { report('rejected', err); }
      `, { env: { ...desktop.env, ...user.env }, keep: true });
      await sleep(1500); // Past the store's 400 ms write delay.
      await host.stop();
      assert.equal(results.loaded, '');
      const aside = readdirSync(dirname(file)).filter((n) => n.startsWith('data.json.broken-'));
      assert.equal(aside.length, 1);
      assert.deepEqual(readFileSync(join(dirname(file), aside[0])), bytes);
    } finally {
      user.remove();
    }
  });
});

async function waitForFile(file, timeout = 15000) {
  const end = Date.now() + timeout;
  while (!existsSync(file)) {
    if (Date.now() > end) throw new Error(`${file} never appeared`);
    await sleep(100);
  }
  await sleep(200);
}
