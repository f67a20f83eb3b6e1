// The bridge, the local-file scheme and the data file, driven from the real page through the
// test build's page-script hook.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runInPage, sleep, startDesktop, tempUser, tinyPdf } from './helpers.mjs';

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
        r = await fetch(host.fileUrl(${JSON.stringify(user.dir)}));
        report('folder', { status: r.status });
      `, { env: { ...desktop.env, ...user.env } });

      assert.equal(results.url, 'velleaf-file://local/' + encodeURIComponent(odd));
      assert.deepEqual(results.whole, { status: 200, type: 'application/pdf', length: String(size),
        ranges: 'bytes', bytes: size });
      assert.deepEqual(results.part, { status: 206, range: `bytes 1-4/${size}`, length: '4', text: 'PDF-' });
      assert.deepEqual(results.tail, { status: 206, text: '%%EOF\n' });
      assert.deepEqual(results.parent, { status: 403, body: '' });
      assert.equal(results.missing.status, 500);
      assert.match(results.missing.body, /gone\.pdf.*No such file/);
      assert.equal(results.folder.status, 500);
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
      const file = join(user.env.APPDATA, 'Ombrel', 'data.json');
      if (existsSync(file)) assert.notEqual(readFileSync(file, 'utf8'), '5');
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
    const file = join(user.env.APPDATA, 'Ombrel', 'data.json');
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

  test('a data file that is not UTF-8 is rejected distinctly and left byte-identical', async () => {
    const user = tempUser();
    const file = join(user.env.APPDATA, 'Ombrel', 'data.json');
    mkdirSync(join(user.env.APPDATA, 'Ombrel'), { recursive: true });
    const bytes = Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x3a, 0x31, 0x7d]);
    writeFileSync(file, bytes);
    try {
      const { results, host } = await runInPage(`
        try { report('loaded', await host.invoke('load_data')); }
        catch (err) { report('rejected', err); }
      `, { env: { ...desktop.env, ...user.env }, keep: true });
      await sleep(1500); // Past the store's 400 ms write delay.
      await host.stop();
      assert.match(results.rejected, /^data file unreadable: /);
      assert.deepEqual(readFileSync(file), bytes);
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
