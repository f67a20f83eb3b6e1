#!/usr/bin/env node
// Page-turning figures in the real host (test build, under Xvfb with openbox, window 1100x800),
// with the keys pressed through the X server as a keyboard would:
//   - key press -> first animation frame: from the keydown reaching the page to the first
//     animation frame after the new page's layer is in the page host, with the target page
//     already in the render cache (median of 20 presses, slide and curl). The keydown's own
//     time stamp does not keep to the page clock in WebKitGTK (it reads later than the page
//     clock in the first listener: about 1 ms on a quiet machine, tens of ms on a busy one;
//     the offset is printed), so the press is timed by the first listener to hear it;
//   - frame times during those curls: the intervals between animation frames from the first
//     frame to the end of the turn, and how many exceed 16.7 ms (one 60 Hz frame; the page
//     clock has 1 ms steps, so a 60 Hz frame reads 16 or 17 ms), next to the page at rest;
//   - the arrow key held for 5 s in slide and in curl (X key repeat): pages turned against the
//     number that back-to-back 300 ms animations allow.
//
//   node bench/host-turning.mjs [--settled]   (VELLEAF_BUILD_DIR picks the build, default build/)
//
// --settled waits, before each press, until every neighbour the reader draws ahead (two each
// way) is drawn, so that no drawing for later is under way during the turns: what the curl's
// frames are without it tells what the drawing ahead costs them.
//
// The page script runs the sequence and asks for each key press (a "want-N" report); this
// script only presses keys. It reaches the page's own state by importing the page's module,
// which hands it the same instance the page runs.
import { mkdtempSync, rmSync } from 'node:fs';
import os, { tmpdir } from 'node:os';
import { join } from 'node:path';

import { findWindow, reportsOf, runInPage, sleep, startDesktop, tempUser, waitFor, xdotool } from '../tests/host/helpers.mjs';
import { makeFixtures } from '../tests/fixtures/make-fixtures.mjs';

const PRESSES = 20;
const SETTLED = process.argv.includes('--settled');
const HOLD_MS = 5000;
const TURN_MS = 300;
// Key repeat of the X server: first repeat after 500 ms, then one every 33 ms (about 30 a
// second), common desktop settings.
const REPEAT = { delay: 500, interval: 33 };

