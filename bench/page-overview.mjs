#!/usr/bin/env node
// Page overview figures on a 1,000-page book (pages1000.pdf) in headless Chromium at
// 1100 x 800, at device pixel ratios 1 and 2:
//  - G to the first screen of pictures all drawn, with the cells laid out and the
//    pictures' pixel memory;
//  - scrolling through the whole book a screen every 50 ms, then waiting for the last
//    screen: drawings started, finished and cancelled, the most cells and picture memory
//    seen at any step, and the JavaScript heap before and after;
//  - a jump while pictures are still drawing (End, the last screen painted, then Enter)
//    against the same jump with the overview never opened: Enter to the page shown.
// Prints figures; asserts nothing.
//
//   node bench/page-overview.mjs
import { inReader, launchBrowser, openFixture, openReader, startServer, waitUntil } from '../tests/page/helpers.mjs';

const BOOK = 'pages1000.pdf';
const MiB = (b) => `${(b / 1024 / 1024).toFixed(1)} MiB`;

const settled = (page) => waitUntil(page, (reader) => {
  const s = reader.overview.overviewState();
  return s.open && s.drawing === null && s.cells.length > 0 && s.cells.every((p) => s.drawn.includes(p)) && s;
}, undefined, 120000);

async function firstScreen(page) {
  const t0 = Date.now();
  await inReader(page, (reader) => reader.overview.openOverview());
  const s = await settled(page);
  return { ms: Date.now() - t0, cells: s.cells.length, bytes: s.thumbBytes };
}

async function scrollThrough(page) {
  const heap = () => page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  const heapBefore = await heap();
  const t0 = Date.now();
  const peak = await inReader(page, (reader) => new Promise((resolve) => {
    const grid = document.getElementById('overviewGrid');
    let cells = 0;
    let bytes = 0;
    const step = setInterval(() => {
      const s = reader.overview.overviewState();
      cells = Math.max(cells, s.cells.length);
      bytes = Math.max(bytes, s.thumbBytes);
      if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight) {
        clearInterval(step);
        resolve({ cells, bytes });
      }
      grid.scrollTop += grid.clientHeight;
    }, 50);
  }));
  const s = await settled(page);
  return { ms: Date.now() - t0, ...peak, end: s, heapBefore, heapAfter: await heap() };
}

/** Enter (as the overview's key) or a plain jump to the last page, to the page shown. */
async function jumpToEnd(page, { viaOverview }) {
  return inReader(page, async (reader, viaOverview) => {
    const shown = () => reader.dom.pageHost.querySelector('.page-layer.base')?.getAttribute('aria-label') === '第 1000 页';
    const key = (k) => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    let inFlight = null;
    if (viaOverview) {
      await reader.overview.openOverview();
      key('End');
      // The last screen painted, as a person sees it before pressing Enter; its pictures still drawing.
      for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
      inFlight = reader.overview.overviewState().drawing;
    }
    const t0 = performance.now();
    if (viaOverview) key('Enter');
    else reader.history.jumpTo(1000);
    while (!shown()) await new Promise((r) => setTimeout(r, 2));
    return { ms: performance.now() - t0, inFlight };
  }, viaOverview);
}

async function main() {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for (const deviceScaleFactor of [1, 2]) {
      console.log(`\ndevice pixel ratio ${deviceScaleFactor}`);
      let r = await openReader(browser, server, { deviceScaleFactor });
      await openFixture(r.page, BOOK);
      const first = await firstScreen(r.page);
      console.log(`  G to the first screen drawn: ${first.ms} ms, ${first.cells} cells, ${MiB(first.bytes)} of pictures`);
      const all = await scrollThrough(r.page);
      console.log(`  scrolling through 1,000 pages: ${all.ms} ms to the last screen drawn`);
      console.log(`    drawings started ${all.end.started}, finished ${all.end.finished}, cancelled ${all.end.cancelled}`);
      console.log(`    at most ${all.cells} cells; pictures at most ${MiB(all.bytes)}, ${MiB(all.end.thumbBytes)} at the end`);
      console.log(`    JS heap ${MiB(all.heapBefore)} before, ${MiB(all.heapAfter)} after`);
      await r.context.close();

      for (const viaOverview of [false, true]) {
        r = await openReader(browser, server, { deviceScaleFactor });
        await openFixture(r.page, BOOK);
        await new Promise((resolve) => setTimeout(resolve, 500));
        const jump = await jumpToEnd(r.page, { viaOverview });
        const how = viaOverview ? `from the overview, page ${jump.inFlight} drawing` : 'plain jump, no overview';
        console.log(`  to page 1000, ${how}: ${Math.round(jump.ms)} ms`);
        await r.context.close();
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main();
