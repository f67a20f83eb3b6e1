// Native drag-and-drop and fullscreen of the real window, driven as a person would: a drag
// from another program's window with the mouse, and the window manager doing fullscreen.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  activateWindow,
  dragOnto,
  findWindow,
  reportsOf,
  runInPage,
  sleep,
  startDesktop,
  startDragSource,
  tempUser,
  tinyPdf,
  waitFor,
  xdotool,
} from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: true, screen: '1600x1200x24' });
});
after(() => desktop.stop());

/** The events the test page script records, by name, in order of arrival. */
const RECORD_EVENTS = `
  for (const name of ['drag-enter', 'drag-leave', 'drag-drop']) {
    await host.listen(name, (e) => report('event-' + Date.now() + '-' + Math.random(), e));
  }
`;

function eventsOf(lines) {
  return lines
    .filter((l) => l.includes('VELLEAF-TEST ["event-'))
    .map((l) => JSON.parse(l.slice(l.indexOf('VELLEAF-TEST ') + 13))[1]);
}

describe('native drag-and-drop', () => {
  test('dropping files of any kind sends drag-enter then drag-drop with absolute paths', async () => {
    const user = tempUser();
    const folder = join(user.dir, 'drop here');
    mkdirSync(folder);
    const pdf = join(folder, '书 one.pdf');
    const text = join(folder, 'notes.txt');
    writeFileSync(pdf, tinyPdf());
    writeFileSync(text, 'notes');
    const { host } = await runInPage(RECORD_EVENTS, { env: { ...desktop.env, ...user.env }, keep: true });
    let source;
    try {
      const target = await findWindow(desktop.env);
      source = await startDragSource({ ...desktop.env, ...user.env }, [pdf, text, folder], target);
      await dragOnto(desktop.env, source.id, target);
      await waitFor(() => eventsOf(host.lines).length >= 1, { what: 'drag-enter' });
      await xdotool(desktop.env, 'mouseup', '1');
      await waitFor(() => eventsOf(host.lines).some((e) => e.event === 'drag-drop'), { what: 'drag-drop' });

      const events = eventsOf(host.lines);
      assert.equal(events[0].event, 'drag-enter');
      assert.deepEqual(events[0].payload.paths, [pdf, text, folder]);
      const drop = events.find((e) => e.event === 'drag-drop');
      assert.deepEqual(drop.payload.paths, [pdf, text, folder]);
      assert.equal(typeof drop.payload.position.x, 'number');
      assert.ok(!events.slice(events.indexOf(drop)).some((e) => e.event === 'drag-leave'),
        'no drag-leave after the drop');
    } finally {
      source?.kill();
      await host.stop();
      user.remove();
    }
  });

  test('a drag that leaves the window again sends drag-leave', async () => {
    const user = tempUser();
    const pdf = join(user.dir, 'a.pdf');
    writeFileSync(pdf, tinyPdf());
    const { host } = await runInPage(RECORD_EVENTS, { env: { ...desktop.env, ...user.env }, keep: true });
    let source;
    try {
      const target = await findWindow(desktop.env);
      source = await startDragSource({ ...desktop.env, ...user.env }, [pdf], target);
      const { from } = await dragOnto(desktop.env, source.id, target);
      await waitFor(() => eventsOf(host.lines).length >= 1, { what: 'drag-enter' });
      await xdotool(desktop.env, 'mousemove', String(from.x), String(from.y));
      await sleep(200);
      await xdotool(desktop.env, 'mousemove', String(from.x + 5), String(from.y + 5));
      await waitFor(() => eventsOf(host.lines).some((e) => e.event === 'drag-leave'), { what: 'drag-leave' });
      await xdotool(desktop.env, 'mouseup', '1');
      await sleep(300);
      const events = eventsOf(host.lines);
      assert.deepEqual(events.map((e) => e.event), ['drag-enter', 'drag-leave']);
      assert.equal(events[1].payload, null);
    } finally {
      source?.kill();
      await host.stop();
      user.remove();
    }
  });
});

describe('fullscreen', () => {
  test('setFullscreen fills the screen, reaches the page as a resize, and comes back', async () => {
    const user = tempUser();
    try {
      const { results } = await runInPage(`
        const resized = () => new Promise((r) => addEventListener('resize', r, { once: true }));
        // isFullscreen reports what the window manager has applied, which may trail the resize.
        const settle = async () => {
          for (let i = 0; i < 50 && (await host.isFullscreen()) !== want; i++) {
            await new Promise((r) => setTimeout(r, 100));
          }
        };
        let want = true;
        report('before', { full: await host.isFullscreen(), w: innerWidth, h: innerHeight });
        let resize = resized();
        report('set', await host.setFullscreen(true));
        await resize;
        await settle();
        report('on', { full: await host.isFullscreen(), w: innerWidth, h: innerHeight });
        want = false;
        resize = resized();
        await host.setFullscreen(false);
        await resize;
        await settle();
        report('off', { full: await host.isFullscreen(), w: innerWidth, h: innerHeight });
      `, { env: { ...desktop.env, ...user.env } });
      assert.deepEqual(results.before, { full: false, w: 1100, h: 800 });
      assert.equal(results.set, null);
      assert.deepEqual(results.on, { full: true, w: 1600, h: 1200 });
      assert.deepEqual(results.off, { full: false, w: 1100, h: 800 });
    } finally {
      user.remove();
    }
  });
});

describe('open dialog', () => {
  const dialogWindow = () =>
    waitFor(() => xdotool(desktop.env, 'search', '--onlyvisible', '--name', '^打开 PDF$').catch(() => ''),
      { what: 'the open dialog' });

  test('resolves with the chosen path, refuses a second dialog, and resolves null on cancel', async () => {
    const user = tempUser();
    const pdf = join(user.dir, 'pick me.pdf');
    writeFileSync(pdf, tinyPdf());
    const options = "{ title: '打开 PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }], multiple: false, directory: false }";
    const { host } = await runInPage(`
      const first = host.openDialog(${options});
      try { await host.openDialog(${options}); } catch (err) { report('second', err); }
      report('picked', await first);
      report('cancelled', await host.openDialog(${options}));
    `, { env: { ...desktop.env, ...user.env }, keep: true, until: 'second' });
    try {
      assert.match(reportsOf(host.lines).second, /already open/);
      let dialog = await dialogWindow();
      await sleep(500);
      await activateWindow(desktop.env, dialog);
      await xdotool(desktop.env, 'key', 'ctrl+l');
      await sleep(200);
      await xdotool(desktop.env, 'type', '--delay', '10', pdf);
      await sleep(200);
      await xdotool(desktop.env, 'key', 'Return');
      await waitFor(() => 'picked' in reportsOf(host.lines), { what: 'the chosen path' });
      assert.equal(reportsOf(host.lines).picked, pdf);

      dialog = await dialogWindow();
      await sleep(500);
      await activateWindow(desktop.env, dialog);
      await xdotool(desktop.env, 'key', 'Escape');
      await waitFor(() => 'cancelled' in reportsOf(host.lines), { what: 'the cancelled dialog' });
      assert.equal(reportsOf(host.lines).cancelled, null);
    } finally {
      await host.stop();
      user.remove();
    }
  });
});
