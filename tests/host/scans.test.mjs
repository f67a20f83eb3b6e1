// The real host draws pages of scanned books and photographs (CCITT G4, JBIG2
// and JPEG 2000 images, decoded by PDF.js's WebAssembly decoders served from
// the packed page files) as MuPDF draws them: a screen shot of the page on
// display is compared with `mutool draw` of the same page.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import { MATCH_LIMIT, blankGrid, gridDifference, greyGrid, mutoolRgb, rgbOf } from '../fixtures/reference.mjs';
import {
  findWindow, grayPixels, reportsOf, runInPage, screenshot, startDesktop, tempUser, waitFor, windowOrigin, xdotool,
} from './helpers.mjs';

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

  test('a page that cannot be drawn says so on a sheet of paper; the page before it is drawn', async () => {
    const pdf = join(fixtures, 'damaged-pages.pdf');
    const shot = join(user.dir, 'damaged.png');
    const { results, host } = await runInPage(`${WHERE_IS_THE_PAGE}
      for (;;) {
        const canvas = document.querySelector('#pageHost .page-layer.base');
        if (canvas?.dataset.failed === 'true' && !document.querySelector('#pageHost .turn-active, #pageHost .curl-layer')) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      await new Promise((r) => setTimeout(r, 800));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const sheet = document.querySelector('#pageHost .page-layer.base').getBoundingClientRect();
      report('failed', { x: Math.round(sheet.left), y: Math.round(sheet.top), w: Math.round(sheet.width), h: Math.round(sheet.height) });
    `, { args: [pdf], env: { ...desktop.env, ...user.env }, keep: true, until: 'shown', timeout: 60000 });
    try {
      const id = await findWindow(desktop.env);
      await xdotool(desktop.env, 'windowfocus', '--sync', id);
      await xdotool(desktop.env, 'key', 'Right');
      const failed = await waitFor(() => reportsOf(host.lines).failed, { timeout: 30000, what: 'page 2 shown as failed' });
      const origin = await windowOrigin(desktop.env, id);
      await screenshot(desktop.env, shot);
      const at = (fx, fy, fw, fh) => ({
        x: origin.x + failed.x + Math.round(fx * failed.w), y: origin.y + failed.y + Math.round(fy * failed.h),
        w: Math.round(fw * failed.w), h: Math.round(fh * failed.h),
      });
      // Paper around the message, and the message's ink across the middle.
      const darkest = async (crop) => (await grayPixels(shot, crop)).data.reduce((m, v) => Math.min(m, v), 255);
      const paper = await darkest(at(0.05, 0.1, 0.9, 0.3));
      const message = await darkest(at(0.2, 0.45, 0.6, 0.1));
      assert.ok(paper > 240, `plain paper above the message: darkest ${paper}`);
      assert.ok(message < 180, `the message is written: darkest ${message}`);
      assert.ok(host.lines.some((l) => l.includes('page 2 cannot be drawn')), 'the console says why');
    } finally {
      await host.stop();
    }
  });
});
