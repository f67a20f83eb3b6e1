// Kept views: when the reader has shown a view of a book and left it alone for
// a moment, the host keeps a picture of it; a later launch that will show that
// very view paints the picture at once, long before this page has started, and
// this page takes over once it has drawn the same view (`handOver`). Keys
// pressed meanwhile were held by the host and act here then.
//
// A picture stands for the reading data the view depends on (the `fields`
// below); the host shows it only while they all still hold, and only for the
// window size it was taken in. A document that needed a password is never kept.

import { pageIndicator, stage, startScreen, toast, topbar } from './dom.js';
import { host, IN_HOST } from './host.js';
import { onViewMounted } from './render.js';
import * as state from './state.js';
import { progressRecords, settings, store } from './store.js';

// Long enough for the page indicator and a message to have faded.
export const REST_MS = 3200;
// The top bar slides up once the first view is in place.
const SETTLE_LIMIT_MS = 400;

// The book on show when it is one a picture may be kept of: its path, else null.
let keptPath = null;
let restTimer = null;
// What the last kept picture showed, so that an unchanged view is not kept again.
let lastKept = null;
let handedOver = false;

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

/** A JSON pointer to the member `key` of the object at `base`. */
const pointer = (base, key) => `${base}/${String(key).replace(/~/g, '~0').replace(/\//g, '~1')}`;

/** The reading data the shown view is drawn from, as [pointer, value] pairs. */
export function viewFields() {
  const record = progressRecords()[state.docId] ?? {};
  const base = pointer('/progress', state.docId);
  const fields = ['page', 'zoom', 'bookmarks', 'direction'].map((key) => [pointer(base, key), record[key] ?? null]);
  fields.push(['/settings', settings()]);
  return fields;
}

/** The book now on show may be kept (a path, not a file object) unless it needed a password. */
export function noteBookShown(path, passwordProtected) {
  keptPath = path && !passwordProtected ? path : null;
  lastKept = null;
  scheduleKeeping();
}

const isOpen = (el) => el && !el.classList.contains('closed');

/** Nothing but the view itself is on show, as after a launch once the bars have settled. */
function atRest() {
  if (document.hidden || !state.pdfDoc || state.partZoom || state.animating || state.pendingTurn) return false;
  if (!startScreen.classList.contains('closed')) return false;
  if (topbar.classList.contains('show') || topbar.classList.contains('hidden-doc')) return false;
  if (!toast.classList.contains('fade-out') || !pageIndicator.classList.contains('fade-out')) return false;
  if (stage.scrollTop !== 0 || stage.scrollLeft !== 0) return false;
  if (String(window.getSelection?.() ?? '') !== '') return false;
  const overlays = document.querySelectorAll('#viewport > :is(aside, [role="dialog"], [role="search"], #dropMask)');
  return ![...overlays].some(isOpen);
}

/** Asks the host to keep the view on show, unless it already keeps this one. */
async function keepView() {
  if (!keptPath) return;
  const fields = viewFields();
  const shown = JSON.stringify([keptPath, fields, innerWidth, innerHeight, devicePixelRatio]);
  if (shown === lastKept) return;
  // The host checks the fields against the stored data, which must hold them first.
  await store.settle();
  try {
    await host.saveViewSnapshot(keptPath, fields);
    lastKept = shown;
  } catch (err) {
    console.error('view not kept', err);
  }
}

function scheduleKeeping() {
  if (!IN_HOST || !keptPath) return;
  clearTimeout(restTimer);
  restTimer = setTimeout(() => {
    restTimer = null;
    // Something else is on show: try again later rather than keep it.
    if (atRest()) keepView();
    else scheduleKeeping();
  }, REST_MS);
}

/**
 * When the reader closes, the view is kept as a launch would show it: the
 * message, the indicator and the bar go at once (the window goes anyway), and
 * the page is scrolled back to its top. A panel or a dialog on show, or a
 * turn under way, keeps nothing.
 */
async function keepBeforeClosing() {
  clearTimeout(restTimer);
  if (!keptPath || !state.pdfDoc) return;
  document.documentElement.classList.add('no-transitions');
  toast.classList.add('fade-out');
  pageIndicator.classList.add('fade-out');
  topbar.classList.remove('show');
  stage.scrollTo(0, 0);
  window.getSelection?.()?.removeAllRanges();
  if (!atRest()) return;
  await nextFrame();
  await nextFrame();
  await keepView();
}

/** The page has drawn its first view, or will draw none: the host's picture gives way. */
export async function handOver() {
  if (handedOver || !IN_HOST) return;
  handedOver = true;
  // The picture was taken with the top bar slid away; the bar leaves the start
  // screen's place with a short slide, over before the page shows through.
  await Promise.race([
    new Promise((resolve) => topbar.addEventListener('transitionend', resolve, { once: true })),
    new Promise((resolve) => setTimeout(resolve, SETTLE_LIMIT_MS)),
  ]);
  await nextFrame();
  await nextFrame();
  let keys = [];
  try {
    keys = await host.viewReady();
  } catch (err) {
    console.error('hand-over failed', err);
  }
  for (const key of Array.isArray(keys) ? keys : []) {
    // One at a time, as they were pressed: a turn under way takes the next one after it.
    while (state.animating) await nextFrame();
    replayKey(key);
  }
}

const isTextField = (el) => !!el?.matches?.('input, textarea') || !!el?.isContentEditable;

/**
 * Presses a held key again where the focus is now. A key made by a script
 * types nothing, so one that lands in a text field (Ctrl+F held with the
 * query typed after it) is typed there as the keyboard would have.
 */
function replayKey({ key, ctrlKey, altKey, shiftKey }) {
  const target = document.activeElement ?? document.body;
  const event = new KeyboardEvent('keydown', {
    key, ctrlKey: !!ctrlKey, altKey: !!altKey, shiftKey: !!shiftKey, bubbles: true, cancelable: true,
  });
  if (!target.dispatchEvent(event) || ctrlKey || altKey || !isTextField(target)) return;
  if ([...key].length === 1) document.execCommand('insertText', false, key);
  else if (key === 'Backspace') document.execCommand('delete');
  else if (key === 'Delete') document.execCommand('forwardDelete');
}

export function bindViewKeeping() {
  onViewMounted(scheduleKeeping);
  store.onChange(scheduleKeeping);
  host.listen('flush-data', keepBeforeClosing);
}
