#!/usr/bin/env node
// Time to render one page at the fit scale in headless Chromium, at device
// pixel ratio 1 and 2: the first drawing of a freshly opened document (fonts
// and page parsing included) and the median of later drawings of the same
// page; beside each, MuPDF's `mutool draw` of the same page at the same pixel
// size in the same run (rendering only, no output file). Prints figures;
// asserts nothing.
//
//   node bench/page-render.mjs [fixture.pdf] [runs]
import { spawnSync } from 'node:child_process';

import { fixturePath, inReader, launchBrowser, openFixture, openReader, startServer } from '../tests/page/helpers.mjs';

const fixture = process.argv[2] || 'pages10.pdf';
const runs = Number(process.argv[3] || 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Per-page times in ms that `mutool draw -s t` reports for page 1 drawn `count` times in one process. */
function mutoolTimes([w, h], count) {
  const pages = Array(count).fill(1).join(',');
  const run = spawnSync('mutool', ['draw', '-s', 't', '-w', String(w), '-h', String(h), fixturePath(fixture), pages],
    { encoding: 'utf8' });
  const out = run.stdout + run.stderr;
  return [...out.matchAll(/^page .* (\d+)ms$/gm)].map((x) => Number(x[1]));
}

const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`page 1 of ${fixture}, window 1100 x 800, ${runs} runs`);

  for (const dpr of [1, 2]) {
    const { page, context } = await openReader(browser, server, { deviceScaleFactor: dpr });
    await openFixture(page, fixture);
    const r = await inReader(page, async (reader, runs) => {
      const scale = reader.state.baseScale * reader.state.userZoom;
      // A second copy of the document, so that the first drawing is a cold one.
      const bytes = new Uint8Array(await (await fetch(`fixtures/${reader.dom.docTitle.textContent}`)).arrayBuffer());
      const pdfjs = await import('./vendor/pdfjs/pdf.min.mjs');
      const task = pdfjs.getDocument({ data: bytes, standardFontDataUrl: './vendor/pdfjs/standard_fonts/' });
      const doc = await task.promise;
      let t = performance.now();
      const first = await reader.render.drawPage(doc, 1, scale);
      const cold = performance.now() - t;
      const warm = [];
      for (let i = 0; i < runs; i++) {
        t = performance.now();
        await reader.render.drawPage(doc, 1, scale);
        warm.push(performance.now() - t);
      }
      await task.destroy();
      return { cold, warm, size: [first.width, first.height] };
    }, runs);
    console.log(`dpr ${dpr}: ${r.size[0]} x ${r.size[1]} device pixels; first ${r.cold.toFixed(1)} ms, then median ${median(r.warm).toFixed(1)} ms (min ${Math.min(...r.warm).toFixed(1)}, max ${Math.max(...r.warm).toFixed(1)})`);
    const m = mutoolTimes(r.size, runs + 1);
    console.log(`       mutool draw, same size: first ${m[0]} ms, then median ${median(m.slice(1))} ms`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
