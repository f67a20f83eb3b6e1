// Big files that are not quite PDFs, launched in the real host: each ends in a refusal or
// its first page, not in minutes of searching. How long that takes and the memory it costs
// are printed by bench/host-malformed.mjs, not asserted here.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { MALFORMED } from '../fixtures/malformed.mjs';
import { runInPage, startDesktop, tempUser } from './helpers.mjs';

const SIZE = 199 * 1024 * 1024;

// Reports the outcome of the launch opening: the toast's words, or the indicator once a page is in.
const OUTCOME = `
  const toast = document.getElementById('toast');
  const indicator = document.getElementById('pageIndicator');
  await new Promise((resolve) => {
    const look = () => {
      if (toast.textContent.startsWith('无法打开')) resolve(report('outcome', toast.textContent));
      else if (document.querySelector('#pageHost canvas.page-layer') && indicator.textContent) resolve(report('outcome', indicator.textContent));
      else setTimeout(look, 100);
    };
    look();
  });
`;

describe('big malformed files in the host', () => {
  let desktop;
  let dir;
  before(async () => {
    desktop = await startDesktop({ wm: false });
    dir = mkdtempSync(join(tmpdir(), 'velleaf-malformed-'));
  });
  after(() => {
    desktop?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const CASES = [
    ['199 MB of zeros is refused as no PDF', 'zeros', '无法打开 zeros.pdf：文件已损坏或不是有效的 PDF（不是 PDF 文件）'],
    ['a PDF header followed by zeros is refused: it has no trailer', 'header-zeros', '无法打开 header-zeros.pdf：文件已损坏或不是有效的 PDF（文件已损坏）'],
    ['a small PDF followed by zeros shows its page', 'pdf-then-zeros', '1 / 1'],
    ['a trailer pointing into junk is refused, not rebuilt from every byte', 'junk-trailer', '无法打开 junk-trailer.pdf：文件已损坏或不是有效的 PDF（文件已损坏）'],
  ];
  for (const [name, kind, outcome] of CASES) {
    test(name, async () => {
      const user = tempUser();
      const file = join(dir, `${kind}.pdf`);
      MALFORMED[kind](file, SIZE);
      try {
        const { results } = await runInPage(OUTCOME, { args: [file], env: { ...desktop.env, ...user.env }, timeout: 120000 });
        assert.equal(results.outcome, outcome);
      } finally {
        rmSync(file, { force: true });
        user.remove();
      }
    });
  }
});
