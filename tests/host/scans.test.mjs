// The real host draws pages of scanned books and photographs (CCITT G4, JBIG2
// and JPEG 2000 images, decoded by PDF.js's WebAssembly decoders served from
// the packed page files) as MuPDF draws them: a screen shot of the page on
// display is compared with `mutool draw` of the same page.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import { MATCH_LIMIT, blankGrid, gridDifference, greyGrid, mutoolRgb, rgbOf } from '../fixtures/reference.mjs';
import { findWindow, runInPage, screenshot, startDesktop, tempUser, windowOrigin } from './helpers.mjs';

// Waits until the launch PDF is on display and the start screen has faded, then
// says where the page is.
const WHERE_IS_THE_PAGE = `
  const start = document.getElementById('startScreen');
  for (;;) {
    const canvas = document.querySelector('#pageHost .page-layer.base');
    if (canvas && start.classList.contains('closed')) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  await new Promise((r) => setTimeout(r, 800));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const r = document.querySelector('#pageHost .page-layer.base').getBoundingClientRect();
  report('page', { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) });
  report('shown', true);
`;

// This WebKit cannot compile the JPEG 2000 decoder (it uses relaxed SIMD) and says so
// ("#instantiateWasm"); PDF.js then loads the script fall-back, which must not fail.
const DECODER_TROUBLE = /wasmUrl|iccUrl|failed to initialize|Unable to decode image|#getJsModule/;

describe('scanned and JPEG 2000 pages in the host', () => {
  let desktop;
  let user;
  let fixtures;
  before(async () => {
    desktop = await startDesktop({ wm: false });
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
  });
  after(() => {
    user?.remove();
    desktop?.stop();
  });

  for (const [fixture, kind] of [
    ['scan-g4.pdf', 'a CCITT G4 scan'],
    ['scan-jbig2.pdf', 'a JBIG2 scan'],
    ['photo-jpx.pdf', 'a JPEG 2000 photograph'],
  ]) {
    test(`${kind} named at launch is drawn as MuPDF draws it`, async () => {
      const pdf = join(fixtures, fixture);
      const shot = join(user.dir, `${fixture}.png`);
      const { results, host } = await runInPage(WHERE_IS_THE_PAGE, {
        args: [pdf], env: { ...desktop.env, ...user.env }, keep: true, until: 'shown', timeout: 60000,
      });
      try {
        const origin = await windowOrigin(desktop.env, await findWindow(desktop.env));
        await screenshot(desktop.env, shot);
        const { x, y, w, h } = results.page;
        const shown = rgbOf(shot, { x: origin.x + x, y: origin.y + y, w, h });
        const reference = greyGrid(mutoolRgb(pdf, 1, w));
        assert.ok(gridDifference(blankGrid(), reference) > 4 * MATCH_LIMIT, 'the reference is no blank page');
        const diff = gridDifference(greyGrid(shown), reference);
        assert.ok(diff < MATCH_LIMIT, `${fixture} on screen differs from MuPDF's rendering by ${diff.toFixed(1)} grey levels`);
        assert.deepEqual(host.lines.filter((l) => DECODER_TROUBLE.test(l)), []);
      } finally {
        await host.stop();
      }
    });
  }
});