const PAGE_SCRIPT = `
  const reader = (name) => import(new URL('reader/' + name + '.js', location.href).href);
  const state = await reader('state');
  const { renderCache, showPage } = await reader('render');
  const { toggleTurnStyle } = await reader('turning');
  const { turnStyle } = await reader('store');
  const pageHost = document.getElementById('pageHost');
  // When an animation frame's callbacks run. Not the callback's own time stamp: WebKit gives
  // the time the rendering update was scheduled, which can precede an event handled since.
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  const until = async (cond) => { while (!cond()) await new Promise((r) => setTimeout(r, 10)); };
  let asked = 0;
  const want = (action) => report('want-' + ++asked, action);
  // Listening on the window in the capture phase hears a key before the page's own listener.
  const nextKey = (type) => new Promise((r) => addEventListener(type, r, { once: true, capture: true }));
  const layerAdded = () => new Promise((resolve) => {
    const obs = new MutationObserver((records) => {
      if (records.some((rec) => [...rec.addedNodes].some((n) => n.classList?.contains('page-layer')))) {
        obs.disconnect();
        resolve();
      }
    });
    obs.observe(pageHost, { childList: true });
  });
  const idle = () => until(() => !state.animating && state.pendingTurn === 0 && pageHost.querySelectorAll('canvas').length === 1);
  const useStyle = (style) => { if (turnStyle() !== style) toggleTurnStyle(); };

  await until(() => state.pdfDoc && pageHost.querySelector('canvas.page-layer.base'));

  /** One press with the next page cached: latency, and the frame intervals until the turn ends. */
  async function press() {
    await idle();
    await until(() => renderCache.has(state.currentPage + 1));
    if (${SETTLED}) {
      const ahead = [-2, -1, 1, 2].map((d) => state.currentPage + d).filter((n) => n >= 1 && n <= state.pdfDoc.numPages);
      await until(() => ahead.every((n) => renderCache.has(n)));
    }
    const key = nextKey('keydown');
    const added = layerAdded();
    want({ key: 'Right' });
    const event = await key;
    const down = performance.now();
    await added;
    const first = await frame();
    const frames = [first];
    while (state.animating) frames.push(await frame());
    return {
      latency: first - down,
      stampSkew: event.timeStamp - down,
      intervals: frames.slice(1).map((t, i) => t - frames[i]),
    };
  }

  /** The key held for ms: pages turned while it was down and once the last turn has ended. */
  async function hold(ms) {
    await showPage(1);
    await idle();
    let downs = 0;
    let firstDown = null;
    const count = (e) => { if (e.key === 'ArrowRight') { downs += 1; firstDown ??= e.timeStamp; } };
    addEventListener('keydown', count, true);
    const up = nextKey('keyup');
    want({ hold: 'Right', ms });
    const upAt = (await up).timeStamp;
    const atKeyUp = state.currentPage;
    await idle();
    removeEventListener('keydown', count, true);
    return { held: upAt - firstDown, keydowns: downs, atKeyUp: atKeyUp - 1, settled: state.currentPage - 1 };
  }

  // The frame rate of the page at rest, to read the curl's frame times against.
  const rest = [await frame()];
  for (let i = 0; i < 60; i++) rest.push(await frame());
  const results = { rest: rest.slice(1).map((t, i) => t - rest[i]) };
  for (const style of ['slide', 'curl']) {
    useStyle(style);
    await showPage(1);
    const runs = [];
    for (let i = 0; i < ${PRESSES}; i++) runs.push(await press());
    results[style] = { runs, hold: null };
  }
  for (const style of ['slide', 'curl']) {
    useStyle(style);
    results[style].hold = await hold(${HOLD_MS});
  }
  report('results', results);
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

const loadBefore = os.loadavg()[0].toFixed(2);
const work = mkdtempSync(join(tmpdir(), 'velleaf-bench-turning-'));
const desktop = await startDesktop({
  wm: true,
  xvfbArgs: ['-ardelay', String(REPEAT.delay), '-arinterval', String(REPEAT.interval)],
});
const user = tempUser();
let host;
try {
  const pdf = join(makeFixtures(join(work, 'fixtures')), 'pages120.pdf');
  ({ host } = await runInPage(PAGE_SCRIPT, {
    args: [pdf],
    env: { ...desktop.env, ...user.env },
    keep: true,
    until: 'want-1',
    timeout: 60000,
  }));
  const win = await findWindow(desktop.env);
  await xdotool(desktop.env, 'windowactivate', '--sync', win);

  for (let n = 1; ; n++) {
    const reports = await waitFor(() => {
      const r = reportsOf(host.lines);
      return (r[`want-${n}`] || r.results || r.error) && r;
    }, { timeout: 60000, what: `the page's request ${n}` });
    if (reports.error) throw new Error(reports.error);
    if (reports.results) break;
    const action = reports[`want-${n}`];
    if (action.key) {
      await xdotool(desktop.env, 'key', action.key);
    } else {
      await xdotool(desktop.env, 'keydown', action.hold);
      await sleep(action.ms);
      await xdotool(desktop.env, 'keyup', action.hold);
    }
  }

  const { results } = reportsOf(host.lines);
  console.log(`load average ${loadBefore} before, ${os.loadavg()[0].toFixed(2)} after (2 cores)`);
  console.log(`window 1100x800, target page cached, ${PRESSES} presses each; X key repeat ` +
    `${REPEAT.delay} ms delay, ${REPEAT.interval} ms interval (${(1000 / REPEAT.interval).toFixed(0)}/s)`);
  for (const style of ['slide', 'curl']) {
    const { runs } = results[style];
    const latencies = runs.map((r) => r.latency);
    console.log(`${style}: key press -> first animation frame with the new layer: median ${ms(median(latencies))} ` +
      `(min ${ms(Math.min(...latencies))}, max ${ms(Math.max(...latencies))})`);
  }
  const skews = [...results.slide.runs, ...results.curl.runs].map((r) => r.stampSkew);
  console.log(`(keydown timeStamp minus the page clock when the capture listener runs: median ` +
    `${ms(median(skews))}; the press is timed by the listener)`);
  const slowCount = (xs) => `${xs.filter((t) => t > 16.7).length} over 16.7 ms, ${xs.filter((t) => t >= 33.4).length} of 33.4 ms or more`;
  console.log(`page at rest: ${results.rest.length} frame intervals, median ${ms(median(results.rest))}, ` +
    `max ${ms(Math.max(...results.rest))}; ${slowCount(results.rest)}`);
  const intervals = results.curl.runs.flatMap((r) => r.intervals);
  console.log(`curl frames${SETTLED ? ' (nothing drawn ahead during the turns)' : ''}: ${intervals.length} ` +
    `intervals over ${PRESSES} curls, median ${ms(median(intervals))}, max ${ms(Math.max(...intervals))}; ` +
    `${slowCount(intervals)}; ${intervals.filter((t) => t > 50).length} over 50 ms; longest ` +
    `${[...intervals].sort((a, b) => b - a).slice(0, 5).map((t) => t.toFixed(0)).join(', ')} ms`);
  for (const style of ['slide', 'curl']) {
    const h = results[style].hold;
    const allowed = h.held / TURN_MS;
    console.log(`${style}: Right held ${(h.held / 1000).toFixed(2)} s (${h.keydowns} key events): ` +
      `${h.atKeyUp} pages turned by key-up, ${h.settled} once settled; back-to-back ${TURN_MS} ms ` +
      `animations allow ${allowed.toFixed(1)}`);
  }
} finally {
  await host?.stop();
  desktop.stop();
  user.remove();
  rmSync(work, { recursive: true, force: true });
}
