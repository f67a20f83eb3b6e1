// Where the reader was before each jump, so that Alt+Left (or the mouse's back
// button) can return there and Alt+Right go forward again, as in a browser.
// A jump is a link, an outline or bookmark entry, the go-to-page box, Home or
// End, or a search moving to another page; ordinary turns are not steps.

import { stage } from './dom.js';
import { showPage } from './render.js';
import * as state from './state.js';

// Enough for any reading session; the oldest places go first.
const HISTORY_LIMIT = 100;

let back = [];
let forward = [];
// The document the places belong to; another one starts a new history.
let historyDoc = null;

function sameDocument() {
  if (historyDoc !== state.pdfDoc) {
    historyDoc = state.pdfDoc;
    back = [];
    forward = [];
  }
}

/** Shows the view holding page `num` as a jump: the place left becomes a step back. */
export function jumpTo(num) {
  if (!state.pdfDoc) return Promise.resolve(false);
  sameDocument();
  const from = state.currentPage;
  if (state.spreadStart(num) !== state.spreadStart(from)) {
    if (back.at(-1) !== from) back.push(from);
    if (back.length > HISTORY_LIMIT) back.shift();
    forward = [];
  }
  return showAtTop(num);
}

/** Shows the view holding page `num`; a page larger than the stage is shown from its top. */
async function showAtTop(num) {
  const shown = await showPage(num);
  if (shown) stage.scrollTop = 0;
  return shown;
}

function step(from, to) {
  if (!state.pdfDoc) return;
  sameDocument();
  // A place that no longer differs from the view (the spread holds both) is passed over.
  let target;
  do target = from.pop();
  while (target !== undefined && state.spreadStart(target) === state.spreadStart(state.currentPage));
  if (target === undefined) return;
  to.push(state.currentPage);
  showAtTop(target);
}

/** Back to where the last jump started (Alt+Left, the mouse's back button). */
export function goBack() {
  step(back, forward);
}

/** Forward again to where a step back came from (Alt+Right, the mouse's forward button). */
export function goForward() {
  step(forward, back);
}

/** The places behind and ahead, oldest first (for tests and diagnostics). */
export function historyPlaces() {
  sameDocument();
  return { back: [...back], forward: [...forward] };
}
