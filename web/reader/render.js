// Rendering and the page host: the fit scale, drawing pages with PDF.js, the
// render cache, two-page spreads, and mounting the view that is shown. This
// module owns the page host's content; part zoom and turning dress it through
// the functions below.

import { pageHost, stage } from './dom.js';
import { isPlainPaper, pageFill, toneColors, tonePageCanvas } from './page-tone.js';
import * as state from './state.js';
import { showIndicator, updateZoomLabel } from './ui.js';

export const CACHE_LIMIT = 7;
// The cache's pixels, besides its count: at a high zoom or on a large screen a
// few canvases already hold this much. The newest entries always stay, so a
// view just drawn is never taken from under the show that asked for it.
export const CACHE_BYTES = 64 * 1024 * 1024;
const CACHE_KEPT = 3;
const STAGE_MARGIN = 48;
// The style sheet's scroll bar, which a page fitted to the width brings.
const SCROLLBAR_PX = 10;
const SCALE_EPSILON = 1e-6;
const PRERENDER_DELAY_MS = 60;
const BACKGROUND = { background: true };
const GUTTER_SHADOW = 'rgba(60,45,25,0.18)';
const GUTTER_CLEAR = 'rgba(60,45,25,0)';

/** Drawn views by key (a page number, `s<first page>` for a spread), least recently used first. */
export const renderCache = new Map();
// The render generation: a render that started before the latest
// invalidation is stale. Changed only by `invalidateRenders`.
export let renderSeq = 0;

export const deviceRatio = () => window.devicePixelRatio || 1;

/** The stage's free area for a view, in CSS pixels. */
export function stageArea() {
  return { availW: stage.clientWidth - STAGE_MARGIN, availH: stage.clientHeight - STAGE_MARGIN };
}

export function updateRibbon() {
  for (const r of pageHost.querySelectorAll('.bookmark-ribbon')) r.remove();
  if (!state.pdfDoc || state.partZoom !== null) return;
  const vis = state.pagesLeftToRight();
  vis.forEach((p, i) => {
    if (!state.isBookmarked(p)) return;
    const ribbon = document.createElement('div');
    ribbon.className = 'bookmark-ribbon';
    if (vis.length === 2) ribbon.style.right = i === 0 ? '53.5%' : '3.5%';
    pageHost.append(ribbon);
  });
}

/** Strips the page host of a part zoom's dressing. */
export function cleanupPartZoomDom() {
  pageHost.querySelector(':scope > .part-zoom-wrap')?.remove();
  pageHost.classList.remove('part-top', 'part-middle', 'part-bottom');
  pageHost.style.overflow = '';
  pageHost.style.height = '';
  pageHost.style.width = '';
}

// Canvases a render in progress still draws from (a spread's pages).
const inUse = new Set();

/**
 * Gives a canvas's pixels back at once instead of at the next garbage
 * collection, unless it is still shown or may still be: on screen, set aside
 * by part zoom, in use by a render, or held by a running turn.
 */
function release(canvas) {
  if (canvas.isConnected || canvas === state.partZoomBaseCanvas || inUse.has(canvas) || state.animating) return;
  canvas.width = 0;
  canvas.height = 0;
}

const cacheBytes = () => {
  let bytes = 0;
  for (const { canvas } of renderCache.values()) bytes += canvas.width * canvas.height * 4;
  return bytes;
};

/** Drops every rendering: what was drawn no longer fits. */
export function invalidateRenders() {
  renderSeq += 1;
  const dropped = [...renderCache.values()];
  renderCache.clear();
  for (const { canvas } of dropped) release(canvas);
}

/** The cached canvas under `key` when it was drawn at `scale`, marked as used; else null. */
export function cacheLookup(key, scale) {
  const entry = renderCache.get(key);
  if (!entry || Math.abs(entry.scale - scale) >= SCALE_EPSILON) return null;
  renderCache.delete(key);
  renderCache.set(key, entry);
  return entry.canvas;
}

export function cacheStore(key, canvas, scale) {
  renderCache.set(key, { canvas, scale });
  while (renderCache.size > CACHE_LIMIT || (renderCache.size > CACHE_KEPT && cacheBytes() > CACHE_BYTES)) {
    const oldest = renderCache.keys().next().value;
    const { canvas: dropped } = renderCache.get(oldest);
    renderCache.delete(oldest);
    release(dropped);
  }
}

