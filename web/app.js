// Velleaf reader page: the entry module. It wires the modules under reader/
// together and starts them in order; the reading work itself lives there (see
// README.md for the module map). The same files run inside the Velleaf host
// (which injects `window.velleafHost` before any page script) and in a plain
// browser served over HTTP.

import { bindAccessibility } from './reader/a11y.js';
import { bindBarMenus } from './reader/bar-menu.js';
import { bindFind, hasSearched, highlighterFor } from './reader/find.js';
import { bindHighlights, drawHighlights } from './reader/highlights.js';
import { jumpTo } from './reader/history.js';
import { bindInput } from './reader/input.js';
import { bindKeysHelp } from './reader/keys-help.js';
import { applyMotionClass } from './reader/motion.js';
import { bindOverview } from './reader/overview.js';
import {
  mark, openFromQuery, openLaunchPdf, renderRecents, reportSaveTrouble, reportStartRefusals, reportStoreTrouble,
  startWorker, waitForStore,
} from './reader/opening.js';
import { bindProperties } from './reader/properties.js';
import { onViewMounted, prepareWithView } from './reader/render.js';
import { flushWhenHidden, store } from './reader/store.js';
import { configurePageLayers, mountPageLayers, preparePageLayers } from './reader/text-layer.js';
import { bindTextSelection } from './reader/text-select.js';
import { applyTone } from './reader/tones.js';
import { applySpreadLabel, applyTurnStyleLabel } from './reader/ui.js';
import { bindViewKeeping } from './reader/view-keeping.js';

mark('modules evaluated');

// The launch PDF is asked for, read and parsed while the store loads; the
// opening waits for the store only where it reads the stored position. The
// tone and motion settings apply as soon as the store has them, before any
// page of that opening is drawn.
async function start() {
  const loading = store.init().then(() => {
    mark('store loaded');
    applyTone();
    applyMotionClass();
  });
  waitForStore(loading);
  const launched = openLaunchPdf();
  await loading;
  reportStoreTrouble();
  applyTurnStyleLabel();
  applySpreadLabel();
  renderRecents();
  await launched;
  // After the launch file's own opening, whose messages would hide this one.
  await reportStartRefusals();
  await openFromQuery();
}

flushWhenHidden();
store.onSaveFailed(reportSaveTrouble);
bindViewKeeping();
configurePageLayers({ onInternalLink: jumpTo, highlighterFor, searched: hasSearched, onLayerReady: drawHighlights });
prepareWithView(preparePageLayers);
onViewMounted(mountPageLayers);
bindTextSelection();
bindInput();
bindBarMenus();
startWorker();
bindFind();
bindKeysHelp();
bindProperties();
bindOverview();
bindHighlights();
bindAccessibility();
start();
