#!/usr/bin/env node
// Highlight figures on book300.pdf (300 pages of running text) in headless Chromium at
// 1100 x 800, with 3,000 highlights (ten a page, a line each, every third with a note)
// against none:
//  - the reading data's size, and the store's parse and write (JSON) of it;
//  - opening the book to its first page shown with its layers built and highlights drawn
//    (median of five openings each way);
//  - turning to a page with its ten highlights, to its layers and highlights in place;
//  - the panel (H): the time to its first rows shown (the frame after it opens, with rows in
//    its list's view) and to every row built, and the longest the page's script was busy in
//    one go meanwhile (what a key pressed then would wait for).
// Prints figures; asserts nothing.
//
//   node bench/page-highlights.mjs [count]
import { inReader, launchBrowser, openReader, startServer, waitUntil } from '../tests/page/helpers.mjs';

const BOOK = 'book300.pdf';
const COUNT = Number(process.argv[2] ?? 3000);
const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The reading data for the book with `count` highlights made from its own lines. */
async function storeText(browser, server, count) {
  const { page, context } = await openReader(browser, server, {});
  const text = await inReader(page, async (reader, { url, name, count }) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    await reader.opening.openData(bytes, name, bytes.byteLength);
    const doc = reader.state.pdfDoc;
    const perPage = Math.ceil(count / doc.numPages);
    const highlights = [];
    for (let p = 1; p <= doc.numPages && highlights.length < count; p++) {
      const { items } = await (await doc.getPage(p)).getTextContent();
      let at = 0;
      const lines = [];
      for (const item of items) {
        if (item.str.length > 20) lines.push({ start: at, text: item.str });
        at += item.str.length + (item.hasEOL ? 1 : 0);
      }
      for (let k = 0; k < perPage && k < lines.length && highlights.length < count; k++) {
        const line = lines[(k * 3) % lines.length];
        highlights.push({
          id: `b${p}-${k}`, page: p, start: line.start, end: line.start + line.text.length, text: line.text,
          color: reader.highlights.HIGHLIGHT_COLORS[k % 4], note: k % 3 === 0 ? '这一句值得再读一遍，记下来以后引用。' : '', ts: Date.now(),
        });
      }
    }
    reader.state.docState().highlights = highlights;
    return JSON.stringify(reader.store.store.data);
  }, { url: `fixtures/${BOOK}`, name: BOOK, count });
  await context.close();
  return text;
}

/** Opens the book with `stored` as the reading data; ms to the first page with layers and highlights. */
async function openTimed(browser, server, stored, expectMarks) {
  const { page, context } = await openReader(browser, server, { storage: { 'ombrel:store': stored } });
  const ms = await inReader(page, async (reader, { url, name }) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const t0 = performance.now();
    await reader.opening.openData(bytes, name, bytes.byteLength);
    return t0;
  }, { url: `fixtures/${BOOK}`, name: BOOK });
  const end = await waitUntil(page, (reader, expectMarks) => {
    const overlay = document.querySelector('#pageHost .page-overlay[data-ready="true"]');
    return overlay && (!expectMarks || overlay.querySelector('.hl-piece')) && performance.now();
  }, expectMarks, 60000);
  return { ms: end - ms, page, context };
}

async function main() {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const withMarks = await storeText(browser, server, COUNT);
    const without = await storeText(browser, server, 0);
    console.log(`${BOOK}, ${COUNT} highlights: reading data ${(withMarks.length / 1024).toFixed(0)} KiB ` +
      `(without them ${(without.length / 1024).toFixed(1)} KiB)`);

    for (const [label, stored, marks] of [['no highlights', without, false], [`${COUNT} highlights`, withMarks, true]]) {
      const times = [];
      let last = null;
      for (let i = 0; i < RUNS; i++) {
        const run = await openTimed(browser, server, stored, marks);
        times.push(run.ms);
        if (last) await last.context.close();
        last = run;
      }
      console.log(`open to first page with layers, ${label}: median ${median(times).toFixed(0)} ms ` +
        `(${times.map((t) => t.toFixed(0)).join(', ')})`);
      if (marks) {
        const { page } = last;
        const figures = await inReader(page, async (reader) => {
          /**
           * Opens the panel and times it: to the first frame drawn with rows in the list's
           * view, to every one of `total` rows built, and the longest gap between timer ticks
           * (a task of the page's that held up input) until then.
           */
          const panelTimes = async (reader, total) => {
            const list = document.getElementById('highlightList');
            const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
            let longestMs = 0;
            let tick = performance.now();
            const ticker = setInterval(() => {
              const now = performance.now();
              longestMs = Math.max(longestMs, now - tick);
              tick = now;
            }, 1);
            const t0 = performance.now();
            tick = t0;
            reader.highlights.openHighlightPanel();
            const box = list.getBoundingClientRect();
            for (;;) {
              await frame();
              const shown = [...list.querySelectorAll('.hl-row .hl-go')].some((go) => {
                const r = go.getBoundingClientRect();
                return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
              });
              if (shown) break;
            }
            const firstMs = performance.now() - t0;
            const filled = () => list.querySelectorAll('.hl-row .hl-go').length;
            while (filled() < total) await frame();
            const allMs = performance.now() - t0;
            clearInterval(ticker);
            longestMs = Math.max(longestMs, performance.now() - tick);
            return { firstMs, allMs, longestMs, rows: filled() };
          };
          const text = localStorage.getItem('ombrel:store');
          let t = performance.now();
          JSON.parse(text);
          const parseMs = performance.now() - t;
          t = performance.now();
          JSON.stringify(reader.store.store.data);
          const writeMs = performance.now() - t;
          const overlay = document.querySelector('#pageHost .page-overlay');
          t = performance.now();
          reader.highlights.drawHighlights(overlay);
          const drawMs = performance.now() - t;
          const panel = await panelTimes(reader, reader.highlights.highlights().length);
          reader.highlights.closeHighlightPanel();
          return { parseMs, writeMs, drawMs, ...panel, marks: overlay.querySelectorAll('.hl-mark').length };
        });
        console.log(`store parse ${figures.parseMs.toFixed(1)} ms, serialise ${figures.writeMs.toFixed(1)} ms; ` +
          `drawing a page's ${figures.marks} highlights ${figures.drawMs.toFixed(1)} ms; ` +
          `panel: first rows shown ${figures.firstMs.toFixed(0)} ms, all ${figures.rows} rows built ` +
          `${figures.allMs.toFixed(0)} ms, longest busy stretch ${figures.longestMs.toFixed(0)} ms`);
        const turns = [];
        for (let p = 2; p <= 6; p++) {
          const t0 = await inReader(page, (reader, p) => {
            const t = performance.now();
            reader.render.showPage(p);
            return t;
          }, p);
          const t1 = await waitUntil(page, (reader, p) => {
            const overlay = document.querySelector(`#pageHost .page-overlay[data-page="${p}"][data-ready="true"]`);
            return overlay?.querySelector('.hl-piece') && performance.now();
          }, p, 60000);
          turns.push(t1 - t0);
        }
        console.log(`showing a page to its highlights drawn: median ${median(turns).toFixed(0)} ms`);
      }
      await last.context.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main();
