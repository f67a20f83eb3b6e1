// Velleaf reader page: one module that does all the reading work. The same file
// runs inside the Velleaf host (which injects `window.velleafHost` before any
// page script) and in a plain browser served over HTTP.

// ---------------------------------------------------------------------------
// Elements
// ---------------------------------------------------------------------------

/** The element with this id, or null when the document has none. */
export const $ = (id) => document.getElementById(id);

export const topbar = $('topbar');
export const stage = $('stage');
export const pageHost = $('pageHost');
export const startScreen = $('startScreen');
export const pageIndicator = $('pageIndicator');
export const outlinePanel = $('outlinePanel');
export const outlineList = $('outlineList');
export const bookmarkPanel = $('bookmarkPanel');
export const bookmarkList = $('bookmarkList');
export const jumpBox = $('jumpBox');
export const jumpInput = $('jumpInput');
export const jumpTotal = $('jumpTotal');
export const toast = $('toast');
export const dropMask = $('dropMask');
export const fileInput = $('fileInput');
export const docTitle = $('docTitle');
export const recentBox = $('recentBox');
export const recentList = $('recentList');

// ---------------------------------------------------------------------------
// Messages and motion
// ---------------------------------------------------------------------------

export const TOAST_MS = 2600;
const DEFAULT_TURN_MS = 300;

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

/**
 * The page-turn duration in milliseconds, read afresh from the style token
 * `--turn-ms` so that the style sheet stays the one place that sets it.
 */
export function turnDurationMs() {
  const raw = getComputedStyle(document.documentElement).getPropertyValue('--turn-ms');
  const ms = parseFloat(raw);
  return Number.isFinite(ms) ? ms : DEFAULT_TURN_MS;
}
