// The reading-data store against the fake host bridge (the data file) and
// against local storage (browser mode), with the clock paused from load on so
// that the write timer only runs when a test moves time on.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inReader, readerSession } from './helpers.mjs';

const session = readerSession();

const EMPTY_MIGRATED = '{"progress":{},"recents":[],"settings":{},"migrated":true}';

/** Opens the reader on a paused clock; `host` options select the fake bridge. */
const withReader = (opts, fn) => session.withReader({ clock: 'paused', ...opts }, fn);

const writes = (page) => page.evaluate(() => window.__fakeHost.writes.map((w) => w.content));
const storeData = (page) => inReader(page, (reader) => JSON.stringify(reader.store.store.data));
const storeErrors = (lines) => lines.filter((l) => /store (load|save) failed/.test(l)).map((l) => l.split(' failed')[0] + ' failed');

describe('loading and the first write', () => {
  test('a first start writes the four members once, 400 ms after start-up', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      const loads = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.command === 'load_data'));
      assert.equal(loads.length, 1);
      assert.equal(loads[0].args, undefined);
      await page.clock.runFor(399);
      assert.deepEqual(await writes(page), []);
      await page.clock.runFor(1);
      assert.deepEqual(await writes(page), [EMPTY_MIGRATED]);
      await page.clock.runFor(5000);
      assert.equal((await writes(page)).length, 1);
    });
  });

  test('a stored document already migrated requests no write', async () => {
    await withReader({ host: { data: EMPTY_MIGRATED } }, async ({ page }) => {
      await page.clock.runFor(5000);
      assert.deepEqual(await writes(page), []);
    });
  });

  test('members merge shallowly; a missing one keeps its default and an unknown one is carried along', async () => {
    const stored = '{"extra":{"keep":[1,"二"]},"progress":{"书.pdf|5":{"page":2,"zoom":1.1}}}';
    await withReader({ host: { data: stored } }, async ({ page }) => {
      await page.clock.runFor(400);
      assert.deepEqual(await writes(page), [
        '{"progress":{"书.pdf|5":{"page":2,"zoom":1.1}},"recents":[],"settings":{},"extra":{"keep":[1,"二"]},"migrated":true}',
      ]);
    });
  });

  const UNREADABLE = [
    ['text that is not JSON', 'not json {'],
    ['JSON that is not an object', '[1,2,3]'],
  ];
  for (const [name, data] of UNREADABLE) {
    test(`${name}: logged, defaults used, and replaced 400 ms later`, async () => {
      await withReader({ host: { data } }, async ({ page, console }) => {
        assert.deepEqual(storeErrors(console), ['error: store load failed']);
        await page.clock.runFor(400);
        assert.deepEqual(await writes(page), [EMPTY_MIGRATED]);
      });
    });
  }

  test('a rejected load is logged and the data file is never written in this run', async () => {
    await withReader({ host: { replies: { load_data: { reject: 'data file is not UTF-8' } } } }, async ({ page, console }) => {
      assert.deepEqual(storeErrors(console), ['error: store load failed']);
      await inReader(page, (reader) => {
        reader.store.store.data.settings.spread = true;
        reader.store.store.save();
      });
      await page.clock.runFor(1000);
      await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
      await page.clock.runFor(1000);
      assert.deepEqual(await writes(page), []);
      // The page goes on working in memory, and has said so.
      assert.equal(await inReader(page, (reader) => reader.store.store.data.settings.spread), true);
      assert.equal(await page.textContent('#toast'), '无法读取阅读记录文件，本次的阅读进度不会保存');
    });
  });

  test('a data file the host moved aside is named in a toast, and a fresh store is written', async () => {
    const aside = '/home/a/.local/share/Ombrel/data.json.broken-20261215-104233';
    await withReader({ host: { data: '', replies: { take_broken_data_path: { value: aside } } } }, async ({ page }) => {
      assert.equal(await page.textContent('#toast'), `阅读记录文件已损坏，原文件已移到 ${aside}，阅读记录重新开始`);
      await page.clock.runFor(400);
      assert.deepEqual(await writes(page), [EMPTY_MIGRATED]);
    });
  });

  test("the host's flush-data is answered with a write of everything, done when its promise settles", async () => {
    await withReader({ host: {} }, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.store.store.data.settings.spread = true;
        reader.store.store.save();
      });
      await page.evaluate(() => window.__fakeHost.emit('flush-data', null));
      assert.deepEqual(await writes(page), ['{"progress":{},"recents":[],"settings":{"spread":true},"migrated":true}']);
      await page.clock.runFor(1000);
      assert.equal((await writes(page)).length, 1, 'the cancelled timer writes nothing more');
    });
  });

  test('a write asked for before loading has finished writes nothing', async () => {
    await withReader({ host: { replies: { load_data: { hold: true } } } }, async ({ page }) => {
      await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
      await page.clock.runFor(1000);
      assert.deepEqual(await writes(page), []);
      await page.evaluate(() => window.__fakeHost.settle('load_data', { value: '{"progress":{"a|1":{"page":4}}}' }));
      await page.clock.runFor(400);
      assert.deepEqual(await writes(page), ['{"progress":{"a|1":{"page":4}},"recents":[],"settings":{},"migrated":true}']);
    });
  });
});

