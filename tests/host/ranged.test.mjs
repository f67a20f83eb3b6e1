// Big books in the real host: the page reads a local PDF in the byte ranges PDF.js asks for,
// through the local-file scheme (WebKit's fetch with a Range header across the two schemes),
// and checks the size limit against the announced length before reading. The PDFs are
// sparse: their middle is a stream of zero bytes no page uses. That only ranges are read is checked in the
// page tests, where the server counts the bytes; WebKit keeps no resource timing for them.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { writeSparsePdf } from '../fixtures/big.mjs';
import { dataFile, runInPage, startDesktop, tempUser } from './helpers.mjs';

let desktop;
let user;
before(async () => {
  desktop = await startDesktop({ wm: false });
  user = tempUser();
});
after(() => {
  desktop.stop();
  user.remove();
});

/** Waits until a page is on screen or a toast is shown, then reports what the page holds. */
const OUTCOME = `
  const toast = document.getElementById('toast');
  const until = async (cond) => { while (!cond()) await new Promise((r) => setTimeout(r, 50)); };
  await until(() => document.querySelector('#pageHost canvas.page-layer.base') ||
    (toast.textContent && !toast.classList.contains('fade-out')));
  report('outcome', {
    indicator: document.getElementById('pageIndicator').textContent,
    title: document.getElementById('docTitle').textContent,
    toast: toast.classList.contains('fade-out') ? '' : toast.textContent,
    docId: (await import(new URL('reader/state.js', location.href).href)).docId,
  });
`;

describe('a big local PDF', () => {
  const MiB = 1024 * 1024;

  test('190 MiB opens at its first page, known by its whole announced size', async () => {
    const pdf = writeSparsePdf(join(user.dir, 'big.pdf'), 190 * MiB);
    const { results } = await runInPage(OUTCOME, {
      args: [pdf], env: { ...desktop.env, ...user.env }, timeout: 90000,
    });
    assert.equal(results.outcome.indicator, '1 / 3');
    assert.equal(results.outcome.title, 'big.pdf');
    assert.equal(results.outcome.docId, `big.pdf|${190 * MiB}`);
  });

  test('190 MiB reopens at its last page, where the reader left it', async () => {
    const pdf = writeSparsePdf(join(user.dir, 'left.pdf'), 190 * MiB);
    mkdirSync(dirname(dataFile(user)), { recursive: true });
    writeFileSync(dataFile(user), JSON.stringify({ migrated: true, progress: { [`left.pdf|${190 * MiB}`]: { page: 3, zoom: 1 } } }));
    try {
      const { results } = await runInPage(OUTCOME, {
        args: [pdf], env: { ...desktop.env, ...user.env }, timeout: 90000,
      });
      assert.equal(results.outcome.indicator, '3 / 3');
    } finally {
      writeFileSync(dataFile(user), '{}');
    }
  });

  test('201 MiB is refused from its announced length, with its size in the message', async () => {
    const pdf = writeSparsePdf(join(user.dir, 'over.pdf'), 201 * MiB);
    const { results } = await runInPage(OUTCOME, {
      args: [pdf], env: { ...desktop.env, ...user.env }, timeout: 90000,
    });
    assert.equal(results.outcome.toast, '无法打开 over.pdf：文件超过 200MB 上限（当前 201MB）');
    assert.equal(results.outcome.title, '');
  });
});