/** The fit scale: the current page, or two of it side by side, inside the stage less its margin. */
export async function computeBaseScale() {
  const doc = state.pdfDoc;
  const vp = await pageBox(doc, state.currentPage);
  // A document opened meanwhile computes its own fit.
  if (doc !== state.pdfDoc) return;
  const { availW, availH } = stageArea();
  const columns = state.spreadActive() && doc.numPages > 1 ? 2 : 1;
  const fit = Math.min(availH / vp.height, availW / (vp.width * columns));
  state.setBaseScale(fit);
  if (state.fitWidth) {
    // Fitted to the width, the page is taller than the stage and scrolls.
    state.setUserZoom(state.clampZoom((availW - SCROLLBAR_PX) / (vp.width * columns) / fit));
    updateZoomLabel();
  }
}

/** A canvas with a backing store of w x h device pixels shown at cssW x cssH CSS pixels. */
export function makeCanvas(w, h, cssW, cssH) {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  canvas.style.width = `${cssW}px`;
  canvas.style.height = `${cssH}px`;
  canvas.className = 'page-layer';
  canvas.setAttribute('role', 'img');
  return canvas;
}

// PDF.js keeps what it made of every page it has drawn (the page's operator list, its
// decoded pictures) until told to let go, so a long read would hold more and more of the book.
// Pages this far from the reading place are let go once a drawing is done (the reader turns
// to the near ones next); one drawn again is read again from the document.
const KEEP_NEAR_PAGES = 3;
/** Pages drawn and not let go yet, with their document. */
const drawnPages = new Map();

/**
 * Takes note of `page` of `doc` as drawn (by the view or the overview) and lets go of what
 * PDF.js holds of every page drawn that is now far from the reading place.
 */
export function keepWhileNear(page, doc) {
  drawnPages.set(page, doc);
  for (const [held, heldDoc] of drawnPages) {
    if (heldDoc === state.pdfDoc && Math.abs(held.pageNumber - state.currentPage) <= KEEP_NEAR_PAGES) continue;
    // A page still being drawn says no, and is asked again after the next drawing; a document
    // let go has let go of its pages already.
    if (heldDoc !== state.pdfDoc || held.cleanup()) drawnPages.delete(held);
  }
}

/** Draws PDF page `num` of `doc` at `scale` CSS pixels per point, at the screen's resolution. */
export async function drawPage(doc, num, scale, { background = false } = {}) {
  const ratio = deviceRatio();
  let page;
  try {
    page = await doc.getPage(num);
  } catch (err) {
    if (released(doc)) throw err;
    console.error(`page ${num} cannot be drawn:`, err);
    // Page `num` has just failed: its sheet takes the first page's size.
    const box = await pageBox(doc, 1);
    return failedSheet(canvasFor({ width: box.width * scale * ratio, height: box.height * scale * ratio }, ratio), num);
  }
  const viewport = page.getViewport({ scale: scale * ratio });
  const canvas = canvasFor(viewport, ratio);
  // A tone other than plain paper recolours the page but not its pictures,
  // so PDF.js is asked where it drew them.
  const task = page.render({ canvas, viewport, recordImages: !isPlainPaper() });
  // PDF.js draws in slices and asks before each next one: drawing for later
  // steps aside while a turn animates, so that no frame of it waits.
  if (background) task.onContinue = (next) => state.whenNoTurn().then(next);
  try {
    await task.promise;
  } catch (err) {
    if (released(doc) || err?.name === 'RenderingCancelledException') throw err;
    // PDF.js leaves out, with a warning, what it cannot read; a drawing that
    // still breaks off is kept as far as it got, unless nothing was drawn.
    if (!hasInk(canvas)) {
      console.error(`page ${num} cannot be drawn:`, err);
      return failedSheet(canvas, num);
    }
    console.warn(`page ${num} drawn in part:`, err);
  }
  tonePageCanvas(canvas, page.imageCoordinates);
  canvas.setAttribute('aria-label', `第 ${num} 页`);
  keepWhileNear(page, doc);
  return canvas;
}