describe('migration of the legacy local-storage items', () => {
  const RECENT_A = { path: '/books/a.pdf', name: 'a.pdf', ts: 1 };
  const RECENT_B = { path: '/books/b.pdf', name: 'b.pdf', ts: 2 };
  const CASES = [
    {
      name: 'an existing record wins; an id without one takes the legacy record',
      stored: { progress: { 'a.pdf|1': { page: 2 } } },
      legacy: { 'ombrel:progress:a.pdf|1': '{"page":9}', 'ombrel:progress:b.pdf|2': '{"page":4,"bookmarks":[3]}' },
      progress: { 'a.pdf|1': { page: 2 }, 'b.pdf|2': { page: 4, bookmarks: [3] } },
      recents: [],
    },
    {
      name: 'the legacy recent list is taken when the stored one is empty',
      stored: { recents: [] },
      legacy: { 'ombrel:recents': JSON.stringify([RECENT_B]) },
      progress: {},
      recents: [RECENT_B],
    },
    {
      name: 'the legacy recent list is taken when the stored document has none',
      stored: null,
      legacy: { 'ombrel:recents': JSON.stringify([RECENT_B]) },
      progress: {},
      recents: [RECENT_B],
    },
    {
      name: 'the legacy recent list is ignored when the stored one has entries',
      stored: { recents: [RECENT_A] },
      legacy: { 'ombrel:recents': JSON.stringify([RECENT_B]) },
      progress: {},
      recents: [RECENT_A],
    },
  ];
  for (const c of CASES) {
    test(c.name, async () => {
      const storage = { ...c.legacy };
      if (c.stored) storage['ombrel:store'] = JSON.stringify(c.stored);
      await withReader({ storage }, async ({ page }) => {
        const data = JSON.parse(await storeData(page));
        assert.deepEqual(data.progress, c.progress);
        assert.deepEqual(data.recents, c.recents);
        assert.equal(data.migrated, true);
        // Browser mode: the store lives in local storage and is written there.
        await page.clock.runFor(400);
        assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('ombrel:store'))), data);
        // The legacy items are read, never written or removed.
        const left = await page.evaluate((keys) => keys.map((k) => localStorage.getItem(k)), Object.keys(c.legacy));
        assert.deepEqual(left, Object.values(c.legacy));
      });
    });
  }

  test('a broken item ends the take-over there, and later starts do not try again', async () => {
    const legacy = {
      'ombrel:progress:a|1': '{"page":1}',
      'ombrel:progress:b|1': '{broken',
      'ombrel:progress:c|1': '{"page":3}',
      'ombrel:recents': JSON.stringify([RECENT_A]),
    };
    await withReader({ host: {}, storage: legacy }, async ({ page }) => {
      const order = await page.evaluate(() => {
        const keys = [];
        for (let i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i));
        return keys.filter((k) => k.startsWith('ombrel:progress:'));
      });
      const before = order.slice(0, order.indexOf('ombrel:progress:b|1'));
      const expected = Object.fromEntries(before.map((k) => [k.slice('ombrel:progress:'.length), JSON.parse(legacy[k])]));
      const data = JSON.parse(await storeData(page));
      assert.deepEqual(data, { progress: expected, recents: [], settings: {}, migrated: true });
      await page.clock.runFor(400);
      const [written] = await writes(page);
      assert.deepEqual(JSON.parse(written), data);

      // A later start loads what was written: migrated, so nothing is taken and nothing written.
      await page.evaluate(() => localStorage.setItem('ombrel:progress:b|1', '{"page":2}'));
      await page.reload();
      await page.clock.runFor(2000);
      assert.equal(await storeData(page), written);
      assert.deepEqual(await writes(page), []);
    });
  });
});

