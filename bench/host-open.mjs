#!/usr/bin/env node
// Opening figures in the real host (test build, under Xvfb):
//   - launch with a PDF -> first page painted, median of 5 (after one uncounted warm-up run);
//   - a 200 MiB PDF: time from launch to its first page, and the peak memory of the host and
//     its WebKit processes while it opens (proportional set size, and resident set size, which
//     counts the libraries they share once per process).
//
//   node bench/host-open.mjs            (VELLEAF_BUILD_DIR picks the build, default build/)
//
// "Painted" is two animation frames after the page host first holds a page canvas.
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { TESTHOST, launch, startDesktop, tempUser } from '../tests/host/helpers.mjs';
import { makeFixtures, writePaddedPdf } from '../tests/fixtures/make-fixtures.mjs';
import { mib, peakMemory } from './tree-memory.mjs';

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const work = mkdtempSync(join(tmpdir(), 'velleaf-bench-open-'));

const script = join(work, 'first-page.js');
writeFileSync(script, `
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    console.log('velleaf-bench first-page ' + document.getElementById('pageIndicator').textContent)));
  const host = document.getElementById('pageHost');
  new MutationObserver((_, obs) => {
    if (host.querySelector('canvas.page-layer')) { obs.disconnect(); painted(); }
  }).observe(host, { childList: true, subtree: true });
`);

async function openOnce(desktop, user, pdf, { sampleMemory = false } = {}) {
  const started = performance.now();
  const host = launch(TESTHOST, [pdf], { ...desktop.env, ...user.env, VELLEAF_TEST_SCRIPT: script });
  const memory = sampleMemory ? peakMemory(host.child.pid, 50) : null;
  try {
    const line = await host.waitForLine(/velleaf-bench first-page/, 120000);
    return { ms: performance.now() - started, line, peak: memory?.peak };
  } finally {
    memory?.stop();
    await host.stop();
  }
}

const desktop = await startDesktop({ wm: false });
const user = tempUser();
try {
  const fixtures = makeFixtures(join(work, 'fixtures'));
  const small = join(fixtures, 'pages10.pdf');
  const times = [];
  for (let i = 0; i <= RUNS; i++) {
    const { ms } = await openOnce(desktop, user, small);
    if (i > 0) times.push(ms);
  }
  console.log(`launch with a PDF -> first page painted: median ${median(times).toFixed(0)} ms of ${RUNS} ` +
    `(${times.map((t) => t.toFixed(0)).join(', ')})`);

  const big = join(work, 'big.pdf');
  writePaddedPdf(big, 200 * 1024 * 1024);
  const idle = await openOnce(desktop, user, small, { sampleMemory: true });
  const res = await openOnce(desktop, user, big, { sampleMemory: true });
  console.log(`200 MiB PDF: launch -> first page ${res.ms.toFixed(0)} ms; peak memory of the host and its ` +
    `WebKit processes ${mib(res.peak.pss)} proportional, ${mib(res.peak.rss)} resident ` +
    `(a ${(statSync(small).size / 1024).toFixed(0)} KiB PDF: ${mib(idle.peak.pss)} proportional, ${mib(idle.peak.rss)} resident)`);
} finally {
  desktop.stop();
  user.remove();
  rmSync(work, { recursive: true, force: true });
}
