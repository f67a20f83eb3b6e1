// Pages of scanned books and photographs: CCITT G4, JBIG2 and JPEG 2000 images,
// which PDF.js decodes with its WebAssembly decoders, drawn as MuPDF draws them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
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
