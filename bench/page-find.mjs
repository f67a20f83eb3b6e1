#!/usr/bin/env node
// Search figures on a 300-page book (book300.pdf: "needle" on 30 pages) in headless
// Chromium at 1100 x 800:
//  - typing the query to the first hit selected (the count "1 / n" shown) and to the full
//    count (the total at 30: every page's text extracted), with nothing else going on;
//  - turning meanwhile: 20 turns, one asked for every 400 ms, while the text is extracted,
//    against the same 20 turns with no search: key press to first frame of each turn and
//    the animation frames' intervals over those 8 s, and the search's own two times;
//  - a second query on the same book (its text already extracted).
// Prints figures; asserts nothing. Headless frames are not a display's frames.
//
//   node bench/page-find.mjs
import { inReader, launchBrowser, openFixture, openReader, startServer, waitUntil } from '../tests/page/helpers.mjs';

const TURNS = 20;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${Math.round(ms)} ms`;

/**
 * In the page: optionally types `query` into the open search box, and optionally asks for
 * `turns` turns 400 ms apart. Resolves once the count's total reaches `total` (or at once
 * without a query) and the turns are done, with the search's times and the turning figures.
 */
const run = (page, { query = null, total = 0, turns = 0 }) => page.evaluate(({ query, total, turns }) => new Promise((resolve) => {
  const count = document.getElementById('findCount');
  const host = document.getElementById('pageHost');
  const gaps = [];
  const latencies = [];
  const result = { first: null, full: null };
  let last = null;
  let turning = turns > 0;
  let searching = query !== null;
  const t0 = performance.now();
  const finish = () => {
    if (!turning && !searching) resolve({ ...result, gaps, latencies });
  };
  const frame = (now) => {
    if (last !== null && turning) gaps.push(now - last);
    last = now;
    if (turning) requestAnimationFrame(frame);
  };
  if (turning) requestAnimationFrame(frame);
  let asked = 0;
  const turner = turning && setInterval(() => {
    if (asked === turns) {
      clearInterval(turner);
      // The last turn's frame comes within a second.
      setTimeout(() => { turning = false; finish(); }, 1000);
      return;
    }
    asked += 1;
    const pressed = performance.now();
    const seen = new MutationObserver(() => {
      seen.disconnect();
      requestAnimationFrame(() => latencies.push(performance.now() - pressed));
    });
    seen.observe(host, { childList: true });
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
  }, 400);
  if (searching) {
    new MutationObserver((_, obs) => {
      const text = count.textContent;
      if (result.first === null && /^\d+ \/ \d+$/.test(text)) result.first = performance.now() - t0;
      if (text.endsWith(`/ ${total}`)) {
        obs.disconnect();
        result.full = performance.now() - t0;
        searching = false;
        finish();
      }
    }).observe(count, { childList: true, characterData: true, subtree: true });
    const input = document.getElementById('findInput');
    input.value = query;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }
}), { query, total, turns });

function turningLine(label, r) {
  const over = (ms) => r.gaps.filter((g) => g > ms).length;
  return `${label}: ${r.latencies.length} turns, key press to first frame median ${fmt(median(r.latencies))}`
    + ` (max ${fmt(Math.max(...r.latencies))}); ${r.gaps.length} frame intervals, median ${median(r.gaps).toFixed(1)} ms,`
    + ` ${over(33.4)} over 33.4 ms (max ${Math.max(...r.gaps).toFixed(1)} ms)`;
}

/** A reader on the book with its first page's layers in place and the search box open. */
async function freshBook(browser, server) {
  const r = await openReader(browser, server, {});
  await openFixture(r.page, 'book300.pdf');
  await waitUntil(r.page, () => document.querySelector('#pageHost .page-overlay[data-ready="true"]'));
  await inReader(r.page, (reader) => reader.find.openFind());
  await r.page.evaluate(() => document.getElementById('findInput').blur());
  return r;
}

const server = await startServer();
const browser = await launchBrowser();
try {
  let r = await freshBook(browser, server);
  const quiet = await run(r.page, { query: 'needle', total: 30 });
  console.log(`search alone ("needle", 30 hits in 300 pages): first hit ${fmt(quiet.first)}, full count ${fmt(quiet.full)}`
    + ' (the find controller starts 250 ms after the last keystroke)');
  const again = await run(r.page, { query: 'chapter 7,', total: 10 });
  console.log(`second search of the same book ("chapter 7,", 10 hits): first hit ${fmt(again.first)}, full count ${fmt(again.full)}`);
  await r.context.close();

  r = await freshBook(browser, server);
  console.log(turningLine('turning, no search', await run(r.page, { turns: TURNS })));
  await r.context.close();

  r = await freshBook(browser, server);
  const busy = await run(r.page, { query: 'needle', total: 30, turns: TURNS });
  console.log(turningLine('turning during the first search', busy));
  console.log(`  that search: first hit ${fmt(busy.first)}, full count ${fmt(busy.full)}`);
  await r.context.close();
} finally {
  await browser.close();
  await server.close();
}
