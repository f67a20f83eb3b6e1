// Pages of scanned books and photographs: CCITT G4, JBIG2 and JPEG 2000 images,
// which PDF.js decodes with its WebAssembly decoders, drawn as MuPDF draws them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { MATCH_LIMIT, blankGrid, gridDifference, greyGrid, mutoolRgb, rgbOf } from '../fixtures/reference.mjs';
import { fixturePath, inReader, readerSession, tempDir } from './helpers.mjs';

const { withReader } = readerSession();

/** The page on display as a PNG file. */
async function shownPage(page) {
  const url = await inReader(page, (reader) => reader.dom.pageHost.querySelector('.page-layer.base').toDataURL('image/png'));
  const file = path.join(tempDir(), 'page.png');
  fs.writeFileSync(file, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  return file;
}

const DECODER_TROUBLE = /wasmUrl|iccUrl|failed to initialize|Unable to decode image|#instantiateWasm|#getJsModule/;

for (const [fixture, kind] of [
  ['scan-g4.pdf', 'a CCITT G4 scan'],
  ['scan-jbig2.pdf', 'a JBIG2 scan'],
  ['photo-jpx.pdf', 'a JPEG 2000 photograph'],
]) {
  test(`${kind} is drawn as MuPDF draws it`, async () => {
    await withReader({ doc: fixture }, async ({ page, console: lines }) => {
      const shown = rgbOf(await shownPage(page));
      const reference = greyGrid(mutoolRgb(fixturePath(fixture), 1, shown.w));
      assert.ok(gridDifference(blankGrid(), reference) > 4 * MATCH_LIMIT, 'the reference is no blank page');
      const diff = gridDifference(greyGrid(shown), reference);
      assert.ok(diff < MATCH_LIMIT, `${fixture} differs from MuPDF's rendering by ${diff.toFixed(1)} grey levels`);
      assert.deepEqual(lines.filter((l) => DECODER_TROUBLE.test(l)), []);
    });
  });
}

describe('pages that cannot be drawn in full', () => {
  /** Grey level (0-255) of the shown page at a fraction (fx, fy) of its size, and whether it is marked failed. */
  const probe = (page, points) => inReader(page, (reader, points) => {
    const canvas = reader.dom.pageHost.querySelector('.page-layer.base');
    const ctx = canvas.getContext('2d');
    const grey = ([fx, fy]) => {
      const [r, g, b] = ctx.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data;
      return Math.round(0.299 * r + 0.587 * g + 0.114 * b);
    };
    return { failed: canvas.dataset.failed === 'true', greys: points.map(grey), indicator: reader.dom.pageIndicator.textContent };
  }, points);

  /** Whether any pixel of the shown page's middle band (where the message stands) is dark. */
  const inkInMiddle = (page) => inReader(page, (reader) => {
    const canvas = reader.dom.pageHost.querySelector('.page-layer.base');
    const y = Math.floor(canvas.height * 0.47);
    const { data } = canvas.getContext('2d').getImageData(0, y, canvas.width, Math.ceil(canvas.height * 0.06));
    for (let i = 0; i < data.length; i += 4) if (data[i] < 160) return true;
    return false;
  });

  test('an image that cannot be decoded is left out with a warning; the rest of the page is drawn', async () => {
    await withReader({ doc: 'damaged-pages.pdf' }, async ({ page, console: lines }) => {
      // The dark block on the left; the image's place on the right stays white.
      const { failed, greys } = await probe(page, [[0.25, 0.5], [0.75, 0.5]]);
      assert.equal(failed, false);
      assert.ok(greys[0] < 80 && greys[1] > 240, `block and empty image place, got ${greys}`);
      assert.ok(lines.some((l) => /^warning: .*Unable to decode image/.test(l)), lines.join('\n'));
    });
  });

  test('a page that cannot be drawn at all says so on the stage; the other pages still show', async () => {
    await withReader({ doc: 'damaged-pages.pdf' }, async ({ page, console: lines }) => {
      await inReader(page, (reader) => reader.render.showPage(2));
      const shown = await probe(page, [[0.25, 0.5]]);
      assert.deepEqual([shown.failed, shown.indicator], [true, '2 / 2']);
      assert.ok(shown.greys[0] > 240, 'no page content, only the message');
      assert.equal(await inkInMiddle(page), true, 'the message is written on the sheet');
      assert.ok(lines.some((l) => l.startsWith('error: page 2 cannot be drawn')), lines.join('\n'));
      await inReader(page, (reader) => reader.render.showPage(1));
      assert.equal((await probe(page, [[0.25, 0.5]])).greys[0] < 80, true);
    });
  });

  // PDF.js itself rejects a drawing that breaks off: what was drawn until then stays.
  for (const [name, drawsFirst, expected] of [
    ['a drawing that breaks off is kept as far as it got', true, { failed: false, message: 'warning: page 3 drawn in part' }],
    ['a drawing that breaks off before anything is drawn shows the message', false, { failed: true, message: 'error: page 3 cannot be drawn' }],
  ]) {
    test(name, async () => {
      await withReader({ doc: 'one.pdf' }, async ({ page, console: lines }) => {
        const got = await inReader(page, async (reader, drawsFirst) => {
          const fakePage = {
            getViewport: ({ scale }) => ({ width: 100 * scale, height: 100 * scale }),
            render: ({ canvas }) => ({
              promise: (async () => {
                const ctx = canvas.getContext('2d');
                ctx.fillStyle = '#fff';
                ctx.fillRect(0, 0, canvas.width, canvas.height);
                if (drawsFirst) {
                  ctx.fillStyle = '#000';
                  ctx.fillRect(0, 0, canvas.width / 2, canvas.height);
                }
                throw new Error('broke off');
              })(),
            }),
          };
          const fakeDoc = { getPage: async () => fakePage };
          const canvas = await reader.render.drawPage(fakeDoc, 3, 1).catch((err) => String(err));
          if (typeof canvas === 'string') return canvas;
          const left = canvas.getContext('2d').getImageData(10, 50, 1, 1).data[0];
          return { failed: canvas.dataset.failed === 'true', left };
        }, drawsFirst);
        assert.equal(typeof got, 'object', String(got));
        assert.equal(got.failed, expected.failed);
        if (drawsFirst) assert.equal(got.left, 0);
        assert.ok(lines.some((l) => l.startsWith(expected.message)), lines.join('\n'));
      });
    });
  }
});
