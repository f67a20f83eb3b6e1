// The reader as a desktop program, driven as a person would: the window's title naming the
// book, Ctrl+W and Ctrl+Q closing without losing the last change, files that are not opened
// said aloud with their names and why, a PDF saved without its extension, and the open book
// read again when another program rewrites it.

import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { PdfWriter } from '../fixtures/pdf-writer.mjs';
import {
  TESTHOST,
  VELLEAF,
  activateWindow,
  dataFile,
  findWindow,
  launch,
  readJson,
  reportsOf,
  runInPage,
  startDesktop,
  tempUser,
  waitFor,
  waitForJson,
  xdotool,
} from './helpers.mjs';

/** A PDF of `pages` pages (each says its number and `mark`), with `title` in its Info when given. */
function bookPdf(pages, { title, mark = '' } = {}) {
  const pdf = new PdfWriter({ version: '1.4' });
  const catalog = pdf.reserve();
  const tree = pdf.reserve();
  const font = pdf.add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = [];
  for (let i = 1; i <= pages; i++) {
    const content = pdf.stream(`BT /F1 36 Tf 60 400 Td (Page ${i} ${mark}) Tj ET`);
    kids.push(pdf.add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 400 560] /Contents ${content} 0 R ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> >>`));
  }
  pdf.set(tree, `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${pages} >>`);
  pdf.set(catalog, `<< /Type /Catalog /Pages ${tree} 0 R >>`);
  return pdf.toBuffer(catalog, title ? pdf.add(`<< /Title (${title}) >>`) : undefined);
}

/**
 * Page script of the test build: reports the view (indicator, document id, whether the page
 * in place is settled) whenever it changes, and every message the toast line shows.
 */
const WATCH = `
  const pageHost = document.getElementById('pageHost');
  const indicator = document.getElementById('pageIndicator');
  const toast = document.getElementById('toast');
  const title = document.getElementById('docTitle');
  let last = '';
  const look = () => {
    const layers = pageHost.querySelectorAll('canvas');
    const view = {
      indicator: indicator.textContent,
      title: title.textContent,
      settled: layers.length === 1 && layers[0].className === 'page-layer base',
      // A flash would show as the page host left without its page once one was shown.
      empty: shownOnce && layers.length === 0,
    };
    shownOnce = shownOnce || layers.length > 0;
    if (view.empty) report('flashed', true);
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  let shownOnce = false;
  const obs = new MutationObserver(look);
  obs.observe(pageHost, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  obs.observe(indicator, { childList: true, characterData: true, subtree: true });
  obs.observe(title, { childList: true, characterData: true, subtree: true });
  let toasts = 0;
  new MutationObserver(() => {
    if (!toast.classList.contains('fade-out') && toast.textContent) report('toast-' + toasts++, toast.textContent);
  }).observe(toast, { childList: true, characterData: true, subtree: true, attributes: true });
  report('watching', true);
`;

const toastsOf = (host) => Object.entries(reportsOf(host.lines))
  .filter(([key]) => key.startsWith('toast-'))
  .map(([, text]) => text);

describe('the reader on the desktop', () => {
  let desktop;
  let user;
  const env = () => ({ ...desktop.env, ...user.env });
  const press = (...keys) => xdotool(desktop.env, 'key', ...keys);
  const idOf = (file) => `${file.slice(file.lastIndexOf('/') + 1)}|${statSync(file).size}`;

  /** Starts the test build on `args` with the page watched; resolves with the launch. */
  async function start(args) {
    const { host } = await runInPage(WATCH, { args, env: env(), keep: true, until: 'watching' });
    return host;
  }
  const view = (host) => reportsOf(host.lines).view;
  const settledAt = (host, indicator, timeout = 30000) =>
    waitFor(() => view(host)?.settled && view(host).indicator === indicator && view(host),
      { timeout, what: `the view at ${indicator}` });
  const toastSaying = (host, text, timeout = 30000) =>
    waitFor(() => toastsOf(host).includes(text), { timeout, what: `the message "${text}" (seen: ${toastsOf(host).join(' | ')})` });

  before(async () => {
    desktop = await startDesktop({ wm: true });
    user = tempUser();
  });
  after(() => {
    desktop?.stop();
    user?.remove();
  });

  test('the title names the book by its own title, else its file name', async () => {
    const titled = join(user.dir, 'titled.pdf');
    const plain = join(user.dir, '无题 notes.pdf');
    writeFileSync(titled, bookPdf(2, { title: 'A Study in Scarlet' }));
    writeFileSync(plain, bookPdf(2));
    const host = await start([titled]);
    try {
      const win = await findWindow(desktop.env);
      await waitFor(async () => (await xdotool(desktop.env, 'getwindowname', win)) === 'A Study in Scarlet — Velleaf',
        { what: 'the title of titled.pdf' });
      const other = launch(VELLEAF, [plain], env());
      assert.equal(await other.exited, 0);
      await waitFor(async () => (await xdotool(desktop.env, 'getwindowname', win)) === '无题 notes.pdf — Velleaf',
        { what: 'the file name as the title' });
    } finally {
      await host.stop();
    }
  });

  for (const [keys, what] of [['ctrl+w', 'closes the window'], ['ctrl+q', 'quits']]) {
    test(`${keys} ${what} and keeps the change made just before`, async () => {
      const book = join(user.dir, `${keys.replace('+', '-')}.pdf`);
      writeFileSync(book, bookPdf(5));
      const host = await start([book]);
      try {
        await settledAt(host, '1 / 5');
        await activateWindow(desktop.env, await findWindow(desktop.env));
        await press('Right');
        await settledAt(host, '2 / 5');
        // Within the store's 400 ms write delay: only the closing's flush can save this.
        await press(keys);
        assert.equal(await host.exited, 0);
        assert.equal(readJson(dataFile(user)).progress[idOf(book)].page, 2);
      } finally {
        await host.stop();
      }
    });
  }

  test('files that do not open are named with the reason, long enough to read', async () => {
    const files = {
      'empty.pdf': Buffer.alloc(0),
      'letter.pdf': Buffer.from('Dear reader,\nthis is text.\n'),
      'cut.pdf': bookPdf(3).subarray(0, 60),
      'notes.txt': Buffer.from('plain notes\n'),
    };
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(user.dir, name), bytes);
    const host = await start([join(user.dir, 'notes.txt')]);
    try {
      // Named at the launch that started the reader, it is said once the page is up.
      await toastSaying(host, '无法打开 notes.txt：只支持 PDF 文件（不是 PDF 文件）');
      const cases = [
        ['empty.pdf', '无法打开 empty.pdf：文件已损坏或不是有效的 PDF（文件是空的）'],
        ['letter.pdf', '无法打开 letter.pdf：文件已损坏或不是有效的 PDF（不是 PDF 文件）'],
        ['cut.pdf', '无法打开 cut.pdf：文件已损坏或不是有效的 PDF（文件已损坏）'],
        ['gone.pdf', '无法打开 gone.pdf：文件不存在或无法读取（文件不存在）'],
        ['gone.txt', '无法打开 gone.txt：文件不存在或无法读取（文件不存在）'],
        ['notes.txt', '无法打开 notes.txt：只支持 PDF 文件（不是 PDF 文件）'],
      ];
      for (const [name, message] of cases) {
        const before = toastsOf(host).length;
        const later = launch(VELLEAF, [join(user.dir, name)], env());
        assert.equal(await later.exited, 0);
        await waitFor(() => toastsOf(host).length > before, { what: `a message for ${name}` });
        assert.equal(toastsOf(host).at(-1), message);
      }
    } finally {
      await host.stop();
    }
  });

  test('a file without read permission is named as such', { skip: process.getuid?.() === 0 && 'root reads every file' }, async () => {
    const locked = join(user.dir, 'locked.pdf');
    writeFileSync(locked, bookPdf(1));
    chmodSync(locked, 0o000);
    const host = await start([locked]);
    try {
      await toastSaying(host, '无法打开 locked.pdf：文件不存在或无法读取（没有读取权限）');
    } finally {
      await host.stop();
    }
  });

  test('a PDF saved without its extension opens when launched and when handed over', async () => {
    const first = join(user.dir, 'download');
    const second = join(user.dir, 'attachment.bin');
    writeFileSync(first, bookPdf(3));
    writeFileSync(second, bookPdf(4));
    const host = await start([first]);
    try {
      await settledAt(host, '1 / 3');
      assert.equal(view(host).title, 'download');
      const later = launch(VELLEAF, [second], env());
      assert.equal(await later.exited, 0);
      await settledAt(host, '1 / 4');
      assert.equal(view(host).title, 'attachment.bin');
      const data = await waitForJson(dataFile(user), (d) => d.recents?.[0]?.path === second);
      assert.deepEqual(data.recents.slice(0, 2).map((e) => e.path), [second, first]);
    } finally {
      await host.stop();
    }
  });

  test("the desktop's wish for no animation (GTK's gtk-enable-animations off) stills the reader", async () => {
    const still = tempUser();
    const gtk = join(still.env.XDG_CONFIG_HOME, 'gtk-4.0');
    mkdirSync(gtk, { recursive: true });
    writeFileSync(join(gtk, 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
    try {
      const { results } = await runInPage(`
        const motion = await import(new URL('./reader/motion.js', location.href).href);
        report('media', matchMedia('(prefers-reduced-motion: reduce)').matches);
        report('reduced', motion.motionReduced());
        report('ownSwitch', motion.motionOff());
        const ui = await import(new URL('./reader/ui.js', location.href).href);
        report('turnMs', ui.turnDurationMs());
      `, { env: { ...desktop.env, ...still.env } });
      // As with the reader's own switch: turns take no time, nothing slides or fades.
      assert.deepEqual([results.media, results.reduced, results.ownSwitch, results.turnMs], [true, true, false, 0]);
    } finally {
      still.remove();
    }
  });

  test('a rewritten book is read again at the same page and zoom, its record carried over', async () => {
    const book = join(user.dir, 'thesis.pdf');
    writeFileSync(book, bookPdf(6, { mark: 'draft 1' }));
    const host = await start([book]);
    try {
      await settledAt(host, '1 / 6');
      await activateWindow(desktop.env, await findWindow(desktop.env));
      await press('Right', 'Right', 'b');
      await settledAt(host, '3 / 6');
      const firstId = idOf(book);
      await waitForJson(dataFile(user), (d) => d.progress?.[firstId]?.bookmarks?.length === 1);

      // Rewritten in place, as a LaTeX run does: first caught half written, then whole.
      const full = bookPdf(8, { mark: 'draft 2, longer' });
      writeFileSync(book, full.subarray(0, 50));
      await host.waitForLine(/reload failed/, 30000);
      assert.equal(view(host).indicator, '3 / 6', 'a half-written file leaves the shown document');
      writeFileSync(book, full);
      await settledAt(host, '3 / 8');
      let data = await waitForJson(dataFile(user), (d) => d.progress?.[idOf(book)]?.bookmarks?.length === 1);
      assert.equal(data.progress[firstId], undefined, 'the record moved, not copied');
      assert.equal(data.progress[idOf(book)].page, 3);

      // Written beside it and renamed over it, as many editors save.
      const next = join(user.dir, '.thesis.pdf.part');
      writeFileSync(next, bookPdf(9, { mark: 'draft 3, longer still' }));
      renameSync(next, book);
      await settledAt(host, '3 / 9');
      data = await waitForJson(dataFile(user), (d) => d.progress?.[idOf(book)]?.page === 3);
      assert.equal(data.progress[idOf(book)].bookmarks.length, 1);
      assert.equal(reportsOf(host.lines).flashed, undefined, 'the page was never left empty');

      rmSync(book);
      await toastSaying(host, 'thesis.pdf 已被删除或移走，仍可继续阅读已打开的内容');
      assert.equal(view(host).indicator, '3 / 9');
    } finally {
      await host.stop();
    }
  });
});

