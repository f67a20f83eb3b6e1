// The reading-data file and the kept views when the disk misbehaves: a data file that is no
// file, saves that fail, temporaries left by a killed writer.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dataFile, launch, reportsOf, runInPage, startDesktop, tempUser, VELLEAF, waitFor, waitForJson } from './helpers.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: false });
});
after(() => desktop.stop());

/** A page-script snippet: waits until the toast says something matching `re`, and says what. */
const waitForToast = (re) => `await new Promise((resolve) => {
  const toast = document.getElementById('toast');
  const look = () => ${re}.test(toast.textContent) && (resolve(), true);
  if (!look()) new MutationObserver(look).observe(toast, { childList: true, characterData: true, subtree: true });
});`;

describe('a data file that is no regular file', () => {
  const SPECIALS = [
    ['a FIFO', (file) => execFileSync('mkfifo', [file])],
    ['a link to /dev/zero', (file) => symlinkSync('/dev/zero', file)],
  ];
  for (const [name, make] of SPECIALS) {
    test(`${name}: the reader starts, says it cannot read it, leaves it alone and ends on SIGTERM`, async () => {
      const user = tempUser();
      const file = dataFile(user);
      mkdirSync(dirname(file), { recursive: true });
      make(file);
      try {
        const { results, host: launched } = await runInPage(`
          ${waitForToast('/无法读取阅读记录文件/')}
          report('toast', document.getElementById('toast').textContent);
        `, { env: { ...desktop.env, ...user.env }, keep: true });
        assert.equal(results.toast, '无法读取阅读记录文件，本次的阅读进度不会保存');
        launched.child.kill('SIGTERM');
        assert.equal(await launched.exited, 0);
        assert.ok(!lstatSync(file).isFile(), 'the data file was left as it was');
      } finally {
        user.remove();
      }
    });
  }
});

test('failing saves are told once, tried again, and written once the folder can take them', async () => {
  const user = tempUser();
  const file = dataFile(user);
  // A file where the data folder should be: no save can make it.
  writeFileSync(dirname(file), 'in the way');
  try {
    const { host: launched } = await runInPage(`
      const toast = document.getElementById('toast');
      let told = /无法保存阅读记录/.test(toast.textContent) ? 1 : 0;
      new MutationObserver(() => { if (/无法保存阅读记录/.test(toast.textContent)) told++; })
        .observe(toast, { childList: true, characterData: true, subtree: true });
      ${waitForToast('/无法保存阅读记录/')}
      report('toast', toast.textContent);
      // The test clears the way after a few tries; the store writes without being asked again.
      while (!(await host.invoke('load_data'))) await new Promise((r) => setTimeout(r, 200));
      report('told', told);
    `, { env: { ...desktop.env, ...user.env }, keep: true, until: 'toast', timeout: 60000 });
    try {
      await waitFor(() => launched.lines.filter((l) => l.includes('store save failed')).length >= 2,
        { timeout: 30000, what: 'a second failed save' });
      rmSync(dirname(file));
      await launched.waitForLine(/VELLEAF-TEST \["done"/, 60000);
      const results = reportsOf(launched.lines);
      assert.equal(results.toast, '无法保存阅读记录（磁盘已满或文件夹只读？），稍后会自动重试');
      assert.equal(results.told, 1, 'told once, not at every try');
      await waitForJson(file, (d) => d.migrated === true);
    } finally {
      await launched.stop();
    }
  } finally {
    user.remove();
  }
});

test('kept-view temporaries a killed writer left are removed at start; a live writer keeps its own', async () => {
  const user = tempUser();
  const views = join(user.env.XDG_CACHE_HOME, 'velleaf', 'views');
  mkdirSync(views, { recursive: true });
  // 2147483646 is above any pid the kernel gives: that writer is surely gone.
  const dead = ['.00112233445566ff.png.tmp-2147483646-0', '.00112233445566ff.json.tmp-2147483646-1'];
  const kept = [`.00112233445566ff.png.tmp-${process.pid}-0`, '00112233445566ff.png', 'other'];
  for (const name of [...dead, ...kept]) writeFileSync(join(views, name), 'x');
  const launched = launch(VELLEAF, [], { ...desktop.env, ...user.env });
  try {
    await waitFor(() => dead.every((name) => !existsSync(join(views, name))),
      { timeout: 30000, what: 'the dead writer\'s temporaries to go' });
    assert.deepEqual(readdirSync(views).sort(), [...kept].sort());
  } finally {
    await launched.stop();
    user.remove();
  }
});