// The size in points assumed for a page whose own size cannot be read (A4).
const UNKNOWN_PAGE_BOX = { width: 595, height: 842 };

/**
 * The size in points of page `num` (its viewport at scale 1); for a page that
 * cannot be read, the first page's size, or A4 when that fails too.
 */
async function pageBox(doc, num) {
  for (const n of new Set([num, 1])) {
    try {
      return (await doc.getPage(n)).getViewport({ scale: 1 });
    } catch (err) {
      // A document let go answers no more questions, and may never answer.
      if (released(doc)) throw err;
      // A broken page: a size the document shows elsewhere will do.
    }
  }
  return UNKNOWN_PAGE_BOX;
}

const canvasFor = ({ width, height }, ratio) =>
  makeCanvas(Math.floor(width), Math.floor(height), Math.floor(width / ratio), Math.floor(height / ratio));

/** Whether `doc` has been let go (replaced by another), so drawing it no longer matters. */
const released = (doc) => doc.loadingTask?.destroyed === true;

/** Whether anything but white paper has been drawn on `canvas`. */
function hasInk(canvas) {
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] !== 0 && (data[i] < 250 || data[i + 1] < 250 || data[i + 2] < 250)) return true;
  }
  return false;
}

/** `canvas` as a sheet of the tone's paper saying that page `num` cannot be shown. */
function failedSheet(canvas, num) {
  const { paper, ink } = toneColors();
  // The ink softened towards the paper, as the reader's quieter texts are.
  const soft = ink.map((v, i) => Math.round(v + 0.45 * (paper[i] - v)));
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = `rgb(${paper.join(',')})`;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.fillStyle = `rgb(${soft.join(',')})`;
  ctx.font = `${Math.round(18 * deviceRatio())}px ${getComputedStyle(document.body).fontFamily}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const message = `第 ${num} 页无法显示`;
  ctx.fillText(message, canvas.width / 2, canvas.height / 2);
  canvas.dataset.failed = 'true';
  canvas.setAttribute('aria-label', message);
  return canvas;
}

/** As `drawPage`, but null when the renders were invalidated while it drew. */
export async function drawUnlessStale(doc, num, scale, options) {
  const seq = renderSeq;
  let canvas;
  try {
    canvas = await drawPage(doc, num, scale, options);
  } catch (err) {
    // A render overtaken by an invalidation may fail because its document
    // was released meanwhile; it is stale either way.
    if (seq !== renderSeq) return null;
    throw err;
  }
  return seq === renderSeq ? canvas : null;
}

/** One page at the current scale, from the cache or drawn afresh; null when the render went stale. */
export async function renderPage(num, options) {
  const scale = state.baseScale * state.userZoom;
  const hit = cacheLookup(num, scale);
  if (hit) return hit;
  const canvas = await drawUnlessStale(state.pdfDoc, num, scale, options);
  if (canvas) cacheStore(num, canvas, scale);
  return canvas;
}

/** The view holding page p: one page, or a spread composed into one canvas. */
export async function renderView(p, options) {
  if (!state.spreadActive()) return renderPage(p, options);
  const s = state.spreadStart(p);
  if (s === 1 || s + 1 > state.pdfDoc.numPages) return renderPage(s, options);
  const key = `s${s}`;
  const scale = state.baseScale * state.userZoom;
  const hit = cacheLookup(key, scale);
  if (hit) return hit;
  const seq = renderSeq;
  const first = await renderPage(s, options);
  let second = null;
  if (first) {
    inUse.add(first);
    try {
      second = await renderPage(s + 1, options);
    } finally {
      inUse.delete(first);
    }
  }
  if (!first || !second || seq !== renderSeq) return null;
  // A book read from right to left begins its spread on the right.
  const canvas = state.rightToLeft ? composeSpread(second, first) : composeSpread(first, second);
  canvas.setAttribute('aria-label', `第 ${s}-${s + 1} 页`);
  cacheStore(key, canvas, scale);
  return canvas;
}

export function composeSpread(left, right) {
  const lw = left.width;
  const w = lw + right.width;
  const h = Math.max(left.height, right.height);
  const canvas = makeCanvas(w, h, parseInt(left.style.width, 10) + parseInt(right.style.width, 10),
    Math.max(parseInt(left.style.height, 10), parseInt(right.style.height, 10)));
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = pageFill();
  ctx.fillRect(0, 0, w, h);
  ctx.drawImage(left, 0, 0);
  ctx.drawImage(right, lw, 0);
  // The gutter: a soft shadow either side of the seam.
  const gw = Math.max(8, w * 0.012);
  const inner = ctx.createLinearGradient(lw - gw, 0, lw, 0);
  inner.addColorStop(0, GUTTER_CLEAR);
  inner.addColorStop(1, GUTTER_SHADOW);
  ctx.fillStyle = inner;
  ctx.fillRect(lw - gw, 0, gw, h);
  const outer = ctx.createLinearGradient(lw, 0, lw + gw, 0);
  outer.addColorStop(0, GUTTER_SHADOW);
  outer.addColorStop(1, GUTTER_CLEAR);
  ctx.fillStyle = outer;
  ctx.fillRect(lw, 0, gw, h);
  return canvas;
}

export function sizeHostTo(canvas) {
  pageHost.style.width = canvas.style.width;
  pageHost.style.height = canvas.style.height;
}

/** Draws the neighbouring views in the background so that the next turn finds them cached. */
export function prerenderNeighbors() {
  const c = state.currentPage;
  const targets = state.spreadActive() ? [c + 2, c + 3, c - 1, c - 2] : [c + 1, c - 1, c + 2, c - 2];
  // Not cancelled by a later call: while pages are turned in a row, the
  // neighbours of the last turn are what the next turn needs.
  setTimeout(async () => {
    for (const n of targets) {
      // Nothing is drawn for later while a turn animates.
      await state.whenNoTurn();
      if (!state.pdfDoc || n < 1 || n > state.pdfDoc.numPages) continue;
      try {
        // A spread's view draws its pages on the way.
        await renderView(n, BACKGROUND);
      } catch {
        // A neighbour that cannot be drawn now is drawn when it is shown.
      }
    }
  }, PRERENDER_DELAY_MS);
}

const viewMountedListeners = [];
let viewPreparer = () => null;

/**
 * Sets `fn()`, started whenever a show begins drawing its view; the show waits
 * for what it resolves with and hands it to the `onViewMounted` listeners, so
 * that what lies over the page can be put in place with it.
 */
export function prepareWithView(fn) {
  viewPreparer = fn;
}

/**
 * Calls `fn` whenever a view has been put in place in the page host (a show,
 * the end of a turn, entering or leaving part zoom), for what lies over it.
 */
export function onViewMounted(fn) {
  viewMountedListeners.push(fn);
}

/** Tells the listeners of `onViewMounted` that the page host holds a new view. */
export function viewMounted(prepared = null) {
  for (const fn of viewMountedListeners) fn(prepared);
}

/** Puts `canvas` in the page host as the page in place. */
function mountView(canvas, prepared) {
  cleanupPartZoomDom();
  pageHost.replaceChildren();
  canvas.className = 'page-layer base';
  sizeHostTo(canvas);
  pageHost.append(canvas);
  state.noteViewReplaced();
  viewMounted(prepared);
}

/**
 * Displays the view holding page `num` at once, without animation. True when
 * it was displayed; false when its render went stale or a later show or turn
 * took over, whose page is then the one to end on.
 */
export async function showPage(num) {
  const request = state.takeViewRequest();
  state.setPartZoom(null);
  state.setPartZoomBaseCanvas(null);
  state.setCurrentPage(state.spreadStart(num));
  const target = state.currentPage;
  const preparing = viewPreparer();
  const canvas = await renderView(target);
  const prepared = await preparing;
  if (!canvas || request !== state.viewRequest) {
    prepared?.cancel();
    return false;
  }
  // Set again: a turn may have moved the page while this view rendered, and
  // page, picture and indicator must agree.
  state.setCurrentPage(target);
  mountView(canvas, prepared);
  updateRibbon();
  showIndicator();
  state.saveProgress();
  prerenderNeighbors();
  return true;
}
