#!/usr/bin/env node
// How closely the host's native first view matches the page's own, in the real host: for each
// PDF and page, the test host opens the book for the first time (at that page, stored in the
// reading data) with the page held back a few seconds, so that the window shows velleaf-render's
// picture; a screenshot of it, and one of the page's own view once it has taken over and settled,
// are compared over the paper's box: the normalised cross-correlation of their grey levels
// (1 = the same picture up to brightness and contrast) as drawn, after a 3 x 3 box blur, and
// the best raw figure over shifts of a pixel either way (a misplacement would show there), with
// the paper's edges in both. Prints figures; asserts nothing.
//
//   node bench/host-first-view-ncc.mjs [--keep DIR] file.pdf[:page,page...]...
import { copyFileSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

import {
  TESTHOST, dataFile, findWindow, grayPixels, launch, readJson, screenshot, startDesktop, tempUser, waitFor,
} from '../tests/host/helpers.mjs';
import { blur, crop, ncc, paperBox, shift } from '../tests/host/picture-compare.mjs';

const args = process.argv.slice(2);
let keep = null;
if (args[0] === '--keep') {
  keep = resolve(args[1]);
  args.splice(0, 2);
}
if (!args.length) {
  console.error('usage: node bench/host-first-view-ncc.mjs [--keep DIR] file.pdf[:page,page...]...');
  process.exit(2);
}
const HOLD_MS = 6000;
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

async function measure(desktop, file, page, dir) {
  const user = tempUser();
  try {
    const name = basename(file);
    const book = join(user.dir, name);
    copyFileSync(file, book);
    if (page > 1) {
      const id = `${name}|${statSync(book).size}`;
      mkdirSync(join(user.env.APPDATA, 'Ombrel'), { recursive: true });
      writeFileSync(dataFile(user), JSON.stringify({ progress: { [id]: { page } } }));
    }
    const hold = join(user.dir, 'hold.js');
    writeFileSync(hold, `const until = Date.now() + ${HOLD_MS}; while (Date.now() < until) {}`);
    const env = { ...desktop.env, ...user.env, VELLEAF_TEST_SCRIPT: hold, VELLEAF_TEST_RENDER_LIMIT_MS: '20000' };
    if (process.env.NCC_RENDERER) env.VELLEAF_TEST_RENDERER = process.env.NCC_RENDERER;
    const host = launch(TESTHOST, [book], env, { pty: false });
    try {
      const win = await findWindow(desktop.env);
      let native = null;
      let nativeBox = null;
      await waitFor(async () => {
        native = await grayPixels(await screenshot(desktop.env, join(dir, 'native.png'), win));
        nativeBox = paperBox(native);
        return nativeBox;
      }, { timeout: HOLD_MS - 500, every: 50, what: 'the native picture' }).catch(() => null);
      if (!nativeBox) return { error: 'no native picture before the page' };
      // The page lists the book among the recent ones once it has opened it.
      const listed = (d) => d?.recents?.some((r) => r.path === book);
      await waitFor(() => listed(readJson(dataFile(user))), { timeout: 60000, what: 'the page to open the book' });
      // Settled: the page indicator has faded (2.5 s, then its fade) and two shots agree.
      let prev = null;
      let own = null;
      await waitFor(async () => {
        const shot = await grayPixels(await screenshot(desktop.env, join(dir, 'page.png'), win));
        const now = crop(shot, nativeBox);
        const settled = prev && same(prev, now);
        prev = now;
        own = shot;
        return settled;
      }, { timeout: 30000, every: 700, what: 'the page to settle' });
      await new Promise((r) => setTimeout(r, 3500));
      own = await grayPixels(await screenshot(desktop.env, join(dir, 'page.png'), win));
      const ownBox = paperBox(own);
      const a = crop(native, nativeBox);
      const b = crop(own, nativeBox);
      const { w, h } = nativeBox;
      let best = { r: -1, at: [0, 0] };
      for (const dy of [-1, 0, 1]) {
        for (const dx of [-1, 0, 1]) {
          const r = ncc(shift(a, w, h, dx, dy), b);
          if (r > best.r) best = { r, at: [dx, dy] };
        }
      }
      return { nativeBox, ownBox, raw: ncc(a, b), blurred: ncc(blur(a, w, h), blur(b, w, h)), best };
    } finally {
      await host.stop();
    }
  } finally {
    user.remove();
  }
}

const boxText = (b) => (b ? `${b.x},${b.y} ${b.w}x${b.h}` : '-');
const desktop = await startDesktop({ wm: true });
const work = keep ?? join(tmpdir(), `velleaf-ncc-${process.pid}`);
try {
  console.log('real host (WebKitGTK), default window; native = velleaf-render, page = PDF.js');
  console.log('file                          page   native box           page box             NCC     blurred  best shift');
  for (const arg of args) {
    const [file, list] = arg.split(/:(?=[\d,]+$)/);
    for (const page of (list ?? '1').split(',').map(Number)) {
      const dir = join(work, `${basename(file)}-${page}`);
      mkdirSync(dir, { recursive: true });
      const m = await measure(desktop, resolve(file), page, dir);
      const head = `${basename(file).padEnd(30)}${String(page).padStart(4)}   `;
      if (m.error) {
        console.log(`${head}${m.error}`);
        continue;
      }
      console.log(`${head}${boxText(m.nativeBox).padEnd(21)}${boxText(m.ownBox).padEnd(21)}${m.raw.toFixed(4)}  ` +
        `${m.blurred.toFixed(4)}   ${m.best.r.toFixed(4)} at ${m.best.at.join(',')}`);
    }
  }
} finally {
  desktop.stop();
  if (!keep) rmSync(work, { recursive: true, force: true });
}
