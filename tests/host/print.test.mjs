// Printing, driven as a person would: Ctrl+P pressed on the reader's window. The test build
// takes the print dialog's answer from a settings file (the printer "Print to File", an
// output file, which pages), rewritten before each print, so one reader prints several times;
// what GTK's file backend writes is then read back: its pages are exactly those asked for,
// each at its own size.

import assert from 'node:assert/strict';
import { execFile as execFileCb, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { activateWindow, launch, reportsOf, TESTHOST, waitFor, watchedBook, xdotool } from './helpers.mjs';

const execFile = promisify(execFileCb);

/** Reports the view (indicator, title) and every message the toast line shows, in order. */
const WATCH = `
  const indicator = document.getElementById('pageIndicator');
  const title = document.getElementById('docTitle');
  const pageHost = document.getElementById('pageHost');
  const toast = document.getElementById('toast');
  let last = '';
  const look = () => {
    const layers = pageHost.querySelectorAll('canvas');
    const view = {
      indicator: indicator.textContent,
      title: title.textContent,
      settled: layers.length === 1 && layers[0].className === 'page-layer base',
    };
    const text = JSON.stringify(view);
    if (text !== last) report('view', view);
    last = text;
  };
  const obs = new MutationObserver(look);
  obs.observe(pageHost, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  obs.observe(indicator, { childList: true, characterData: true, subtree: true });
  obs.observe(title, { childList: true, characterData: true, subtree: true });
  const toasts = [];
  new MutationObserver(() => {
    toasts.push(toast.textContent);
    report('toasts', toasts);
    // Setting the text replaces its node, so a message said twice is seen twice.
  }).observe(toast, { childList: true });
`;

/** The pages of a PDF as pdfinfo and pdftotext read them: each one's label and size. */
async function pagesOf(file) {
  const { stdout: info } = await execFile('pdfinfo', ['-f', '1', '-l', '9999', file]);
  const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)]
    .map(([, w, h]) => `${Math.round(w)}x${Math.round(h)}`);
  const count = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
  const { stdout: text } = await execFile('pdftotext', [file, '-']);
  const labels = [...text.matchAll(/Page (\d+)/g)].map(([, n]) => Number(n));
  return { count, sizes, labels };
}

describe('printing the open book', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'velleaf-print-'));
  const settingsFile = join(scratch, 'print-settings.ini');
  const session = watchedBook('pages10.pdf', WATCH, {
    ready: (v) => v.settled && v.indicator === '1 / 10',
    // Only the file backend: no print server is asked, and "Print to File" is there.
    env: { GTK_PRINT_BACKENDS: 'file', VELLEAF_TEST_PRINT_SETTINGS: settingsFile },
  });
  after(() => rmSync(scratch, { recursive: true, force: true }));
  const toasts = () => reportsOf(session.host.lines).toasts ?? [];
  const book = () => join(session.fixtures, 'pages10.pdf');
  let prints = 0;

  /**
   * Answers the next print dialog with `pages` ("all", "current" or "ranges" with the
   * 0-based `ranges`), presses Ctrl+P and waits for the toast that ends the print; resolves
   * with that toast and the output file.
   */
  async function print(pages, ranges) {
    prints += 1;
    const output = join(scratch, `printed-${prints}.pdf`);
    const lines = ['[Print Settings]', 'printer=Print to File', `output-uri=file://${output}`,
      'output-file-format=pdf', `print-pages=${pages}`];
    if (ranges) lines.push(`page-ranges=${ranges}`);
    writeFileSync(settingsFile, `${lines.join('\n')}\n`);
    const seen = toasts().length;
    await session.press('ctrl+p');
    const said = await waitFor(() => toasts().slice(seen).find((t) => /打印/.test(t)),
      { timeout: 30000, what: `the toast after print ${prints}` });
    return { said, output };
  }

  test('a range prints exactly its pages, each at its own size', async () => {
    // Pages 5 to 7: upright letter, landscape A4, A5.
    const { said, output } = await print('ranges', '4-6');
    assert.equal(said, '已送去打印（共 3 页）');
    assert.deepEqual(await pagesOf(output), {
      count: 3, labels: [5, 6, 7], sizes: ['612x792', '842x595', '420x595'],
    });
  });

  test('several ranges print in the book order, each page once', async () => {
    const { said, output } = await print('ranges', '8,1-2,2');
    assert.equal(said, '已送去打印（共 3 页）');
    assert.deepEqual((await pagesOf(output)).labels, [2, 3, 9]);
  });

  test('the current page is the one the reader shows', async () => {
    await session.press('End');
    await session.viewWhere((v) => v.settled && v.indicator === '10 / 10', 'the last page');
    const { said, output } = await print('current');
    assert.equal(said, '已送去打印（共 1 页）');
    assert.deepEqual(await pagesOf(output), { count: 1, labels: [10], sizes: ['600x800'] });
  });

  test('all pages send the book itself', async () => {
    const { said, output } = await print('all');
    assert.equal(said, '已送去打印（共 10 页）');
    assert.ok(readFileSync(output).equals(readFileSync(book())), 'the printout is the book, byte for byte');
  });

  test('a range wholly beyond the book prints nothing and says so', async () => {
    const { said, output } = await print('ranges', '11-13');
    assert.equal(said, '未打印：所选页码不在文档范围内');
    assert.equal(existsSync(output), false);
  });

  test('without an answer ready, Ctrl+P shows the print dialog, which Escape cancels without a word', async () => {
    rmSync(settingsFile, { force: true });
    const seen = toasts().length;
    await session.press('ctrl+p');
    const dialog = await waitFor(() => xdotool(session.desktop.env, 'search', '--name', '^打印（共 10 页）$').catch(() => ''),
      { timeout: 30000, what: 'the print dialog' });
    await activateWindow(session.desktop.env, dialog.split('\n')[0]);
    await session.press('Escape');
    await waitFor(async () => !(await xdotool(session.desktop.env, 'search', '--name', '^打印（共 10 页）$').catch(() => '')),
      { timeout: 30000, what: 'the print dialog to close' });
    await activateWindow(session.desktop.env, session.win);
    // The reader answers keys again, and the cancelled print said nothing.
    await session.press('Home');
    await session.viewWhere((v) => v.settled && v.indicator === '1 / 10', 'the first page');
    assert.deepEqual(toasts().slice(seen).filter((t) => /打印/.test(t)), []);
  });

  test('a book whose permissions forbid printing is not printed', async () => {
    // The same pages, encrypted with no password to open and printing not allowed.
    const locked = join(session.fixtures, 'no-print.pdf');
    execFileSync('qpdf', ['--encrypt', '', 'owner-secret', '256', '--print=none', '--', book(), locked]);
    // Handed to the running reader as a second launch is.
    const second = launch(TESTHOST, [locked], session.env(), { pty: false });
    assert.equal(await second.exited, 0);
    await session.viewWhere((v) => v.settled && v.title.includes('no-print'), 'the protected book shown');
    const { said, output } = await print('all');
    assert.equal(said, '无法打印：此文档的权限不允许打印');
    assert.equal(existsSync(output), false);
  });
});
