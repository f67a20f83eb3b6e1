// The real host under Xvfb: its window, its start and its end.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  VELLEAF,
  closeWindow,
  findWindow,
  launch,
  startDesktop,
  tempUser,
  waitFor,
  windowSize,
  xdotool,
} from './helpers.mjs';

describe('main window', () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop({ wm: true });
  });
  after(() => desktop.stop());

  test('opens at 1100x800, cannot be shrunk below 640x480, and closing it exits 0', async () => {
    const user = tempUser();
    const host = launch(VELLEAF, [], { ...desktop.env, ...user.env });
    try {
      const id = await findWindow(desktop.env);
      await waitFor(async () => {
        const { width, height } = await windowSize(desktop.env, id);
        return width === 1100 && height === 800;
      }, { what: 'the window at 1100x800' });

      await xdotool(desktop.env, 'windowsize', '--sync', id, '200', '150').catch(() => {});
      await waitFor(async () => {
        const { width, height } = await windowSize(desktop.env, id);
        return width === 640 && height === 480;
      }, { what: 'the window held at 640x480' });

      await closeWindow(desktop.env, id);
      assert.equal(await host.exited, 0);
    } finally {
      await host.stop();
      user.remove();
    }
  });
});

test('without a display it says so in one line and exits 101', async () => {
  const user = tempUser();
  const host = launch(VELLEAF, [], { ...user.env, DISPLAY: '', WAYLAND_DISPLAY: '' }, { pty: false });
  try {
    assert.equal(await host.exited, 101);
    const lines = host.stderr.trim().split('\n');
    assert.equal(lines.length, 1);
    assert.match(lines[0], /^velleaf: cannot open a display/);
  } finally {
    user.remove();
  }
});
