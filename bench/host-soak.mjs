#!/usr/bin/env node
// Memory over a long read in the real host (test build, under Xvfb with openbox, window
// 1100x800): a long book turned page by page with the arrow keys pressed through the X server,
// forward to its end and back again, at the reader's own pace (each press waits until the
// previous turn has ended). After 10 turns and after 1,000 (or --turns N), once the turn has
// ended and the neighbours drawn ahead are drawn, it reads the proportional set size of the
// whole process tree (host, web process, network process), prints both, the growth, and each
// process's share, so that a leak shows where it is; and, as it goes, every 100 turns, so that
// a run cut short still shows the curve. Prints figures; asserts nothing.
//
//   node bench/host-soak.mjs [--turns N] [book.pdf]   (default /work/books/book300.pdf, else
//                                                      the 120-page fixture; VELLEAF_BUILD_DIR
//                                                      picks the build)
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os, { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

import { findWindow, reportsOf, runInPage, sleep, startDesktop, tempUser, waitFor, xdotool } from '../tests/host/helpers.mjs';
import { makeFixtures } from '../tests/fixtures/make-fixtures.mjs';
import { treeProcesses } from './tree-memory.mjs';

const args = process.argv.slice(2);
const at = args.indexOf('--turns');
const TURNS = at >= 0 ? Number(args.splice(at, 2)[1]) : 1000;
const EARLY = 10;
const SAMPLES = 5;
const EVERY = 100;

// The page asks for each press ("want-N" with the key) once the previous turn is over, and
// asks for the memory to be read ("mark" in the request) at the two points measured.
const PAGE_SCRIPT = `
  const reader = (name) => import(new URL('reader/' + name + '.js', location.href).href);
  const state = await reader('state');
  const { renderCache } = await reader('render');
  const pageHost = document.getElementById('pageHost');
  const until = async (cond) => { while (!cond()) await new Promise((r) => setTimeout(r, 20)); };
  const idle = () => until(() => !state.animating && state.pendingTurn === 0 &&
    pageHost.querySelectorAll('canvas').length === 1);
  await until(() => state.pdfDoc && pageHost.querySelector('canvas.page-layer.base'));
  const last = state.pdfDoc.numPages;
  const settled = async () => {
    await idle();
    const ahead = [-2, -1, 1, 2].map((d) => state.currentPage + d).filter((n) => n >= 1 && n <= last);
    await until(() => ahead.every((n) => renderCache.has(n)));
  };
  let key = 'Right';
  for (let n = 1; n <= ${TURNS} + 1; n++) {
    await idle();
    if (state.currentPage === last) key = 'Left';
    if (state.currentPage === 1) key = 'Right';
    const mark = n === ${EARLY} + 1 || (n - 1) % ${EVERY} === 0 || n === ${TURNS} + 1;
    if (mark) await settled();
    if (n === ${TURNS} + 1) {
      report('want-' + n, { mark: true, page: state.currentPage });
      break;
    }
    const from = state.currentPage;
    report('want-' + n, { key, mark, page: from });
    await until(() => state.currentPage !== from);
  }
  report('finished', { pages: last });
`;

const kib = (k) => `${(k / 1024).toFixed(1)} MiB`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The tree's memory read SAMPLES times a quarter-second apart: the median total and per process. */
async function sample(rootPid) {
  const runs = [];
  for (let i = 0; i < SAMPLES; i++) {
    if (i) await sleep(250);
    runs.push(treeProcesses(rootPid));
  }
  const total = median(runs.map((r) => r.reduce((sum, p) => sum + p.pss, 0)));
  const byName = new Map();
  for (const p of runs.at(-1)) byName.set(p.name, (byName.get(p.name) ?? 0) + p.pss);
  return { total, byName };
}

const loadBefore = os.loadavg()[0].toFixed(2);
const work = mkdtempSync(join(tmpdir(), 'velleaf-bench-soak-'));
const desktop = await startDesktop({ wm: true });
const user = tempUser();
let host;
try {
  const given = args[0] ? resolve(args[0]) : '/work/books/book300.pdf';
  const pdf = existsSync(given) ? given : join(makeFixtures(join(work, 'fixtures')), 'pages120.pdf');
  ({ host } = await runInPage(PAGE_SCRIPT, {
    args: [pdf],
    env: { ...desktop.env, ...user.env },
    keep: true,
    until: 'want-1',
    timeout: 120000,
  }));
  const win = await findWindow(desktop.env);
  await xdotool(desktop.env, 'windowactivate', '--sync', win);

  const started = performance.now();
  const marks = [];
  for (let n = 1; ; n++) {
    const reports = await waitFor(() => {
      const r = reportsOf(host.lines);
      return (r[`want-${n}`] || r.error) && r;
    }, { timeout: 120000, every: 20, what: `the page's request ${n}` });
    if (reports.error) throw new Error(reports.error);
    const want = reports[`want-${n}`];
    if (want.mark) {
      const m = { turns: n - 1, page: want.page, ...(await sample(host.child.pid)) };
      marks.push(m);
      console.log(`after ${String(m.turns).padStart(5)} turns (page ${m.page}): ${kib(m.total)} ` +
        `(${((performance.now() - started) / 1000).toFixed(0)} s)`);
    }
    if (!want.key) break;
    await xdotool(desktop.env, 'key', want.key);
  }
  const seconds = (performance.now() - started) / 1000;
  const { pages } = await waitFor(() => reportsOf(host.lines).finished, { what: 'the page to finish' });

  const early = marks.find((m) => m.turns === EARLY);
  const late = marks.at(-1);
  console.log(`load average ${loadBefore} before, ${os.loadavg()[0].toFixed(2)} after (2 cores)`);
  console.log(`${basename(pdf)} (${pages} pages), window 1100x800, ${TURNS} turns by arrow keys in ` +
    `${seconds.toFixed(0)} s (${(1000 * seconds / TURNS).toFixed(0)} ms a turn), forward and back`);
  console.log(`PSS of the process tree, median of ${SAMPLES} readings once the turn is over and its neighbours drawn:`);
  for (const m of [early, late]) console.log(`  after ${String(m.turns).padStart(5)} turns (page ${m.page}): ${kib(m.total)}`);
  console.log(`  growth: ${kib(late.total - early.total)} (${((100 * (late.total - early.total)) / early.total).toFixed(1)} %)`);
  console.log('by process (last reading):  after ' + `${early.turns}`.padEnd(12) + `after ${late.turns}`);
  const names = [...new Set([...early.byName.keys(), ...late.byName.keys()])];
  for (const name of names) {
    const a = early.byName.get(name) ?? 0;
    const b = late.byName.get(name) ?? 0;
    console.log(`  ${name.padEnd(24)} ${kib(a).padEnd(16)} ${kib(b).padEnd(12)} ${b - a >= 0 ? '+' : ''}${kib(b - a)}`);
  }
} finally {
  await host?.stop();
  desktop.stop();
  user.remove();
  rmSync(work, { recursive: true, force: true });
}
