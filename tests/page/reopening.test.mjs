// Kept views: the page asks the host to keep the view of a book it opened by
// path once that view rests (and at once when the reader closes), never of a
// protected book, and takes over from the host's picture with the keys the
// host held meanwhile.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { COMFORT_PASSWORD } from '../fixtures/comfort.mjs';
import { fixturePath, fixtureSize, inReader, readerSession, waitUntil } from './helpers.mjs';

const { withReader } = readerSession();

const BOOK = fixturePath('pages10.pdf');
const ID = `pages10.pdf|${fixtureSize('pages10.pdf')}`;
const DATA = JSON.stringify({ migrated: true });

const keepCalls = (page) => page.evaluate(() => window.__fakeHost.calls.filter((c) => c.command === 'save_view_snapshot'));
const showing = (page, name) => waitUntil(page, (reader, name) => reader.dom.docTitle.textContent === name
  && reader.dom.pageHost.querySelector('.page-layer.base'), name);
/** Waits past the moment a resting view is kept. */
const pastRest = (page) => page.waitForTimeout(4000);

describe('the view kept of a book', () => {
  test('once it rests, with the stored data it is drawn from; again only when it changes', async () => {
    await withReader({ host: { data: DATA, launchPdf: BOOK } }, async ({ page }) => {
      await showing(page, 'pages10.pdf');
      await waitUntil(page, () => window.__fakeHost.calls.some((c) => c.command === 'save_view_snapshot'), null, 10000);
      const [first] = await keepCalls(page);
      assert.equal(first.args.path, BOOK);
      const fields = Object.fromEntries(first.args.fields);
      assert.equal(fields[`/progress/${ID}/page`], 1);
      assert.equal(fields[`/progress/${ID}/zoom`], 1);
      assert.deepEqual(fields['/settings'], {});
      // The host checks the fields against the data file: they are written before the ask.
      const written = await page.evaluate((t) => window.__fakeHost.writes.filter((w) => w.t < t).map((w) => JSON.parse(w.content)), first.t);
      assert.equal(written.at(-1).progress[ID].page, 1);

      // Closing with the same view on show keeps nothing new; another page is kept anew.
      await page.evaluate(() => window.__fakeHost.emit('flush-data', null));
      assert.equal((await keepCalls(page)).length, 1);
      await page.evaluate(() => document.documentElement.classList.remove('no-transitions'));
      await inReader(page, (reader) => reader.render.showPage(3));
      await waitUntil(page, () => window.__fakeHost.calls.filter((c) => c.command === 'save_view_snapshot').length === 2, null, 10000);
      const second = Object.fromEntries((await keepCalls(page))[1].args.fields);
      assert.deepEqual([second[`/progress/${ID}/page`], second[`/progress/${ID}/direction`]], [3, null]);
      // The reading direction decides how a spread is drawn: a picture stands for it too.
      await inReader(page, (reader) => reader.viewModes.toggleDirection());
      await waitUntil(page, () => window.__fakeHost.calls.filter((c) => c.command === 'save_view_snapshot').length === 3, null, 10000);
      const third = Object.fromEntries((await keepCalls(page))[2].args.fields);
      assert.equal(third[`/progress/${ID}/direction`], 'rtl');
    });
  });

  test('not while a panel is open: once it closes', async () => {
    await withReader({ host: { data: DATA, launchPdf: BOOK } }, async ({ page }) => {
      await showing(page, 'pages10.pdf');
      await page.evaluate(() => document.getElementById('outlinePanel').classList.remove('closed'));
      await pastRest(page);
      assert.equal((await keepCalls(page)).length, 0);
      await page.evaluate(() => document.getElementById('outlinePanel').classList.add('closed'));
      await waitUntil(page, () => window.__fakeHost.calls.some((c) => c.command === 'save_view_snapshot'), null, 10000);
    });
  });

  const NEVER = [
    ['a book that needed a password', async (page) => {
      await page.evaluate((p) => window.__fakeHost.emit('open-pdf', p), fixturePath('locked.pdf'));
      await waitUntil(page, () => document.activeElement?.id === 'passwordInput');
      await page.keyboard.type(COMFORT_PASSWORD);
      await page.keyboard.press('Enter');
      await showing(page, 'locked.pdf');
    }],
    ['a file given as bytes, without a path', async (page) => {
      await inReader(page, async (reader) => {
        const bytes = new Uint8Array(await (await fetch('fixtures/pages10.pdf')).arrayBuffer());
        return reader.opening.openData(bytes, 'pages10.pdf', bytes.byteLength);
      });
    }],
  ];
  for (const [name, openIt] of NEVER) {
    test(`never of ${name}, not even at closing`, async () => {
      await withReader({ host: { data: DATA } }, async ({ page }) => {
        await openIt(page);
        await pastRest(page);
        await page.evaluate(() => window.__fakeHost.emit('flush-data', null));
        assert.equal((await keepCalls(page)).length, 0);
      });
    });
  }

  test('at closing at once, as a launch would show it: no message, indicator or bar', async () => {
    await withReader({ host: { data: DATA, launchPdf: BOOK } }, async ({ page }) => {
      await showing(page, 'pages10.pdf');
      await inReader(page, (reader) => reader.render.showPage(2));
      await page.evaluate(() => document.getElementById('topbar').classList.add('show'));
      await page.evaluate(() => window.__fakeHost.emit('flush-data', null));
      const calls = await keepCalls(page);
      assert.equal(calls.length, 1);
      assert.equal(Object.fromEntries(calls[0].args.fields)[`/progress/${ID}/page`], 2);
      assert.deepEqual(await page.evaluate(() => ['toast', 'pageIndicator'].map((id) => document.getElementById(id).classList.contains('fade-out'))
        .concat(document.getElementById('topbar').classList.contains('show'))), [true, true, false]);
    });
  });
});

describe('taking over from the host', () => {
  test('the keys the host held act in order once the first view is drawn', async () => {
    const held = [{ key: 'ArrowRight' }, { key: 'ArrowRight' }, { key: 'b' }];
    await withReader({ host: { data: DATA, launchPdf: BOOK, replies: { view_ready: { value: held } } } }, async ({ page }) => {
      await waitUntil(page, (reader) => reader.state.currentPage === 3 && !reader.state.animating
        && reader.state.isBookmarked(3), null, 10000);
      const readies = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.command === 'view_ready').length);
      assert.equal(readies, 1);
    });
  });

  test('a start without a book hands over too', async () => {
    await withReader({ host: { data: DATA } }, async ({ page }) => {
      await waitUntil(page, () => window.__fakeHost.calls.some((c) => c.command === 'view_ready'));
    });
  });
});
