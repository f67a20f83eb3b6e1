// Opening documents: the ways in, the size limit and the refusals, resuming
// the reading position, the recent list, start-up, and overlapping openings.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { writeSparsePdf } from '../fixtures/big.mjs';
import { MALFORMED } from '../fixtures/malformed.mjs';
import { writePaddedPdf } from '../fixtures/make-fixtures.mjs';
import {
  fixturePath, fixtureSize, inReader, openFixture, readerSession, tempDir, toastText, viewState, waitUntil,
} from './helpers.mjs';

const { open, withReader } = readerSession();

const title = (page) => page.$eval('#docTitle', (t) => t.textContent);
const errors = (lines) => lines.filter((l) => l.startsWith('error:') && !l.includes('favicon') && !l.includes('404'));
const storeWith = (data) => ({ 'ombrel:store': JSON.stringify({ migrated: true, ...data }) });
const recentEntry = (p) => ({ path: p, name: path.basename(p), ts: 1 });

/** Resolves once `cond()` holds on this side, asking every 25 ms. */
async function until(cond, ms = 10000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${cond}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Chooses files through the hidden file input, as the browser's file chooser would. */
const choose = (page, files) => page.setInputFiles('#fileInput', files);
const opened = (page, name) => waitUntil(page, (reader, name) => reader.dom.docTitle.textContent === name && reader.dom.pageHost.querySelector('.page-layer.base'), name);

describe('refusals and their messages', () => {
  const ONE = () => fs.readFileSync(fixturePath('one.pdf'));
  const CASES = [
    // what is chosen, the toast, whether the error goes to the console, whether it opens
    ['a broken PDF', () => ({ name: 'broken.pdf', mimeType: 'application/pdf', buffer: fs.readFileSync(fixturePath('broken.pdf')) }), '无法打开 broken.pdf：文件已损坏或不是有效的 PDF（文件已损坏）', true, false],
    ['a text file', () => ({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('text') }), '无法打开 notes.txt：只支持 PDF 文件', false, false],
    ['an empty PDF', () => ({ name: 'empty.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(0) }), '无法打开 empty.pdf：文件已损坏或不是有效的 PDF（文件是空的）', true, false],
    ['a .txt name typed as a PDF is accepted (and then found broken)', () => ({ name: 'notes.txt', mimeType: 'application/pdf', buffer: Buffer.from('text') }), '无法打开 notes.txt：文件已损坏或不是有效的 PDF（不是 PDF 文件）', true, false],
    ['scan.PDF without a media type is accepted', () => ({ name: 'scan.PDF', mimeType: '', buffer: ONE() }), null, false, true],
  ];
  for (const [name, file, toast, logged, opens] of CASES) {
    test(name, async () => {
      await withReader({}, async ({ page, console }) => {
        await choose(page, file());
        if (opens) await opened(page, 'scan.PDF');
        else await waitUntil(page, (reader) => !reader.dom.toast.classList.contains('fade-out'));
        assert.equal(await toastText(page), toast);
        assert.equal(errors(console).length > 0, logged, console.join('\n'));
        assert.equal(await page.$eval('#startScreen', (s) => s.classList.contains('closed')), opens);
      });
    });
  }

  test('a file that fails to parse leaves the open document on screen, under its title, at its page', async () => {
    await withReader({}, async ({ page }) => {
      await openFixture(page, 'pages10.pdf');
      await inReader(page, (reader) => reader.render.showPage(4));
      assert.equal(await openFixture(page, 'broken.pdf'), false);
      assert.equal(await title(page), 'pages10.pdf');
      assert.deepEqual(await inReader(page, (reader) => [reader.state.currentPage, reader.state.pdfDoc.numPages, reader.state.docId.split('|')[0]]), [4, 10, 'pages10.pdf']);
      assert.equal((await viewState(page)).indicator, '4 / 10');
    });
  });
});

describe('the 200 MiB limit', () => {
  let dir;
  before(() => {
    dir = tempDir();
    writePaddedPdf(path.join(dir, 'exact.pdf'), 209715200);
    fs.copyFileSync(path.join(dir, 'exact.pdf'), path.join(dir, 'over.pdf'));
    fs.appendFileSync(path.join(dir, 'over.pdf'), ' ');
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  const OVER = '无法打开 over.pdf：文件超过 200MB 上限（当前 200MB）';
  const WAYS = [
    ['through the file input', {}, (page, file) => choose(page, file)],
    ['by path inside the host', { host: {} }, (page, file) => inReader(page, (reader, p) => reader.opening.openPath(p), file)],
  ];
  for (const [way, opts, open] of WAYS) {
    test(`${way}: exactly 209715200 bytes opens, one byte more is refused`, async () => {
      await withReader(opts, async ({ page }) => {
        await open(page, path.join(dir, 'over.pdf'));
        await waitUntil(page, (reader) => !reader.dom.toast.classList.contains('fade-out'));
        assert.equal(await toastText(page), OVER);
        assert.equal(await inReader(page, (reader) => reader.state.pdfDoc), null);
        await open(page, path.join(dir, 'exact.pdf'));
        await opened(page, 'exact.pdf');
        assert.equal(await inReader(page, (reader) => reader.state.docId), 'exact.pdf|209715200');
      });
    });
  }
});

test('reading a local file stops past the limit whatever length its answer gave', async () => {
  await withReader({}, async ({ page }) => {
    const got = await inReader(page, async (reader) => {
      const realFetch = window.fetch;
      const cases = [];
      for (const headers of [{}, { 'Content-Length': '5' }]) {
        let pulled = 0;
        window.fetch = async () => new Response(new ReadableStream({
          pull(ctl) {
            pulled += 1;
            ctl.enqueue(new Uint8Array(8));
            if (pulled === 100) ctl.close();
          },
        }), { status: 200, headers });
        const { size, data } = await reader.localFile.readLocalFile('/local/x.pdf', 20);
        cases.push({ size, data, pulled });
      }
      window.fetch = realFetch;
      return cases;
    });
    for (const { size, data, pulled } of got) {
      assert.deepEqual([size > 20, data], [true, null]);
      assert.ok(pulled < 10, `${pulled} chunks read`);
    }
  });
});

describe('a big local file', () => {
  let dir;
  before(() => {
    dir = tempDir();
    writeSparsePdf(path.join(dir, 'big.pdf'), 190 * 1024 * 1024);
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  test('190 MiB opens at its first page from the few ranges PDF.js asks for', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      await inReader(page, (reader, p) => reader.opening.openPath(p), path.join(dir, 'big.pdf'));
      await opened(page, 'big.pdf');
      assert.equal((await viewState(page)).indicator, '1 / 3');
      assert.equal(await inReader(page, (reader) => reader.state.docId), `big.pdf|${190 * 1024 * 1024}`);
      const reads = await page.evaluate(() => performance.getEntriesByType('resource')
        .filter((r) => r.name.includes('/local/')).map((r) => r.encodedBodySize));
      assert.ok(reads.length >= 2, `${reads.length} reads`);
      const read = reads.reduce((a, b) => a + b, 0);
      assert.ok(read < 4 * 1024 * 1024, `${read} bytes read`);
    });
  });
});

describe('files that cannot be PDFs are refused before PDF.js reads them', () => {
  const MIB = 1024 * 1024;

  test('the header must stand in the first kilobyte, as other readers require', async () => {
    const one = [...fs.readFileSync(fixturePath('one.pdf'))];
    const CASES = [
      // name, bytes, opens
      ['4 KiB of zeros', new Array(4096).fill(0), false],
      ['one.pdf after 1000 bytes of junk', [...Buffer.alloc(1000, 0x41), ...one], true],
      ['one.pdf after 1100 bytes of junk', [...Buffer.alloc(1100, 0x41), ...one], false],
    ];
    await withReader({}, async ({ page }) => {
      for (const [name, bytes, opens] of CASES) {
        const [result, toast] = await inReader(page, async (reader, { bytes, name }) => {
          reader.dom.toast.textContent = '';
          return [await reader.opening.openData(new Uint8Array(bytes), name, bytes.length), reader.dom.toast.textContent];
        }, { bytes, name });
        assert.equal(result, opens, name);
        if (!opens) assert.equal(toast, `无法打开 ${name}：文件已损坏或不是有效的 PDF（不是 PDF 文件）`, name);
      }
    });
  });

  describe('big local files, read in ranges', () => {
    let dir;
    const file = (name) => path.join(dir, name);
    before(() => {
      dir = tempDir();
      for (const kind of ['zeros', 'header-zeros', 'pdf-then-zeros', 'junk-trailer']) MALFORMED[kind](file(`${kind}.pdf`), 199 * MIB);
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));

    const CASES = [
      // kind, what becomes of it (the refusal's reason), bytes read at most
      ['zeros', 'refused', 2 * MIB, '不是 PDF 文件'],
      ['header-zeros', 'refused', 3 * MIB, '文件已损坏'],
      ['pdf-then-zeros', 'opened', 3 * MIB],
      // Its trailer points into junk: PDF.js would rebuild it from every byte.
      ['junk-trailer', 'refused', 40 * MIB, '文件已损坏'],
    ];
    for (const [kind, outcome, most, reason] of CASES) {
      test(`${kind}: ${outcome}`, async () => {
        await withReader({ host: { data: JSON.stringify({ migrated: true, recents: [recentEntry(file(`${kind}.pdf`))] }) } }, async ({ page }) => {
          await inReader(page, (reader, p) => reader.opening.openPath(p), file(`${kind}.pdf`));
          if (outcome === 'refused') {
            // Read whether or not it has faded yet: a loaded machine can take seconds to get here.
            assert.equal(await page.$eval('#toast', (t) => t.textContent), `无法打开 ${kind}.pdf：文件已损坏或不是有效的 PDF（${reason}）`);
            assert.equal(await inReader(page, (reader) => reader.state.pdfDoc), null);
          } else {
            await opened(page, `${kind}.pdf`);
            assert.equal((await viewState(page)).indicator, '1 / 1');
          }
          assert.equal(await inReader(page, (reader) => reader.store.store.data.recents.length), 1, 'the entry stays');
          const read = await page.evaluate(() => performance.getEntriesByType('resource')
            .filter((r) => r.name.includes('/local/')).reduce((sum, r) => sum + r.encodedBodySize, 0));
          assert.ok(read <= most, `${read} bytes read`);
        });
      });
    }
  });

  test('an opening that takes more than a second says so on the start screen until it ends', async () => {
    await withReader({ clock: 'paused' }, async ({ page }) => {
      const note = () => page.$eval('#openingNote', (n) => (n.classList.contains('closed') ? null : n.textContent));
      await inReader(page, (reader) => {
        const file = { name: 'slow.pdf', type: 'application/pdf', size: 4, arrayBuffer: () => new Promise((r) => { window.release = r; }) };
        reader.opening.openFile(file);
      });
      await page.clock.runFor(999);
      assert.equal(await note(), null);
      await page.clock.runFor(1);
      assert.equal(await note(), '正在打开 slow.pdf…');
      await page.evaluate(() => window.release(new ArrayBuffer(4)));
      await waitUntil(page, () => document.getElementById('openingNote').classList.contains('closed'));
      assert.equal(await page.$eval('#toast', (t) => t.textContent), '无法打开 slow.pdf：文件已损坏或不是有效的 PDF（不是 PDF 文件）');
    });
  });
});

describe('resuming the reading position', () => {
  const ID = () => `pages120.pdf|${fixtureSize('pages120.pdf')}`;
  const CASES = [
    // stored record, settings, the page then shown, the zoom label, the toast
    ['page 57 of 120', { page: 57 }, {}, 57, '缩放 100%', '已回到上次阅读位置：第 57 页'],
    ['page 0', { page: 0 }, {}, 1, '缩放 100%', null],
    ['page 121', { page: 121 }, {}, 1, '缩放 100%', null],
    ['page 1', { page: 1 }, {}, 1, '缩放 100%', null],
    ['zoom 0', { page: 3, zoom: 0 }, {}, 3, '缩放 100%', '已回到上次阅读位置：第 3 页'],
    ['no zoom', { page: 2 }, {}, 2, '缩放 100%', '已回到上次阅读位置：第 2 页'],
    ['zoom 1.5', { page: 1, zoom: 1.5 }, {}, 1, '缩放 150%', null],
    ['two-page view, page 7', { page: 7 }, { spread: true }, 6, '缩放 100%', '已回到上次阅读位置：第 6 页'],
  ];
  for (const [name, record, settings, shown, zoomLabel, toast] of CASES) {
    test(name, async () => {
      await withReader({ storage: storeWith({ progress: { [ID()]: record }, settings }) }, async ({ page }) => {
        assert.equal(await openFixture(page, 'pages120.pdf'), true);
        const state = await inReader(page, (reader) => [reader.state.currentPage, reader.dom.$('btnZoomReset').textContent, reader.state.docState().page]);
        assert.deepEqual(state, [shown, zoomLabel, shown]);
        assert.equal(await toastText(page), toast);
      });
    });
  }

  test('the zoom applies to the drawing: 1.5 draws the page half as large again as the fit', async () => {
    await withReader({ storage: storeWith({ progress: { [`one.pdf|${fixtureSize('one.pdf')}`]: { zoom: 1.5 } } }) }, async ({ page }) => {
      await openFixture(page, 'one.pdf');
      assert.deepEqual((await viewState(page)).css, [846, 1128]);
    });
  });

  test('choosing the same file twice through the file input opens it both times', async () => {
    await withReader({}, async ({ page }) => {
      await choose(page, fixturePath('pages10.pdf'));
      await opened(page, 'pages10.pdf');
      await inReader(page, (reader) => reader.render.showPage(5));
      await choose(page, fixturePath('pages10.pdf'));
      await waitUntil(page, (reader) => reader.dom.toast.textContent === '已回到上次阅读位置：第 5 页');
      assert.equal(await inReader(page, (reader) => reader.dom.fileInput.value), '');
    });
  });
});

describe('the recent list (inside the host)', () => {
  const recents = (page) => inReader(page, (reader) => reader.store.store.data.recents.map((e) => e.path));
  const listed = (page) => page.$$eval('#recentList > button', (bs) => bs.map((b) => [b.className, b.textContent, b.title]));

  test('an opened path goes to the front without a duplicate; the 21st entry drops the oldest; 8 are listed', async () => {
    const one = fixturePath('one.pdf');
    const seeded = Array.from({ length: 20 }, (_, i) => recentEntry(`/books/b${i}.pdf`));
    seeded.splice(5, 0, recentEntry(one));
    await withReader({ host: { data: JSON.stringify({ recents: seeded.slice(0, 20), migrated: true }) } }, async ({ page }) => {
      assert.equal((await listed(page)).length, 8);
      assert.equal(await page.$eval('#recentBox', (b) => b.className), '');
      await inReader(page, (reader, p) => reader.opening.openPath(p), one);
      const after = await recents(page);
      assert.deepEqual(after, [one, ...seeded.slice(0, 20).map((e) => e.path).filter((p) => p !== one)]);
      await inReader(page, (reader, p) => reader.opening.openPath(p), fixturePath('two.pdf'));
      const third = await recents(page);
      assert.equal(third.length, 20);
      assert.deepEqual(third.slice(0, 2), [fixturePath('two.pdf'), one]);
      assert.equal(third.at(-1), '/books/b17.pdf');
      const items = await listed(page);
      assert.equal(items.length, 8);
      assert.deepEqual(items[0], ['recent-item', 'two.pdf', fixturePath('two.pdf')]);
    });
  });

  test('a recent entry whose file is gone says so and leaves the list; the box closes when it was the last', async () => {
    const gone = path.join(tempDir(), '旧书 a.pdf');
    await withReader({ host: { data: JSON.stringify({ recents: [recentEntry(gone)], migrated: true }) } }, async ({ page, console }) => {
      assert.deepEqual(await listed(page), [['recent-item', '旧书 a.pdf', gone]]);
      await page.click('#recentList > button');
      await waitUntil(page, (reader) => reader.dom.recentBox.classList.contains('closed'));
      assert.equal(await toastText(page), '无法打开 旧书 a.pdf：文件不存在或无法读取');
      assert.deepEqual(await recents(page), []);
      assert.ok(errors(console).some((l) => l.includes('500')), console.join('\n'));
    });
  });

  test('a password-protected PDF from the list asks for its password; cancelled, its entry stays', async () => {
    const enc = fixturePath('encrypted.pdf');
    await withReader({ host: { data: JSON.stringify({ recents: [recentEntry(enc)], migrated: true }) } }, async ({ page }) => {
      await page.click('#recentList > button');
      await waitUntil(page, () => document.activeElement?.id === 'passwordInput');
      await page.keyboard.press('Escape');
      await waitUntil(page, () => document.getElementById('passwordBox').classList.contains('closed'));
      assert.equal(await toastText(page), null);
      assert.deepEqual(await recents(page), [enc]);
    });
  });

  test('outside the host the list is never shown', async () => {
    await withReader({ storage: storeWith({ recents: [recentEntry('/books/a.pdf')] }) }, async ({ page }) => {
      assert.deepEqual([await page.$eval('#recentBox', (b) => b.className), (await listed(page)).length], ['closed', 0]);
    });
  });
});

describe('start-up and the host\'s events', () => {
  const calls = (page) => page.evaluate(() => window.__fakeHost.calls.map((c) => c.command || `${c.op}:${c.event || ''}`));

  test('subscribes at load; takes the launch PDF before the modules run, reads it while the store loads, and shows it at its stored page once loaded', async () => {
    const id = `pages10.pdf|${fixtureSize('pages10.pdf')}`;
    const data = JSON.stringify({ settings: { turnStyle: 'curl', spread: true }, progress: { [id]: { page: 6 } }, migrated: true });
    await withReader({ host: { data, launchPdf: fixturePath('pages10.pdf'), replies: { load_data: { hold: true } } } }, async ({ page }) => {
      assert.ok((await calls(page)).includes('listen:open-pdf'));
      // The file is read (and parsed) while the store still loads; nothing is shown before it has.
      await waitUntil(page, () => performance.getEntriesByType('resource').some((r) => r.name.includes('/local/')));
      const order = (await calls(page)).filter((c) => !c.startsWith('listen'));
      assert.deepEqual(order.slice(0, 2), ['take_launch_pdf', 'load_data']);
      assert.deepEqual(await inReader(page, (reader) => [reader.state.pdfDoc, reader.dom.docTitle.textContent]), [null, '']);
      await page.evaluate((data) => window.__fakeHost.settle('load_data', { value: data }), data);
      // The path enters the recent list once its opening has finished.
      await waitUntil(page, (reader) => reader.store.store.data.recents.length === 1);
      assert.ok((await calls(page)).includes('take_broken_data_path'), 'asks what became of an unusable data file once the store has loaded');
      assert.deepEqual(await page.$$eval('#btnTurnStyle, #btnSpread', (bs) => bs.map((b) => b.textContent)), ['翻页 · 卷页', '双页']);
      assert.deepEqual(await inReader(page, (reader) => [reader.dom.docTitle.textContent, reader.store.store.data.recents[0].name]), ['pages10.pdf', 'pages10.pdf']);
      assert.equal((await viewState(page)).indicator, '6-7 / 10');
    });
  });

  test('a failed launch hand-over is logged and start-up goes on', async () => {
    await withReader({ host: { replies: { take_launch_pdf: { reject: 'no state' } } } }, async ({ page, console }) => {
      await until(() => console.some((l) => l.startsWith('error: launch pdf failed')));
      await page.evaluate((p) => window.__fakeHost.emit('open-pdf', p), fixturePath('two.pdf'));
      await opened(page, 'two.pdf');
      // Asked before the modules ran, it is reported once, by the opening, and never as unhandled.
      assert.deepEqual(console.filter((l) => l.startsWith('pageerror') || l.includes('Uncaught')), []);
    });
  });

  test('files handed over before the launch file has come are held for it, and the latest wins', async () => {
    await withReader({ host: { launchPdf: fixturePath('pages10.pdf'), replies: { take_launch_pdf: { hold: true } } } }, async ({ page }) => {
      await waitUntil(page, () => window.__fakeHost.pending.some((p) => p.name === 'take_launch_pdf'));
      // The host sends later launches as events once the launch file is taken, even while
      // its answer is still on the way, and before the modules may have run.
      await page.evaluate(async (paths) => {
        for (const p of paths) await window.__fakeHost.emit('open-pdf', p);
      }, [fixturePath('one.pdf'), fixturePath('two.pdf')]);
      assert.equal(await page.evaluate(() => window.__fakeHost.listeners('open-pdf')), 1, 'one subscription');
      await page.evaluate((p) => window.__fakeHost.settle('take_launch_pdf', { value: p }), fixturePath('pages10.pdf'));
      await opened(page, 'two.pdf');
      await waitUntil(page, (reader) => reader.store.store.data.recents.length > 0);
      await page.waitForTimeout(300); // Nothing opens after it.
      assert.equal(await title(page), 'two.pdf');
      // The launch file may have been shown first; the hand-off it outlived was never opened.
      const recents = await inReader(page, (reader) => reader.store.store.data.recents.map((r) => r.name));
      assert.equal(recents[0], 'two.pdf');
      assert.ok(!recents.includes('one.pdf'), recents.join());
    });
  });

  test('open-pdf with an empty payload does nothing', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      await page.evaluate(() => window.__fakeHost.emit('open-pdf', ''));
      assert.equal(await inReader(page, (reader) => reader.state.pdfDoc), null);
    });
  });

  const QUERIES = [
    ['?file= opens the PDF at that address, named by its last part', 'file=fixtures/pages10.pdf', 'pages10.pdf', null, null],
    ['?file= for a missing address hands the error page to the opening, which refuses it', 'file=fixtures/missing.pdf', '', '无法打开 missing.pdf：文件已损坏或不是有效的 PDF（不是 PDF 文件）', null],
    ['?file= that cannot be fetched is logged', 'file=http://127.0.0.1:9/x.pdf', '', null, 'error: autoload failed'],
  ];
  for (const [name, query, shownTitle, toast, logged] of QUERIES) {
    test(name, async () => {
      await withReader({ query }, async ({ page, console }) => {
        if (shownTitle) await opened(page, shownTitle);
        if (toast) await waitUntil(page, (reader) => !reader.dom.toast.classList.contains('fade-out'));
        if (logged) await until(() => console.some((l) => l.startsWith(logged)));
        assert.equal(await title(page), shownTitle);
        assert.equal(await toastText(page), toast);
      });
    });
  }
});

describe('the open command', () => {
  const DIALOG = { title: '打开 PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }], multiple: false, directory: false };
  const RESULTS = [
    ['a path', (p) => ({ value: p }), true],
    ['an object with a path', (p) => ({ value: { path: p } }), true],
    ['a list', (p) => ({ value: [p] }), true],
    ['nothing (cancelled)', () => ({ value: null }), false],
  ];
  for (const [name, reply, opens] of RESULTS) {
    test(`inside the host, the native dialog answering ${name}`, async () => {
      const file = fixturePath('one.pdf');
      await withReader({ host: { replies: { openDialog: reply(file) } } }, async ({ page }) => {
        await page.click('#btnStartOpen');
        const dialogs = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.op === 'openDialog').map((c) => c.options));
        assert.deepEqual(dialogs, [DIALOG]);
        if (opens) await opened(page, 'one.pdf');
        else assert.equal(await inReader(page, (reader) => reader.state.pdfDoc), null);
      });
    });
  }

  test('a dialog that cannot be shown falls back to the file chooser', async () => {
    await withReader({ host: { replies: { openDialog: { reject: 'no portal' } } } }, async ({ page, console }) => {
      const chooser = page.waitForEvent('filechooser');
      await page.click('#btnOpen');
      await chooser;
      assert.ok(console.some((l) => l.startsWith('error: native dialog failed, fallback')), console.join('\n'));
    });
  });

  test('in a browser the start button opens the file chooser', async () => {
    await withReader({}, async ({ page }) => {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#btnStartOpen')]);
      await chooser.setFiles(fixturePath('two.pdf'));
      await opened(page, 'two.pdf');
    });
  });
});

describe('overlapping openings', () => {
  test('a later opening wins over an earlier one whose file arrives last', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      let release;
      const gate = new Promise((r) => { release = r; });
      await page.route((url) => url.pathname.includes('pages120'), async (route) => {
        await gate;
        await route.continue();
      });
      const first = inReader(page, (reader, p) => reader.opening.openPath(p), fixturePath('pages120.pdf'));
      await waitUntil(page, () => true);
      await inReader(page, (reader, p) => reader.opening.openPath(p), fixturePath('outline.pdf'));
      release();
      await first;
      assert.equal(await title(page), 'outline.pdf');
      assert.equal(await inReader(page, (reader) => reader.state.pdfDoc.numPages), 6);
      assert.deepEqual(await inReader(page, (reader) => reader.store.store.data.recents.map((e) => e.name)), ['outline.pdf']);
    });
  });

  test('two openings under way at once end with the later one\'s title, page, zoom and outline', async () => {
    const id = `pages120.pdf|${fixtureSize('pages120.pdf')}`;
    await withReader({ storage: storeWith({ progress: { [id]: { page: 57, zoom: 1.5 } } }) }, async ({ page }) => {
      await openFixture(page, 'outline.pdf');
      const results = await inReader(page, async (reader) => {
        const load = async (f) => new Uint8Array(await (await fetch(`fixtures/${f}`)).arrayBuffer());
        const [a, b] = [await load('pages120.pdf'), await load('pages10.pdf')];
        return Promise.all([reader.opening.openData(a, 'pages120.pdf', a.byteLength), reader.opening.openData(b, 'pages10.pdf', b.byteLength)]);
      });
      assert.equal(results[1], true);
      const state = await inReader(page, (reader) => [reader.dom.docTitle.textContent, reader.state.currentPage, reader.state.userZoom, reader.dom.$('btnZoomReset').textContent,
        reader.dom.pageIndicator.textContent, [...reader.dom.outlineList.children].map((e) => e.textContent)]);
      assert.deepEqual(state, ['pages10.pdf', 1, 1, '缩放 100%', '1 / 10', ['这本 PDF 没有内嵌目录']]);
    });
  });

  test('the replaced document is released, and one worker serves every document', async () => {
    const countWorkers = () => {
      const Real = window.Worker;
      window.__workers = 0;
      window.Worker = class extends Real {
        constructor(...args) {
          super(...args);
          window.__workers += 1;
        }
      };
    };
    await withReader({ init: countWorkers }, async ({ page }) => {
      await openFixture(page, 'one.pdf');
      const released = await inReader(page, async (reader) => {
        const old = reader.state.pdfDoc;
        const bytes = new Uint8Array(await (await fetch('fixtures/two.pdf')).arrayBuffer());
        await reader.opening.openData(bytes, 'two.pdf', bytes.byteLength);
        try {
          await old.getPage(1);
          return false;
        } catch {
          return true;
        }
      });
      assert.equal(released, true);
      await openFixture(page, 'pages10.pdf');
      assert.equal(await page.evaluate(() => window.__workers), 1);
    });
  });

  test('a worker that fails to load before the modules run is replaced, and the document opens', async () => {
    // The first worker (boot.js's) is pointed at a script that does not exist.
    const breakFirstWorker = () => {
      const Real = window.Worker;
      window.__workers = 0;
      window.Worker = class extends Real {
        constructor(url, opts) {
          window.__workers += 1;
          super(window.__workers === 1 ? 'vendor/pdfjs/missing-worker.mjs' : url, opts);
        }
      };
    };
    await withReader({ init: breakFirstWorker }, async ({ page, console }) => {
      assert.equal(await openFixture(page, 'pages10.pdf'), true);
      assert.equal(await page.evaluate(() => window.__workers), 2);
      assert.ok(console.some((l) => l.includes('worker failed to load')), console.join('\n'));
    });
  });
});
