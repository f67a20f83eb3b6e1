// Reading comfort in the real host: each page tone as it reaches the screen (night: a dark
// stage and light text, while the photograph keeps its colours), and a protected PDF's
// password asked for, refused when wrong, accepted when right, and cancelled, with the
// password found neither in the console nor in the data file.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { COMFORT_PASSWORD, PHOTO_BOX, PHOTO_PAGE } from '../fixtures/comfort.mjs';
import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import {
  VELLEAF, activateWindow, dataFile, findWindow, launch, reportsOf, runInPage, screenshot, sleep, startDesktop,
  tempUser, waitFor, waitForJson, windowOrigin, xdotool,
} from './helpers.mjs';

const run = promisify(execFile);

let desktop;
before(async () => {
  // A window manager, so that the window can be activated for keys.
  desktop = await startDesktop({ wm: true });
});
after(() => desktop.stop());

/** The mean colour [r, g, b] of a rectangle of a PNG. */
async function meanColor(file, { x, y, w, h }) {
  const { stdout } = await run('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-scale', '1x1!', '-depth', '8', 'txt:-']);
  const m = stdout.match(/\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)/);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

/** The darkest and lightest grey level in a rectangle of a PNG. */
async function grayRange(file, { x, y, w, h }) {
  const { stdout } = await run('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-colorspace', 'Gray',
    '-format', '%[fx:int(255*minima)] %[fx:int(255*maxima)]', 'info:']);
  return stdout.trim().split(' ').map(Number);
}

// A wrong password nothing else on the page or in a log would contain.
const WRONG = 'qzx-7731';

const lum = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

/** Presses keys on the window as a person would. */
async function press(...keys) {
  const id = await findWindow(desktop.env);
  await activateWindow(desktop.env, id);
  for (const k of keys) await xdotool(desktop.env, 'key', k);
}

describe('page tones on screen', () => {
  let user;
  let host;
  let fixtures;

  before(async () => {
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
    ({ host } = await runInPage(`
      const ready = () => document.querySelector('#pageHost .page-layer.base')
        && getComputedStyle(document.getElementById('startScreen')).opacity === '0';
      while (!ready()) await new Promise((r) => setTimeout(r, 50));
      const r = document.querySelector('#pageHost .page-layer.base').getBoundingClientRect();
      report('page', { x: r.left, y: r.top, w: r.width, h: r.height, innerHeight });
      // Each page put in place, with the tone it was drawn in.
      const tone = () => [...document.documentElement.classList].find((c) => c.startsWith('tone-'));
      new MutationObserver(() => {
        if (document.querySelector('#pageHost .page-layer.base')) report('drawn', tone());
      }).observe(document.getElementById('pageHost'), { childList: true });
    `, { args: [join(fixtures, 'photo.pdf')], env: { ...desktop.env, ...user.env }, keep: true, until: 'page', timeout: 90000 }));
  });

  after(async () => {
    await host?.stop();
    user?.remove();
  });

  test('paper, then N to sepia and N to night: stage, paper and text change; the photograph does not', async () => {
    const origin = await windowOrigin(desktop.env, await findWindow(desktop.env));
    const page = reportsOf(host.lines).page;
    const k = page.w / PHOTO_PAGE[0];
    // Rectangles in page points, to screen pixels.
    const at = (x, y, w, h) => ({
      x: Math.round(origin.x + page.x + x * k), y: Math.round(origin.y + page.y + y * k),
      w: Math.round(w * k), h: Math.round(h * k),
    });
    const { x, y, w, h } = PHOTO_BOX;
    const picture = at(x + 30, y + 30, w - 60, h - 60);
    const margin = at(15, 300, 40, 120);
    const text = at(55, 585, 290, 45);
    const stage = { x: origin.x + 4, y: Math.round(origin.y + page.innerHeight / 2), w: 20, h: 60 };

    const look = async (tone) => {
      const shot = join(user.dir, `tone-${tone}.png`);
      await screenshot(desktop.env, shot);
      return {
        picture: await meanColor(shot, picture),
        paper: await meanColor(shot, margin),
        stage: await meanColor(shot, stage),
        text: await grayRange(shot, text),
      };
    };
    const differs = (a, b) => a.some((v, i) => Math.abs(v - b[i]) > 5);
    // On a slow software-rendered display the first page reaches the screen a
    // little after it is in place: wait until the paper shows.
    const seen = {
      paper: await waitFor(async () => {
        const now = await look('paper');
        return lum(now.paper) > 250 ? now : null;
      }, { timeout: 40000, every: 1000, what: 'the paper on screen' }).catch(() => look('paper')),
    };
    let last = seen.paper;
    for (const tone of ['sepia', 'night']) {
      await press('n');
      await waitFor(() => reportsOf(host.lines).drawn === `tone-${tone}`, { timeout: 60000, what: `the page drawn in ${tone}` });
      await waitForJson(dataFile(user), (d) => d.settings?.tone === tone, { what: `tone ${tone} stored` });
      // The tone's toast gone; then, on a slow software-rendered display, the
      // screen catches up: the stage and the paper changed and hold still.
      await sleep(3200);
      let before = null;
      seen[tone] = await waitFor(async () => {
        const now = await look(tone);
        const settled = before && !differs(now.paper, before.paper) && !differs(now.stage, before.stage);
        before = now;
        return settled && differs(now.paper, last.paper) && differs(now.stage, last.stage) ? now : null;
      }, { timeout: 40000, every: 1000, what: `the screen in ${tone}` }).catch(() => before);
      last = seen[tone];
    }
    const report = JSON.stringify(seen);
    const { paper, sepia, night } = seen;
    assert.ok(lum(paper.paper) > 250, `white paper: ${report}`);
    assert.ok(paper.text[0] < 60 && sepia.text[0] < 90, `dark text on paper and sepia: ${report}`);
    assert.ok(sepia.paper[0] - sepia.paper[2] > 20 && lum(sepia.paper) > 200, `warm sepia paper: ${report}`);
    assert.ok(lum(night.stage) < 50 && lum(night.paper) < 60, `dark stage and page at night: ${report}`);
    assert.ok(night.text[1] > 170, `light text at night: ${report}`);
    assert.ok(lum(paper.stage) > 200, `paper stage: ${report}`);
    // The photograph: colourful, and the same in every tone.
    assert.ok(Math.max(...paper.picture) - Math.min(...paper.picture) > 30, `a colourful picture: ${report}`);
    for (const tone of ['sepia', 'night']) {
      const drift = Math.max(...seen[tone].picture.map((v, i) => Math.abs(v - paper.picture[i])));
      assert.ok(drift <= 4, `${tone} picture moved by ${drift}: ${report}`);
    }
  });
});

