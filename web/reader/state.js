// The shared reader state: the open document, the page and zoom shown, the
// rotation, the part zoom and the turn in progress. Other modules import this
// module whole (`import * as state`) and read its values as live, read-only
// bindings (`state.currentPage`); a value changes only through the setter
// named for it, so every change can be found by its name.

import { isPlainObject, progressRecords, spreadMode, store } from './store.js';

const ZOOM_MIN = 0.5;
const ZOOM_MAX = 4;

let pdfDoc = null;
let docId = null;
let currentPage = 1;
let userZoom = 1;
// The zoom follows the stage's width (fit width) rather than a fixed factor.
let fitWidth = false;
let baseScale = 1;
let animating = false;
let pendingTurn = 0;
let rotation = 0;
// The open book reads from right to left: its spreads, click sides, arrow keys
// and turn animations are mirrored.
let rightToLeft = false;
let partZoom = null;
let partZoomBaseCanvas = null;
// Every direct show and every turn that commits takes the next number, so an
// operation that finishes late can tell that a later one has taken over.
let viewRequest = 0;
// Counts the times a show or a part-zoom view replaced what the page host
// holds; a running turn animation gives way when it changes.
let viewEpoch = 0;

export {
  pdfDoc, docId, currentPage, userZoom, fitWidth, baseScale, animating, pendingTurn,
  rotation, rightToLeft, partZoom, partZoomBaseCanvas, viewRequest, viewEpoch,
};

/** Makes `doc` the open document, known in the store by `id`. */
export function setDocument(doc, id) {
  pdfDoc = doc;
  docId = id;
}

export function setCurrentPage(p) {
  currentPage = p;
}

export function setUserZoom(z) {
  userZoom = z;
}

/** Whether the zoom is worked out from the stage's width at every fit. */
export function setFitWidth(on) {
  fitWidth = on;
}

/** The fit scale, CSS pixels per point at zoom 1. */
export function setBaseScale(s) {
  baseScale = s;
}

// Background work waiting for the running turn to end.
let turnEndWaiters = [];

export function setAnimating(on) {
  animating = on;
  if (on) return;
  const waiters = turnEndWaiters;
  turnEndWaiters = [];
  for (const resolve of waiters) resolve();
}

/**
 * Resolves once no turn runs. A turn queued behind the one that ends starts
 * at once, so callers check `animating` again when this resolves.
 */
export function turnEnded() {
  return animating ? new Promise((resolve) => turnEndWaiters.push(resolve)) : Promise.resolve();
}

/** Resolves once no turn runs (a turn queued behind the ending one included). */
export async function whenNoTurn() {
  while (animating) await turnEnded();
}

/** The direction of the turn queued behind the running one; 0 for none. */
export function setPendingTurn(dir) {
  pendingTurn = dir;
}

/** The interface's rotation in degrees: 0, 90 or 270. */
export function setRotation(deg) {
  rotation = deg;
}

/** The open book's reading direction: true for right to left. */
export function setRightToLeft(on) {
  rightToLeft = on;
}

/**
 * The turn meant by the screen's right side (1) or left side (-1), an arrow
 * key or a click there: forwards on the right, unless the book reads from
 * right to left.
 */
export const turnTowards = (side) => (rightToLeft ? -side : side);

/** The zone shown magnified ('top', 'middle', 'bottom'), or null for the whole page. */
export function setPartZoom(zone) {
  partZoom = zone;
}

/** The whole-page layer held aside while a part zoom is shown, or null. */
export function setPartZoomBaseCanvas(canvas) {
  partZoomBaseCanvas = canvas;
}

/** Takes the next view-request number, making every earlier request stale. */
export function takeViewRequest() {
  viewRequest += 1;
  return viewRequest;
}

/** Records that a show or a part-zoom view replaced what the page host holds. */
export function noteViewReplaced() {
  viewEpoch += 1;
}

export const clampZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

// ---- The views of the open document ----

/** The two-page view is in force: the setting is on and the interface is not rotated. */
export const spreadActive = () => spreadMode() && rotation === 0;

/** The first page of the view that holds page p: the cover alone, then 2-3, 4-5, ... */
export function spreadStart(p) {
  if (!spreadActive()) return p;
  if (p <= 1) return 1;
  return p % 2 === 0 ? p : p - 1;
}

export function visiblePages() {
  if (!pdfDoc) return [];
  if (!spreadActive()) return [currentPage];
  const s = spreadStart(currentPage);
  return s > 1 && s + 1 <= pdfDoc.numPages ? [s, s + 1] : [s];
}

/** The pages on view as they stand on screen, from left to right. */
export function pagesLeftToRight() {
  const pages = visiblePages();
  return rightToLeft ? pages.reverse() : pages;
}

// ---- The open document's stored record ----

/**
 * The open document's progress record, created empty (without a write) when
 * it has none; null when no document is open.
 */
export function docState() {
  if (docId === null) return null;
  const records = progressRecords();
  if (!isPlainObject(records[docId])) records[docId] = {};
  return records[docId];
}

/** Records the reading position of the open document and requests a write. */
export function saveProgress() {
  const rec = docState();
  if (!rec) return;
  rec.page = currentPage;
  rec.zoom = userZoom;
  if (fitWidth) rec.fit = 'width';
  else delete rec.fit;
  rec.ts = Date.now();
  store.save();
}

/** The open document's live bookmark list (an unstored empty one without a document). */
export function getBookmarks() {
  const rec = docState();
  if (!rec) return [];
  if (!Array.isArray(rec.bookmarks)) rec.bookmarks = [];
  return rec.bookmarks;
}

export const isBookmarked = (p) => docId !== null && getBookmarks().includes(p);
