#!/usr/bin/env node
// Where the time of an opening goes, in the real host (test build, under Xvfb, window 1100x800):
// the host is launched with a PDF and the page reports, once its first page is painted, the
// times of its own performance marks ("velleaf:..."), of the navigation and of the module and
// worker fetches, all on one clock with the launch. Printed: the median time of each event from
// the launch, and the step from the event before it, for first openings (no reading data, no
// web view data) and reopenings (the book in the data file at page 3, web view data kept).
//
//   node bench/open-breakdown.mjs [-n runs] [file.pdf ...]     (default: 5 runs, a 120-page PDF)
//
// VELLEAF_BUILD_DIR picks the build (default build/). "Painted" is two animation frames after
// the page host first holds a page canvas.
import { mkdtempSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';

import { TESTHOST, launch, startDesktop, tempUser } from '../tests/host/helpers.mjs';
import { makeFixtures } from '../tests/fixtures/make-fixtures.mjs';

const args = process.argv.slice(2);
let runs = 5;
const pdfs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '-n') runs = Number(args[++i]);
  else pdfs.push(resolve(args[i]));
}

const work = mkdtempSync(join(tmpdir(), 'velleaf-bench-breakdown-'));
const script = join(work, 'report.js');
writeFileSync(script, `
  const report = (painted) => {
    const nav = performance.getEntriesByType('navigation')[0] || {};
    const out = {
      origin: performance.timeOrigin,
      painted,
      nav: { responseEnd: nav.responseEnd, domInteractive: nav.domInteractive,
             domContentLoaded: nav.domContentLoadedEventEnd },
      resources: performance.getEntriesByType('resource').map((r) => [r.name.replace(/^.*\\//, ''), r.startTime, r.responseEnd]),
      marks: performance.getEntriesByType('mark').filter((m) => m.name.startsWith('velleaf:')).map((m) => [m.name.slice(8), m.startTime]),
    };
    console.log('velleaf-bench breakdown ' + JSON.stringify(out));
  };
  const host = document.getElementById('pageHost');
  new MutationObserver((_, obs) => {
    if (!host.querySelector('canvas.page-layer')) return;
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const painted = performance.now();
      // Give the steps after the first page (outline, recents) a moment to be marked.
      setTimeout(() => report(painted), 1500);
    }));
  }).observe(host, { childList: true, subtree: true });
`);

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** One launch; the events of the opening in ms from the launch. */
async function openOnce(desktop, user, pdf) {
  const spawned = Date.now();
  const host = launch(TESTHOST, [pdf], { ...desktop.env, ...user.env, VELLEAF_TEST_SCRIPT: script });
  try {
    const line = await host.waitForLine(/velleaf-bench breakdown/, 120000);
    const r = JSON.parse(line.slice(line.indexOf('{')));
    const at = (t) => (Number.isFinite(t) && t > 0 ? r.origin + t - spawned : NaN);
    const events = { 'navigation start': r.origin - spawned, 'index.html loaded': at(r.nav.responseEnd) };
    for (const [name, , end] of r.resources) {
      if (/^(app\.js|pdf\.min\.mjs|pdf\.worker\.min\.mjs)$/.test(name)) events[`${name} fetched`] = at(end);
    }
    events['DOM interactive'] = at(r.nav.domInteractive);
    for (const [name, t] of r.marks) events[name] = at(t);
    events['first page painted'] = at(r.painted);
    return events;
  } finally {
    await host.stop();
  }
}

function printTable(title, samples) {
  const names = [];
  for (const s of samples) for (const k of Object.keys(s)) if (!names.includes(k)) names.push(k);
  const rows = names.map((k) => ({ k, t: median(samples.map((s) => s[k])) })).sort((a, b) => a.t - b.t);
  console.log(`\n${title} (median of ${samples.length}; ms from launch, and the step from the row above)`);
  let prev = 0;
  for (const { k, t } of rows) {
    console.log(`  ${k.padEnd(28)} ${t.toFixed(0).padStart(6)}  ${(t - prev >= 0 ? '+' : '') + (t - prev).toFixed(0)}`);
    prev = t;
  }
}

const desktop = await startDesktop({ wm: false, screen: '1600x1200x24' });
const user = tempUser();
try {
  if (pdfs.length === 0) pdfs.push(join(makeFixtures(join(work, 'fixtures')), 'pages120.pdf'));
  const dataDir = join(user.env.APPDATA, 'Ombrel');
  const webData = [join(user.env.XDG_DATA_HOME, 'velleaf'), join(user.env.XDG_CACHE_HOME, 'velleaf')];
  for (const pdf of pdfs) {
    const first = [];
    const again = [];
    // One uncounted warm-up, then first openings and reopenings in turn.
    await openOnce(desktop, user, pdf);
    for (let i = 0; i < runs; i++) {
      for (const d of [dataDir, ...webData]) rmSync(d, { recursive: true, force: true });
      first.push(await openOnce(desktop, user, pdf));
      const id = `${basename(pdf)}|${statSync(pdf).size}`;
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(join(dataDir, 'data.json'), JSON.stringify({
        progress: { [id]: { page: 3, zoom: 1, ts: 1 } },
        recents: [{ path: pdf, name: basename(pdf), ts: 1 }],
        settings: {},
        migrated: true,
      }));
      again.push(await openOnce(desktop, user, pdf));
    }
    console.log(`\n== ${basename(pdf)} (${(statSync(pdf).size / 1024).toFixed(0)} KiB)`);
    printTable('first opening', first);
    printTable('reopening at page 3', again);
  }
} finally {
  desktop.stop();
  user.remove();
  rmSync(work, { recursive: true, force: true });
}
