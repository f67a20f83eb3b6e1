#!/usr/bin/env node
// How closely the host's native first view matches the page's own: for each PDF and page,
// velleaf-render draws the page at the size the page's fit rule gives it in a 1100 x 800
// window (at ratio 1), the page draws it with PDF.js in headless Chromium, and this prints
// both sizes and the normalised cross-correlation of their grey levels (1 = the same picture
// up to brightness and contrast), as drawn and after a 3 x 3 box blur (which leaves out the
// two renderers' different antialiasing and hinting of glyph edges, invisible in a 120 ms
// cross-fade), and the best of the raw figure over shifts of one pixel either way (a
// misplacement would show there). Prints figures; asserts nothing.
//
//   node bench/first-view-ncc.mjs [-r path/to/velleaf-render] file.pdf[:page,page...]...
import { spawn } from 'node:child_process';
import { openSync, readFileSync, closeSync } from 'node:fs';
import { basename, resolve } from 'node:path';

import { inReader, launchBrowser, openReader, startServer } from '../tests/page/helpers.mjs';
import { blur, ncc, shift } from '../tests/host/picture-compare.mjs';

const args = process.argv.slice(2);
let renderer = resolve('build/velleaf-render');
if (args[0] === '-r') {
  renderer = resolve(args[1]);
  args.splice(0, 2);
}
if (!args.length) {
  console.error('usage: node bench/first-view-ncc.mjs [-r velleaf-render] file.pdf[:page,page...]...');
  process.exit(2);
}
const FRAME = [1100, 800];
const MARGIN = 48;

/** Runs velleaf-render on `file` for the given requests in order; resolves with its raw answers. */
function render(file, requests) {
  return new Promise((done, fail) => {
    const fd = openSync(file, 'r');
    const child = spawn(renderer, [], { stdio: ['pipe', 'pipe', 'ignore', fd] });
    closeSync(fd);
    const chunks = [];
    child.stdout.on('data', (c) => chunks.push(c));
    child.on('error', fail);
    child.on('close', () => done(Buffer.concat(chunks)));
    for (const [page, w, h, scale = 0] of requests) {
      const req = Buffer.alloc(20);
      req.writeUInt32LE(page, 0);
      req.writeUInt32LE(w, 4);
      req.writeUInt32LE(h, 8);
      req.writeDoubleLE(scale, 12);
      child.stdin.write(req);
    }
    child.stdin.end();
  });
}

/** The page's box and count as the renderer reads them. */
async function boxOf(file, page) {
  const out = await render(file, [[page, 0, 0]]);
  if (out.subarray(0, 4).toString() !== 'VRBX') return null;
  return { pages: out.readUInt32LE(4), w: out.readDoubleLE(8), h: out.readDoubleLE(16) };
}

/** Grey levels of the renderer's picture of `page` at `scale` pixels per point, cut to w x h. */
async function nativeGrey(file, page, w, h, scale) {
  const out = await render(file, [[page, w, h, scale]]);
  if (out.subarray(0, 4).toString() !== 'VRPX') return null;
  const px = out.subarray(12);
  const grey = new Float64Array(w * h);
  for (let i = 0; i < w * h; i++) grey[i] = 0.299 * px[4 * i + 2] + 0.587 * px[4 * i + 1] + 0.114 * px[4 * i];
  return grey;
}

const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`window ${FRAME.join(' x ')}, ratio 1; native = velleaf-render, page = PDF.js in Chromium`);
  console.log('file                          page   native size    page size    NCC     blurred  best shift');
  for (const arg of args) {
    const [file, list] = arg.split(/:(?=[\d,]+$)/);
    const pages = (list ?? '1').split(',').map(Number);
    const bytes = readFileSync(file);
    const { page: tab, context } = await openReader(browser, server, { viewport: { width: FRAME[0], height: FRAME[1] } });
    await inReader(tab, async (reader, { b64, name }) => {
      const data = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      return reader.opening.openData(data, name, data.byteLength);
    }, { b64: bytes.toString('base64'), name: basename(file) });
    for (const p of pages) {
      const box = await boxOf(file, p);
      if (!box) {
        console.log(`${basename(file).padEnd(30)}${String(p).padStart(4)}   renderer cannot open it`);
        continue;
      }
      const scale = Math.min((FRAME[1] - MARGIN) / box.h, (FRAME[0] - MARGIN) / box.w);
      const w = Math.floor(box.w * scale);
      const h = Math.floor(box.h * scale);
      const native = await nativeGrey(file, p, w, h, scale);
      const own = await inReader(tab, async (reader, p) => {
        await reader.render.showPage(p);
        const canvas = reader.dom.pageHost.querySelector('.page-layer.base');
        const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        const grey = [];
        for (let i = 0; i < data.length; i += 4) grey.push(0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]);
        return { w: canvas.width, h: canvas.height, grey };
      }, p);
      const same = own.w === w && own.h === h;
      let figures = '-';
      if (native && same) {
        const ownGrey = Float64Array.from(own.grey);
        let best = { r: -1, at: [0, 0] };
        for (const dy of [-1, 0, 1]) {
          for (const dx of [-1, 0, 1]) {
            const r = ncc(shift(native, w, h, dx, dy), ownGrey);
            if (r > best.r) best = { r, at: [dx, dy] };
          }
        }
        figures = `${ncc(native, ownGrey).toFixed(4)}  ${ncc(blur(native, w, h), blur(ownGrey, w, h)).toFixed(4)}   ` +
          `${best.r.toFixed(4)} at ${best.at.join(',')}`;
      }
      console.log(`${basename(file).padEnd(30)}${String(p).padStart(4)}   ${`${w} x ${h}`.padEnd(14)} ${`${own.w} x ${own.h}`.padEnd(12)} ${figures}`);
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
