// Velleaf reader page: the entry module. It wires the modules under reader/
// together and starts them in order; the reading work itself lives there (see
// README.md for the module map). The same files run inside the Velleaf host
// (which injects `window.velleafHost` before any page script) and in a plain
// browser served over HTTP.

import { bindAccessibility } from './reader/a11y.js';
import { bindInput } from './reader/input.js';
import { bindKeysHelp } from './reader/keys-help.js';
import { applyMotionClass } from './reader/motion.js';
import { openFromQuery, openLaunchPdf, renderRecents } from './reader/opening.js';
import { flushWhenHidden, store } from './reader/store.js';
import { applyTone } from './reader/tones.js';
import { applySpreadLabel, applyTurnStyleLabel } from './reader/ui.js';

async function start() {
  await store.init();
  applyTone();
  applyMotionClass();
  applyTurnStyleLabel();
  applySpreadLabel();
  renderRecents();
  await openLaunchPdf();
  await openFromQuery();
}

flushWhenHidden();
bindInput();
bindKeysHelp();
bindAccessibility();
start();
