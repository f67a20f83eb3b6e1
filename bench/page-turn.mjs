#!/usr/bin/env node
// Page-turn figures in headless Chromium at 1100 x 800, device pixel ratio 1:
//  - key press to the first animation frame of the turn, with the target
//    already in the render cache (median), for the slide and the curl;
//  - frame intervals during curls (how many exceed 16.7 ms);
//  - an arrow key held for 5 s (30 repeats a second): pages turned against
//    the number the animation's length allows.
// Prints figures; asserts nothing. Headless frames are not a display's
// frames: read the curl figures as the page's own cost, not as vsync.
//
//   node bench/page-turn.mjs
import { inReader, launchBrowser, openFixture, openReader, startServer, waitUntil } from '../tests/page/helpers.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const idle = (page) => waitUntil(page, (reader) => !reader.state.animating && reader.state.pendingTurn === 0
  && !reader.dom.pageHost.querySelector('.curl-layer, .turn-active') && reader.render.renderCache.has(reader.state.currentPage + 1));

/** Presses ArrowRight and resolves with the time to the first animation frame that shows the turn. */
const pressToFrame = (page) => page.evaluate(() => new Promise((resolve) => {
  const host = document.getElementById('pageHost');
  const t0 = performance.now();
  const seen = new MutationObserver(() => {
    seen.disconnect();
    requestAnimationFrame(() => resolve(performance.now() - t0));
  });
  seen.observe(host, { childList: true });
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
}));

/** Records the intervals between animation frames while a curl is on screen. */
const curlFrames = (page) => page.evaluate(() => new Promise((resolve) => {
  const gaps = [];
  let last = null;
  const tick = (now) => {
    const curling = !!document.querySelector('.curl-layer');
    if (curling && last !== null) gaps.push(now - last);
    last = curling ? now : null;
    if (curling || gaps.length === 0) requestAnimationFrame(tick);
    else resolve(gaps);
  };
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
  requestAnimationFrame(tick);
}));

/** Holds ArrowRight for `ms` (a repeat every 33 ms) and resolves with the pages turned once all has settled. */
const holdKey = (page, ms) => page.evaluate(async (ms) => {
  const state = await import('./reader/state.js');
  const from = state.currentPage;
  const repeat = setInterval(() => document.body.dispatchEvent(
    new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true, repeat: true })), 33);
  await new Promise((r) => setTimeout(r, ms));
  clearInterval(repeat);
  return { from, during: state.currentPage - from };
}, ms);

const server = await startServer();
const browser = await launchBrowser();
try {
  for (const style of ['slide', 'curl']) {
    const storage = { 'ombrel:store': JSON.stringify({ settings: { turnStyle: style }, migrated: true }) };
    const { page, context } = await openReader(browser, server, { storage });
    await openFixture(page, 'pages120.pdf');
    const duration = await inReader(page, (reader) => reader.ui.turnDurationMs());

    await idle(page);
    const latencies = [];
    for (let i = 0; i < 15; i++) {
      latencies.push(await pressToFrame(page));
      await idle(page);
    }
    console.log(`${style}: key press to first animation frame, target cached: median ${median(latencies).toFixed(1)} ms (min ${Math.min(...latencies).toFixed(1)}, max ${Math.max(...latencies).toFixed(1)})`);

    if (style === 'curl') {
      const gaps = [];
      for (let i = 0; i < 10; i++) {
        gaps.push(...(await curlFrames(page)));
        await idle(page);
      }
      const over = (ms) => gaps.filter((g) => g > ms).length;
      console.log(`curl: ${gaps.length} frame intervals over 10 curls, median ${median(gaps).toFixed(1)} ms; `
        + `${over(16.7)} over 16.7 ms, ${over(20)} over 20 ms, ${over(33.4)} over 33.4 ms (max ${Math.max(...gaps).toFixed(1)} ms)`);
    }

    await inReader(page, (reader) => reader.render.showPage(1));
    await idle(page);
    const held = await holdKey(page, 5000);
    const allowed = Math.floor(5000 / (style === 'slide' ? duration + 20 : duration));
    console.log(`${style}: ArrowRight held 5 s: ${held.during} pages turned; the ${duration} ms animation allows about ${allowed}`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