describe('writing', () => {
  const HOST = { host: { data: EMPTY_MIGRATED } };

  test('ten save requests 100 ms apart give one write, 400 ms after the tenth', async () => {
    await withReader(HOST, async ({ page }) => {
      for (let i = 1; i <= 10; i++) {
        await inReader(page, (reader, i) => {
          reader.store.store.data.settings.count = i;
          reader.store.store.save();
        }, i);
        if (i < 10) await page.clock.runFor(100);
      }
      await page.clock.runFor(399);
      assert.deepEqual(await writes(page), []);
      await page.clock.runFor(1);
      assert.deepEqual(await writes(page), ['{"progress":{},"recents":[],"settings":{"count":10},"migrated":true}']);
    });
  });

  const HIDING = [
    ['pagehide', () => window.dispatchEvent(new PageTransitionEvent('pagehide')), 1],
    ['visibilitychange to hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, 1],
    ['visibilitychange while visible', () => document.dispatchEvent(new Event('visibilitychange')), 0],
  ];
  for (const [name, hide, immediate] of HIDING) {
    test(`${name} 100 ms after a change: ${immediate ? 'writes at once, and the timer does not write again' : 'waits for the timer'}`, async () => {
      await withReader(HOST, async ({ page }) => {
        await inReader(page, (reader) => {
          reader.store.store.data.settings.turnStyle = 'curl';
          reader.store.store.save();
        });
        await page.clock.runFor(100);
        await page.evaluate(hide);
        assert.equal((await writes(page)).length, immediate);
        await page.clock.runFor(1000);
        assert.deepEqual(await writes(page), ['{"progress":{},"recents":[],"settings":{"turnStyle":"curl"},"migrated":true}']);
      });
    });
  }

  test('a rejected write is logged; the next write carries every change', async () => {
    await withReader(HOST, async ({ page, console }) => {
      await page.evaluate(() => window.__fakeHost.setReply('save_data', { reject: 'disk full' }));
      await inReader(page, (reader) => {
        reader.store.store.data.settings.spread = true;
        reader.store.store.save();
      });
      await page.clock.runFor(400);
      assert.deepEqual(storeErrors(console), ['error: store save failed']);
      assert.deepEqual(await writes(page), []);
      await page.evaluate(() => window.__fakeHost.setReply('save_data', null));
      await inReader(page, (reader) => {
        reader.store.store.data.settings.turnStyle = 'curl';
        reader.store.store.save();
      });
      await page.clock.runFor(400);
      assert.deepEqual(await writes(page), ['{"progress":{},"recents":[],"settings":{"spread":true,"turnStyle":"curl"},"migrated":true}']);
    });
  });

  test('failing writes are told once, tried again with growing pauses, and the data written once they pass', async () => {
    await withReader(HOST, async ({ page, console }) => {
      await page.evaluate(() => window.__fakeHost.setReply('save_data', { reject: 'No space left on device (os error 28)' }));
      await inReader(page, (reader) => {
        reader.store.store.data.settings.spread = true;
        reader.store.store.save();
      });
      const toast = () => page.evaluate(() => document.getElementById('toast').textContent);
      await page.clock.runFor(400);
      assert.equal(await toast(), '无法保存阅读记录（磁盘已满或文件夹只读？），稍后会自动重试');
      await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
      // Tried again 2 s later, then 4 s after that, without a new change; not told again.
      await page.clock.runFor(1999);
      assert.equal(storeErrors(console).length, 1);
      await page.clock.runFor(1);
      assert.equal(storeErrors(console).length, 2);
      await page.clock.runFor(4000);
      assert.equal(storeErrors(console).length, 3);
      assert.equal(await toast(), '');
      await page.evaluate(() => window.__fakeHost.setReply('save_data', null));
      await page.clock.runFor(8000);
      assert.deepEqual(await writes(page), ['{"progress":{},"recents":[],"settings":{"spread":true},"migrated":true}']);
      // Written: no more tries.
      await page.clock.runFor(120000);
      assert.equal((await writes(page)).length, 1);
    });
  });

  test('a write takes its snapshot before it waits for the host', async () => {
    await withReader({ host: { data: EMPTY_MIGRATED, replies: { save_data: { hold: true } } } }, async ({ page }) => {
      await inReader(page, (reader) => {
        reader.store.store.data.settings.spread = true;
        reader.store.store.flush();
        reader.store.store.data.settings.spread = false;
      });
      const held = await page.evaluate(() => window.__fakeHost.pending.map((p) => p.args.content));
      assert.deepEqual(held, ['{"progress":{},"recents":[],"settings":{"spread":true},"migrated":true}']);
    });
  });
});

describe('the open document\'s record', () => {
  test('docState without a document returns null and creates nothing', async () => {
    await withReader({ host: { data: EMPTY_MIGRATED } }, async ({ page }) => {
      const r = await inReader(page, (reader) => {
        reader.state.saveProgress();
        return [reader.state.docState(), JSON.stringify(reader.store.store.data.progress)];
      });
      assert.deepEqual(r, [null, '{}']);
      await page.clock.runFor(1000);
      assert.deepEqual(await writes(page), []);
    });
  });
});
