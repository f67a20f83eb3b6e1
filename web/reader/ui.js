// The small pieces of the interface that many operations update: the one
// message line (toast), the page indicator and the tool-bar labels.

import { $, pageIndicator, toast } from './dom.js';
import { indicatorParts, loadPageLabels } from './page-labels.js';
import * as state from './state.js';
import { spreadMode, turnStyle } from './store.js';

export const TOAST_MS = 2600;
export const INDICATOR_HIDE_MS = 2500;
const DEFAULT_TURN_MS = 300;

let indicatorTimer = null;
// One hide timer for the whole page: a new message replaces the shown one at
// once, and the toast hides `ms` after the latest call.
let toastTimer = null;

/** Shows `msg` as plain text in the one message line and hides it `ms` later. */
export function showToast(msg, ms = TOAST_MS) {
  toast.textContent = msg;
  toast.classList.remove('fade-out');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.add('fade-out'), ms);
}

/** Time to read `msg`: at least 5 s, and more for a longer text (a long file name). */
export const readingMs = (msg) => Math.max(5000, 2000 + 150 * msg.length);

/** Says why something could not be done, shown long enough to read its file name and reason. */
export function showRefusal(msg) {
  showToast(msg, readingMs(msg));
}

/**
 * The page-turn duration in milliseconds, read afresh from the style token
 * `--turn-ms` so that the style sheet stays the one place that sets it.
 */
export function turnDurationMs() {
  const raw = getComputedStyle(document.documentElement).getPropertyValue('--turn-ms');
  const ms = parseFloat(raw);
  return Number.isFinite(ms) ? ms : DEFAULT_TURN_MS;
}

/**
 * Writes the indicator. A printed label is the PDF's own text, of any length: it
 * goes in a box of its own that the style sheet clamps, with the whole of it on hover.
 */
function writeIndicator({ printed, rest }) {
  if (printed === null) {
    pageIndicator.textContent = rest;
    return;
  }
  const label = document.createElement('span');
  label.className = 'page-label';
  label.textContent = printed;
  label.title = printed;
  pageIndicator.replaceChildren(label, rest);
}

export function showIndicator() {
  if (!state.pdfDoc) return;
  const doc = state.pdfDoc;
  const parts = () => indicatorParts(state.visiblePages(), doc.numPages);
  writeIndicator(parts());
  // The labels are read once per document; the first indicator may come before
  // them. The indicator is a live region: it is written again only if they change it.
  loadPageLabels().then(() => {
    if (doc !== state.pdfDoc || pageIndicator.classList.contains('fade-out')) return;
    const labelled = parts();
    if (pageIndicator.textContent !== (labelled.printed ?? '') + labelled.rest) writeIndicator(labelled);
  });
  pageIndicator.classList.remove('fade-out');
  clearTimeout(indicatorTimer);
  indicatorTimer = setTimeout(() => pageIndicator.classList.add('fade-out'), INDICATOR_HIDE_MS);
}

export function updateZoomLabel() {
  $('btnZoomReset').textContent = `缩放 ${Math.round(state.userZoom * 100)}%`;
}

export function applyTurnStyleLabel() {
  $('btnTurnStyle').textContent = turnStyle() === 'curl' ? '翻页 · 卷页' : '翻页 · 平移';
}

export function applyDirectionLabel() {
  $('btnDirection').textContent = state.rightToLeft ? '从右到左' : '从左到右';
}

export function applySpreadLabel() {
  $('btnSpread').textContent = spreadMode() ? '双页' : '单页';
}
