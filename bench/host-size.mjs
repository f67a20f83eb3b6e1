#!/usr/bin/env node
// Host figures: executable size, packed page-file size, and launch -> start screen painted.
//
//   node bench/host-size.mjs            (VELLEAF_BUILD_DIR picks the build, default build/)
//
// "Painted" is the moment the test build's page script sees the load event followed by two
// animation frames, i.e. the start screen has been laid out and handed to the compositor;
// the time runs from spawning the process to that console line arriving on its stdout.
// The page is whatever web/ held when the build packed it.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { BUILD_DIR, TESTHOST, VELLEAF, launch, startDesktop, tempUser } from '../tests/host/helpers.mjs';

const RUNS = 5;
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function sizes() {
  const file = statSync(VELLEAF).size;
  const stripped = join(mkdtempSync(join(tmpdir(), 'velleaf-bench-')), 'velleaf');
  execFileSync('strip', ['-o', stripped, VELLEAF]);
  const index = readFileSync(join(BUILD_DIR, 'host', 'pages_index.cpp'), 'utf8');
  const rows = [...index.matchAll(/\{"[^"]+", \d+u, (\d+)u, (\d+)u\}/g)];
  const packed = rows.reduce((sum, m) => sum + Number(m[1]), 0);
  const original = rows.reduce((sum, m) => sum + Number(m[2]), 0);
  console.log(`executable velleaf:        ${kib(file)} (${kib(statSync(stripped).size)} stripped)`);
  console.log(`packed page files:         ${rows.length} files, ${kib(packed)} (from ${kib(original)})`);
}

async function startToPaint() {
  const desktop = await startDesktop({ wm: false });
  const script = join(mkdtempSync(join(tmpdir(), 'velleaf-bench-')), 'painted.js');
  writeFileSync(script, `
    const mark = () => requestAnimationFrame(() => requestAnimationFrame(() => console.log('velleaf-bench painted')));
    if (document.readyState === 'complete') mark(); else addEventListener('load', mark);
  `);
  // One user for all runs, and a first run not counted: a fresh HOME would time the font
  // cache being built, which happens once per user, not at every start.
  const user = tempUser();
  const times = [];
  try {
    for (let i = 0; i <= RUNS; i++) {
      const started = performance.now();
      const host = launch(TESTHOST, [], { ...desktop.env, ...user.env, VELLEAF_TEST_SCRIPT: script });
      await host.waitForLine(/velleaf-bench painted/, 30000);
      if (i > 0) times.push(performance.now() - started);
      await host.stop();
    }
  } finally {
    desktop.stop();
    user.remove();
  }
  console.log(`launch -> start screen painted: median ${median(times).toFixed(0)} ms of ${RUNS} ` +
    `(${times.map((t) => t.toFixed(0)).join(', ')})`);
}

sizes();
await startToPaint();
