// What a screen reader is given by the real host, read over AT-SPI (the accessibility bus
// started for this test; the other host tests keep the bridge off): the window's tree, the
// page's own tree in the web process, and what the page announces on a page turn.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { makeFixtures } from '../fixtures/make-fixtures.mjs';
import {
  ROOT, VELLEAF, activateWindow, dataFile, findWindow, launch, sleep, startDesktop, tempUser, waitForJson,
} from './helpers.mjs';

const run = promisify(execFile);
const PROBE = join(ROOT, 'tests/host/atspi_probe.py');

let desktop;
let bus;
let user;
let host;
let env;

before(async () => {
  desktop = await startDesktop({ wm: true });
  user = tempUser();
  env = { ...desktop.env, ...user.env, NO_AT_BRIDGE: '0' };
  bus = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env: { ...process.env, ...env }, stdio: 'ignore' });
  await sleep(1000);
  const fixtures = makeFixtures(join(user.dir, 'fixtures'));
  host = launch(VELLEAF, [join(fixtures, 'pages10.pdf')], env);
  await waitForJson(dataFile(user), (d) => Object.values(d.progress ?? {}).some((r) => r.page === 1), { timeout: 90000, what: 'the document open' });
});

after(async () => {
  await host?.stop();
  bus?.kill();
  desktop?.stop();
  user?.remove();
});

/** Runs the probe (Debian's python, which has the AT-SPI bindings) and parses its JSON. */
async function probe(...args) {
  const { stdout } = await run('/usr/bin/python3', [PROBE, ...args], { env: { ...process.env, ...env }, timeout: 30000 });
  return JSON.parse(stdout);
}

test('on open a screen reader finds the named controls and the page; a turn changes the live indicator', async () => {
  // The web process joins the accessibility bus some time after the first page is shown.
  let tree;
  for (const end = Date.now() + 90000; ;) {
    tree = await probe('tree');
    if (tree.page.some((n) => n.name === '第 1 页') || Date.now() > end) break;
    await sleep(2000);
  }
  console.log(`what a screen reader finds on open: ${JSON.stringify(tree)}`);
  const names = tree.page.map((n) => `${n.role}:${n.name}`);
  for (const expected of ['push button:色调 · 纸白', 'push button:打开', 'image:第 1 页']) {
    assert.ok(names.includes(expected), `${expected} in ${names.join(', ')}`);
  }
  assert.ok(tree.page.some((n) => n.live === 'polite' && n.text === '1 / 10'), 'the indicator, a polite live region, reads 1 / 10');

  // A turn: the indicator, a polite live region, now holds the new page, which is what a
  // screen reader speaks when the region changes.
  await activateWindow(desktop.env, await findWindow(desktop.env));
  let after = await probe('keys', 'Right');
  for (const end = Date.now() + 60000; !after.page.some((n) => n.live && n.text === '2 / 10') && Date.now() < end;) {
    await sleep(2000);
    after = await probe('tree');
  }
  console.log(`after a turn: ${JSON.stringify(after.page.filter((n) => n.live || n.role === 'image'))}`);
  assert.ok(after.page.some((n) => n.live === 'polite' && n.text === '2 / 10'), 'the indicator reads 2 / 10');
  assert.ok(after.page.some((n) => n.role === 'image' && n.name === '第 2 页'), 'the page shown is named');
});
