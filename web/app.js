// Velleaf reader page: the entry module. It wires the modules under reader/
// together and starts them in order; the reading work itself lives there (see
// README.md for the module map). The same files run inside the Velleaf host
// (which injects `window.velleafHost` before any page script) and in a plain
// browser served over HTTP.

import { bindInput } from './reader/input.js';
import {
  mark, openFromQuery, openLaunchPdf, renderRecents, startWorker, waitForStore,
} from './reader/opening.js';
import { flushWhenHidden, store } from './reader/store.js';
import { applySpreadLabel, applyTurnStyleLabel } from './reader/ui.js';

mark('modules evaluated');

// The launch PDF is asked for, read and parsed while the store loads; the
// opening waits for the store only where it reads the stored position.
async function start() {
  const loading = store.init().then(() => mark('store loaded'));
  waitForStore(loading);
  const launched = openLaunchPdf();
  await loading;
  applyTurnStyleLabel();
  applySpreadLabel();
  renderRecents();
  await launched;
  await openFromQuery();
}

flushWhenHidden();
bindInput();
startWorker();
start();
