// The desktop entry as a file manager uses it: the desktop's MIME database names Velleaf for
// application/pdf, and opening a PDF runs the entry's Exec line with the file, which the
// reader opens. GIO's `gio open` does what GNOME's file manager does on a double-click.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import {
  BUILD_DIR,
  GRAPHICS_ENV,
  ROOT,
  dataFile,
  findWindow,
  startDesktop,
  tempUser,
  tinyPdf,
  waitFor,
  waitForJson,
  xdotool,
} from './helpers.mjs';

const run = promisify(execFile);
const APP = 'org.velleaf.Velleaf';

/** True once process `pid` has ended (gone, or a zombie nobody has collected yet). */
function ended(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

let desktop;
before(async () => {
  desktop = await startDesktop({ wm: true });
});
after(() => desktop.stop());

test('a PDF opened from the file manager opens in Velleaf through the desktop entry', async () => {
  const user = tempUser();
  // The entry where the package puts it, in the first data folder, and the executable on PATH.
  const share = join(user.dir, 'share');
  mkdirSync(join(share, 'applications'), { recursive: true });
  copyFileSync(join(ROOT, 'host', `${APP}.desktop`), join(share, 'applications', `${APP}.desktop`));
  await run('update-desktop-database', [join(share, 'applications')]);
  const env = {
    ...process.env,
    ...desktop.env,
    ...user.env,
    // Ours first, then the system folders for the MIME database that tells a PDF by its bytes.
    XDG_DATA_DIRS: `${share}:/usr/share`,
    PATH: `${BUILD_DIR}:${process.env.PATH}`,
    ...GRAPHICS_ENV,
  };
  delete env.XDG_CURRENT_DESKTOP;
  const book = join(user.dir, 'from the file manager.pdf');
  writeFileSync(book, tinyPdf());
  let id;
  try {
    const { stdout } = await run('gio', ['mime', 'application/pdf'], { env });
    assert.match(stdout, new RegExp(`Default application for .application/pdf.: ${APP}\\.desktop`));

    // The reader inherits gio's output: leave it unconnected, or waiting for gio's output to
    // end would wait for the reader to close.
    const opener = spawn('gio', ['open', book], { env, stdio: 'ignore' });
    const [code] = await once(opener, 'exit');
    assert.equal(code, 0, 'gio open finds an application for the PDF');
    const data = await waitForJson(dataFile(user), (d) => Object.keys(d.progress ?? {}).length > 0,
      { timeout: 60000, what: 'the book in data.json' });
    assert.match(JSON.stringify(data.recents), /from the file manager\.pdf/);
    id = await findWindow(desktop.env);

    // A dock on X11 ties the window to the entry by its class, so they must agree.
    const entry = readFileSync(join(share, 'applications', `${APP}.desktop`), 'utf8');
    const wmClass = (await run('xprop', ['-id', id, 'WM_CLASS'], { env })).stdout;
    const [, instance, klass] = wmClass.match(/= "(.*)", "(.*)"/);
    assert.equal(entry.match(/^StartupWMClass=(.*)$/m)[1], klass, `WM_CLASS is ${instance}, ${klass}`);
  } finally {
    // The reader runs on its own, not as gio's child: end it by the pid its window names.
    id ??= await findWindow(desktop.env, 3000).catch(() => undefined);
    if (id) {
      const pid = Number(await xdotool(desktop.env, 'getwindowpid', id).catch(() => ''));
      if (pid > 0) {
        process.kill(pid, 'SIGTERM');
        // Its folders go once it has stopped writing to them.
        await waitFor(() => ended(pid), { timeout: 10000, what: 'the reader to end' }).catch(() => {});
      }
    }
    user.remove();
  }
});
