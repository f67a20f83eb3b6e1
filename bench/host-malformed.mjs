#!/usr/bin/env node
// Big malformed files in the real host (test build, under Xvfb): for each kind of
// tests/fixtures/malformed.mjs at 199 MiB, and for a PDF holding one big image, the time from
// launch to the outcome (first page shown, or the broken-file message) and the peak memory of
// the host and its WebKit processes meanwhile.
//
//   node bench/host-malformed.mjs [kind...]     (VELLEAF_BUILD_DIR picks the build, default build/)
//
// Kinds: the malformed ones, and image-<side> (an RGB image of side x side pixels, which
// PDF.js must decode whole before it can scale it down).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

import { MALFORMED } from '../tests/fixtures/malformed.mjs';
import { PdfWriter } from '../tests/fixtures/pdf-writer.mjs';
import { TESTHOST, launch, startDesktop, tempUser } from '../tests/host/helpers.mjs';
import { mib, peakMemory } from './tree-memory.mjs';

const SIZE = 199 * 1024 * 1024;
const WAIT_MS = 15 * 60 * 1000;
const work = mkdtempSync(join(tmpdir(), 'velleaf-bench-malformed-'));

const script = join(work, 'outcome.js');
writeFileSync(script, `
  const pageHost = document.getElementById('pageHost');
  const toast = document.getElementById('toast');
  const note = document.getElementById('openingNote');
  const say = (what) => console.log('velleaf-bench ' + what + ' ' + performance.now().toFixed(0));
  new MutationObserver((_, obs) => {
    if (!pageHost.querySelector('canvas.page-layer')) return;
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => say('first-page')));
  }).observe(pageHost, { childList: true, subtree: true });
  new MutationObserver(() => {
    if (toast.textContent.startsWith('无法打开')) say('refused');
  }).observe(toast, { childList: true, characterData: true, subtree: true });
  new MutationObserver(() => {
    if (!note.classList.contains('closed')) say('opening-note');
  }).observe(note, { attributes: true });
`);

/** A one-page PDF whose page is one RGB image of `side` x `side` pixels (Flate, all black). */
function writeImagePdf(file, side) {
  const pdf = new PdfWriter();
  const catalog = pdf.add('<< /Type /Catalog /Pages 2 0 R >>');
  pdf.add('<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  const page = pdf.reserve();
  const image = pdf.stream(deflateSync(Buffer.alloc(side * side * 3)),
    `/Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode `);
  const content = pdf.stream('q 595 0 0 842 0 0 cm /Im1 Do Q');
  pdf.set(page, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 ${image} 0 R >> >> /Contents ${content} 0 R >>`);
  writeFileSync(file, pdf.toBuffer(catalog));
}

async function measure(desktop, user, file) {
  const started = performance.now();
  const host = launch(TESTHOST, [file], { ...desktop.env, ...user.env, VELLEAF_TEST_SCRIPT: script });
  const memory = peakMemory(host.child.pid, 100);
  try {
    const line = await host.waitForLine(/velleaf-bench (first-page|refused)/, WAIT_MS);
    const noted = host.lines.some((l) => l.includes('velleaf-bench opening-note'));
    return { ms: performance.now() - started, outcome: line.match(/(first-page|refused)/)[1], noted, peak: memory.peak };
  } finally {
    memory.stop();
    await host.stop();
  }
}

const kinds = process.argv.slice(2);
const chosen = kinds.length ? kinds : [...Object.keys(MALFORMED), 'image-6000', 'image-7000', 'image-9999'];
const desktop = await startDesktop({ wm: false });
const user = tempUser();
try {
  for (const kind of chosen) {
    const file = join(work, `${kind}.pdf`);
    const image = /^image-(\d+)$/.exec(kind);
    if (image) writeImagePdf(file, Number(image[1]));
    else if (MALFORMED[kind]) MALFORMED[kind](file, SIZE);
    else throw new Error(`no kind ${kind}`);
    const r = await measure(desktop, user, file);
    rmSync(file);
    const what = image ? `${image[1]}² RGB image (${((image[1] ** 2) / 1e6).toFixed(1)} MP)` : `${kind}, 199 MiB`;
    console.log(`${what}: ${r.outcome} after ${(r.ms / 1000).toFixed(1)} s (launch included)` +
      `${r.noted ? ', opening note shown' : ''}; peak ${mib(r.peak.pss)} proportional, ${mib(r.peak.rss)} resident`);
  }
} finally {
  desktop.stop();
  user.remove();
  rmSync(work, { recursive: true, force: true });
}