describe('a protected PDF', () => {
  let user;
  let host;
  let fixtures;

  const WATCH = `
    const title = document.getElementById('docTitle');
    new MutationObserver(() => report('title', title.textContent))
      .observe(title, { childList: true, characterData: true, subtree: true });
    let asked = 0;
    new MutationObserver(() => {
      const box = document.getElementById('passwordBox');
      const open = !!box && !box.classList.contains('closed');
      if (open && document.activeElement?.id === 'passwordInput' && box.dataset.seen !== 'open') {
        box.dataset.seen = 'open';
        report('asked', ++asked);
      } else if (!open && box && box.dataset.seen === 'open') {
        box.dataset.seen = 'closed';
        report('closed', asked);
      }
      const err = box?.querySelector('.password-error')?.textContent;
      if (err) report('error', err);
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  `;

  before(async () => {
    user = tempUser();
    fixtures = makeFixtures(join(user.dir, 'fixtures'));
    ({ host } = await runInPage(WATCH, {
      args: [join(fixtures, 'locked.pdf')], env: { ...desktop.env, ...user.env }, keep: true, until: 'asked', timeout: 90000,
    }));
  });

  after(async () => {
    await host?.stop();
    user?.remove();
  });

  const handOff = async (file) => {
    const later = launch(VELLEAF, [file], { ...desktop.env, ...user.env }, { pty: false });
    assert.equal(await later.exited, 0);
  };

  test('wrong, right, then cancel; the password is neither logged nor stored', async () => {
    const locked = join(fixtures, 'locked.pdf');
    const photo = join(fixtures, 'photo.pdf');
    await press();
    await xdotool(desktop.env, 'type', '--delay', '40', WRONG);
    await press('Return');
    await waitFor(() => reportsOf(host.lines).error === '密码不正确，请重试。', { what: 'the wrong-password line' });
    assert.equal(reportsOf(host.lines).title, undefined, 'nothing opened');

    await xdotool(desktop.env, 'type', '--delay', '40', COMFORT_PASSWORD);
    await press('Return');
    await waitFor(() => reportsOf(host.lines).title === 'locked.pdf', { timeout: 60000, what: 'locked.pdf open' });
    await waitForJson(dataFile(user), (d) => d.recents?.[0]?.path === locked, { what: 'locked.pdf in the recent list' });

    // Another document, then the protected one again, cancelled: the other stays.
    await handOff(photo);
    await waitFor(() => reportsOf(host.lines).title === 'photo.pdf', { timeout: 60000, what: 'photo.pdf open' });
    // The hand-off's prompt is the next box opened after those counted so far.
    const { asked } = reportsOf(host.lines);
    await handOff(locked);
    await waitFor(() => reportsOf(host.lines).asked === asked + 1, { what: 'asked again' });
    await press('Escape');
    await waitFor(() => reportsOf(host.lines).closed === asked + 1, { what: 'the dialog closed' });
    await sleep(1000);
    assert.equal(reportsOf(host.lines).title, 'photo.pdf');
    const data = await waitForJson(dataFile(user), (d) => d.recents?.[0]?.path === photo, { what: 'photo.pdf first' });
    assert.deepEqual(data.recents.map((e) => e.path), [photo, locked]);

    await host.stop();
    const file = readFileSync(dataFile(user), 'utf8');
    const logged = host.lines.join('\n') + host.stderr;
    for (const secret of [COMFORT_PASSWORD, WRONG]) {
      assert.ok(!file.includes(secret), `${secret} in the data file`);
      assert.ok(!logged.includes(secret), `${secret} in the console`);
    }
  });
});
