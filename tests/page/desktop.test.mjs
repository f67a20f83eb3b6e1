// The page's side of a desktop program: the window title it asks for, the
// document properties panel, and what it says of files a launch named but the
// host did not open.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PdfWriter } from '../fixtures/pdf-writer.mjs';
import { clickButton, inReader, readerSession, toastText, waitUntil } from './helpers.mjs';

const { withReader } = readerSession();

/** A two-page A4 PDF whose Info dictionary holds `info` (PDF text strings, unescaped). */
function pdfWithInfo(info) {
  const pdf = new PdfWriter({ version: '1.6' });
  const catalog = pdf.reserve();
  const tree = pdf.reserve();
  const kids = [1, 2].map(() => pdf.add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 595 842] >>`));
  pdf.set(tree, `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count 2 >>`);
  pdf.set(catalog, `<< /Type /Catalog /Pages ${tree} 0 R >>`);
  const infoNum = pdf.add(`<< ${Object.entries(info).map(([k, v]) => `/${k} (${v})`).join(' ')} >>`);
  return [...pdf.toBuffer(catalog, infoNum)];
}

const openBytes = (page, bytes, name) => inReader(page, (reader, { bytes, name }) =>
  reader.opening.openData(new Uint8Array(bytes), name, bytes.length), { bytes, name });

const titlesAsked = (page) => page.evaluate(() => window.__fakeHost.calls.filter((c) => c.op === 'setTitle').map((c) => c.title));

describe('the window title', () => {
  test("names the book by its own title, else by its file name, trimmed of blank space", async () => {
    await withReader({ host: {} }, async ({ page }) => {
      assert.equal(await openBytes(page, pdfWithInfo({ Title: '  Walden  ' }), 'walden.pdf'), true);
      await waitUntil(page, () => window.__fakeHost.calls.some((c) => c.op === 'setTitle'));
      assert.equal(await openBytes(page, pdfWithInfo({ Title: ' ', Author: 'X' }), '无题.pdf'), true);
      await waitUntil(page, () => window.__fakeHost.calls.filter((c) => c.op === 'setTitle').length === 2);
      assert.deepEqual(await titlesAsked(page), ['Walden', '无题.pdf']);
    });
  });

  test('in a browser the tab says it', async () => {
    await withReader({}, async ({ page }) => {
      await openBytes(page, pdfWithInfo({ Title: 'Walden' }), 'walden.pdf');
      await waitUntil(page, () => document.title === 'Walden — Velleaf');
    });
  });
});

describe('document properties', () => {
  const INFO = {
    Title: 'Walden', Author: 'H. D. Thoreau', Subject: 'Life in the Woods', Producer: 'Writer 3.1',
    CreationDate: 'D:18540809120000Z', ModDate: 'D:20260102030405Z',
  };

  test('list what the PDF says of itself and what the file is', async () => {
    await withReader({}, async ({ page }) => {
      const bytes = pdfWithInfo(INFO);
      await openBytes(page, bytes, 'walden.pdf');
      const rows = await inReader(page, async (reader) => Object.fromEntries(await reader.properties.propertyRows()));
      const local = await page.evaluate(() => {
        const pad = (n) => String(n).padStart(2, '0');
        const d = new Date(Date.UTC(2026, 0, 2, 3, 4, 5));
        return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
      });
      assert.deepEqual(rows, {
        标题: 'Walden', 作者: 'H. D. Thoreau', 主题: 'Life in the Woods', 制作程序: 'Writer 3.1',
        页数: '2', 页面大小: '210 × 297 毫米（A4）', 'PDF 版本': '1.6', 文件大小: `${bytes.length} 字节`,
        路径: '—', 创建时间: rows.创建时间, 修改时间: local, 加密保护: '否',
      });
      assert.match(rows.创建时间, /^1854-08-0[89] \d\d:\d\d$/);
    });
  });

  test('I and the top-bar entry open the panel; Escape and I close it; nothing without a document', async () => {
    await withReader({}, async ({ page }) => {
      const shown = () => page.evaluate(() => {
        const box = document.getElementById('propertiesBox');
        return !!box && !box.classList.contains('closed');
      });
      await page.keyboard.press('i');
      assert.equal(await shown(), false);
      assert.equal(await page.$eval('#btnProperties', (b) => b.disabled), true);

      await openBytes(page, pdfWithInfo(INFO), 'walden.pdf');
      await page.keyboard.press('i');
      await waitUntil(page, () => !document.getElementById('propertiesBox')?.classList.contains('closed'));
      assert.match(await page.$eval('#propertiesBox dl', (d) => d.textContent), /作者H\. D\. Thoreau/);
      await page.keyboard.press('Escape');
      assert.equal(await shown(), false);
      await clickButton(page, 'btnProperties');
      await waitUntil(page, () => !document.getElementById('propertiesBox').classList.contains('closed'));
      await page.keyboard.press('i');
      assert.equal(await shown(), false);
    });
  });
});

describe('printing', () => {
  const toastSays = (page, message) =>
    waitUntil(page, (_, m) => document.getElementById('toast').textContent === m, message);
  const printsAsked = (page) => page.evaluate(() => window.__fakeHost.calls.filter((c) => c.op === 'print').map((c) => c.page));

  test('Ctrl+P and the top-bar entry ask the host to print, naming the current page; nothing without a document', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      await page.keyboard.press('Control+p');
      assert.equal(await page.$eval('#btnPrint', (b) => b.disabled), true);
      await openBytes(page, pdfWithInfo({}), 'walden.pdf');
      await page.keyboard.press('Control+p');
      await inReader(page, (reader) => reader.history.jumpTo(2));
      await waitUntil(page, () => document.getElementById('pageIndicator').textContent === '2 / 2');
      await clickButton(page, 'btnPrint');
      await waitUntil(page, () => window.__fakeHost.calls.filter((c) => c.op === 'print').length === 2);
      assert.deepEqual(await printsAsked(page), [1, 2]);
    });
  });

  const OUTCOMES = [
    [{ outcome: 'printed', pages: 3 }, '已送去打印（共 3 页）'],
    [{ outcome: 'not-allowed' }, '无法打印：此文档的权限不允许打印'],
    [{ outcome: 'locked' }, '无法打印：此文档设有打开密码'],
    [{ outcome: 'no-printer' }, '无法打印：没有可用的打印机'],
    [{ outcome: 'no-pages' }, '未打印：所选页码不在文档范围内'],
    [{ outcome: 'failed', detail: 'the print job failed: disk full' }, '打印失败，请检查打印机后重试'],
  ];
  test('each outcome the host reports is said in the toast; a cancelled dialog says nothing', async () => {
    await withReader({ host: {} }, async ({ page }) => {
      await openBytes(page, pdfWithInfo({}), 'walden.pdf');
      for (const [reply, message] of OUTCOMES) {
        await page.evaluate((value) => window.__fakeHost.setReply('print', { value }), reply);
        await page.keyboard.press('Control+p');
        await toastSays(page, message);
      }
      await page.evaluate(() => window.__fakeHost.setReply('print', { value: { outcome: 'cancelled' } }));
      await inReader(page, (reader) => reader.ui.showToast('marker'));
      await page.keyboard.press('Control+p');
      await waitUntil(page, (_, n) => window.__fakeHost.calls.filter((c) => c.op === 'print').length === n, OUTCOMES.length + 1);
      assert.equal(await page.$eval('#toast', (t) => t.textContent), 'marker');
    });
  });

  test('in a browser printing is refused, not done from the page', async () => {
    await withReader({}, async ({ page }) => {
      await openBytes(page, pdfWithInfo({}), 'walden.pdf');
      await page.keyboard.press('Control+p');
      await toastSays(page, '打印只能在 Velleaf 桌面程序中进行');
    });
  });
});

describe('files a launch named that are not opened', () => {
  const CASES = [
    ['one', [{ path: '/home/a/notes.txt', reason: 'not-a-pdf' }], '无法打开 notes.txt：只支持 PDF 文件（不是 PDF 文件）'],
    ['a missing one and a folder', [{ path: '/x/gone', reason: 'missing' }, { path: '/x/books', reason: 'not-a-file' }],
      '无法打开 gone：文件不存在或无法读取（文件不存在）；无法打开 books：文件不存在或无法读取（不是普通文件）'],
    ['five', Array.from({ length: 5 }, (_, i) => ({ path: `/d/${i}.txt`, reason: 'denied' })),
      '无法打开 0.txt：文件不存在或无法读取（没有读取权限）；无法打开 1.txt：文件不存在或无法读取（没有读取权限）；' +
      '无法打开 2.txt：文件不存在或无法读取（没有读取权限）；另有 2 个文件未打开'],
  ];
  for (const [name, refusals, message] of CASES) {
    test(`${name}: named with the reason`, async () => {
      await withReader({ host: {} }, async ({ page }) => {
        await page.evaluate((r) => window.__fakeHost.emit('launch-refused', r), refusals);
        assert.equal(await toastText(page), message);
      });
    });
  }

  test('stay long enough to read: at least 5 s, longer for a longer text', async () => {
    await withReader({}, async ({ page }) => {
      const [short, long] = await inReader(page, (reader) => [reader.ui.readingMs('无法打开 a.pdf：文件是空的'), reader.ui.readingMs('无法打开 ' + 'x'.repeat(80))]);
      assert.equal(short, 5000);
      assert.ok(long > short, String(long));
    });
  });

  test('those of the first launch are said once the page is up', async () => {
    const refusals = [{ path: '/home/a/notes.txt', reason: 'not-a-pdf' }];
    await withReader({ host: { replies: { take_launch_refusals: { value: refusals } } } }, async ({ page }) => {
      await waitUntil(page, () => document.getElementById('toast').textContent.includes('notes.txt'));
      assert.equal(await toastText(page), '无法打开 notes.txt：只支持 PDF 文件（不是 PDF 文件）');
    });
  });
});
