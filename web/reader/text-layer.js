// The layers over each page on view: PDF.js's text layer, transparent until
// text is selected, so the page's text can be selected and copied, and the
// link areas of links.js. The page itself stays one canvas per view (a spread
// is composed into one); the layers are laid over it page by page, at the
// place and scale each page has in that canvas, and built afresh for every
// view put in place. A turn takes them away while it runs.
//
// The text layer is PDF.js's own `TextLayerBuilder` (the viewer's component,
// with its copy handling and its selection fix-up), loaded on first use so
// that the viewer module costs nothing before the first page is shown.

import { pageHost } from './dom.js';
import { addLinkAreas } from './links.js';
import { bandLayout } from './part-zoom.js';
import { deviceRatio } from './render.js';
import * as state from './state.js';

const VIEWER_MODULE = '../vendor/pdfjs/pdf_viewer.mjs';
const VIEWER_STYLES = 'vendor/pdfjs/pdf_viewer.css';
const OVERLAY_CLASS = 'page-overlay';
// A press that moves farther than this before it is released is a drag (a
// text selection), not a click.
const DRAG_SLOP_PX = 4;

let viewerParts = null;
// Every mount and every clearing takes the next number; a mount that
// finishes after a later one started leaves nothing behind.
let layerSeq = 0;
// The text layers on view; cancelled when they go, which also ends their highlighters.
const builders = new Set();
let hooks = { onInternalLink: () => {}, highlighterFor: () => null, searched: () => false, onLayerReady: () => {} };
let pressAt = null;

/** The viewer's style sheet, put before the page's own so that the page's rules win. */
function loadViewerStyles() {
  return new Promise((resolve, reject) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = VIEWER_STYLES;
    link.onload = resolve;
    // Without its styles the text layer's letters would show over the page.
    link.onerror = () => reject(new Error(`${VIEWER_STYLES} did not load`));
    document.head.prepend(link);
  });
}

/** The viewer's components (`TextLayerBuilder`, `PDFFindController`, `EventBus`), loaded once. */
export function loadViewerParts() {
  viewerParts ??= Promise.all([import(VIEWER_MODULE), loadViewerStyles()]).then(([parts]) => parts);
  return viewerParts;
}

/**
 * Sets what the layers call out to: `onInternalLink(page)` for a link inside
 * the document, `highlighterFor(pageIndex)` for the search's highlighter of a
 * page (null while no search runs), `searched()` whether a search has run,
 * `onLayerReady(overlay)` once a page's text layer is built and in the page.
 */
export function configurePageLayers(next) {
  hooks = { ...hooks, ...next };
}

/** Takes every page layer away (a turn is starting, or what is on view has gone). */
export function clearPageLayers() {
  layerSeq += 1;
  for (const builder of builders) builder.cancel();
  builders.clear();
  for (const overlay of pageHost.querySelectorAll(`.${OVERLAY_CLASS}`)) overlay.remove();
}

/**
 * Where each page on view lies: its container (the page host, or the part-zoom
 * frame), its left and top in CSS pixels and its scale in CSS pixels per point.
 */
async function placements(doc) {
  const frame = pageHost.querySelector(':scope > .part-zoom-wrap');
  if (frame && state.partZoom) return [await partZoomPlacement(doc, frame, state.partZoom)];
  const scale = state.baseScale * state.userZoom;
  let left = 0;
  const out = [];
  for (const num of state.pagesLeftToRight()) {
    const page = await doc.getPage(num);
    out.push({ container: pageHost, page, left, top: 0, scale });
    // As the spread is composed: each page takes its whole CSS pixels.
    left += Math.floor(page.getViewport({ scale }).width);
  }
  return out;
}

/** The band's page as the part-zoom canvas draws it: enlarged, centred, its third in the frame. */
async function partZoomPlacement(doc, frame, zone) {
  const page = await doc.getPage(state.currentPage);
  const band = bandLayout(page, zone);
  const ratio = deviceRatio();
  return {
    container: frame,
    page,
    left: band.dx / ratio,
    top: (band.dy - band.srcY * band.k) / ratio,
    scale: (band.wholeW * band.k) / ratio / page.getViewport({ scale: 1 }).width,
  };
}

function makeOverlay({ container, page, left, top, scale }) {
  const viewport = page.getViewport({ scale });
  const overlay = document.createElement('div');
  overlay.className = OVERLAY_CLASS;
  overlay.dataset.page = String(page.pageNumber);
  Object.assign(overlay.style, {
    left: `${left}px`,
    top: `${top}px`,
    width: `${viewport.width}px`,
    height: `${viewport.height}px`,
  });
  // The variables PDF.js's text-layer style sheet sizes the layer and its text by.
  overlay.style.setProperty('--scale-factor', String(scale));
  overlay.style.setProperty('--total-scale-factor', String(scale));
  overlay.style.setProperty('--user-unit', '1');
  overlay.style.setProperty('--scale-round-x', '1px');
  overlay.style.setProperty('--scale-round-y', '1px');
  container.append(overlay);
  return { overlay, viewport };
}

/**
 * Builds the text and link layers of the pages the state puts on view, off
 * the page, for `seq`. Resolves with them (each overlay and its text layer's
 * builder), or null when they were given up for a later view.
 */
async function buildLayers(seq) {
  const doc = state.pdfDoc;
  if (!doc) return null;
  const built = [];
  const giveUp = () => {
    for (const { builder } of built) builder.cancel();
    return null;
  };
  try {
    const [{ TextLayerBuilder }, places] = await Promise.all([loadViewerParts(), placements(doc)]);
    if (seq !== layerSeq || doc !== state.pdfDoc) return null;
    await Promise.all(places.map(async (place) => {
      const { overlay, viewport } = makeOverlay(place);
      const builder = new TextLayerBuilder({
        pdfPage: place.page,
        highlighter: hooks.highlighterFor(place.page.pageNumber - 1),
        onAppend: (div) => overlay.prepend(div),
      });
      const entry = { overlay, builder, container: place.container, drawn: false };
      built.push(entry);
      await Promise.all([
        builder.render({ viewport }),
        addLinkAreas(overlay, place.page, viewport, hooks.onInternalLink),
      ]);
      // Drawn over now when the layers are built in the page, else once they are put there.
      if (overlay.isConnected) {
        hooks.onLayerReady(overlay);
        entry.drawn = true;
      }
      overlay.dataset.ready = 'true';
    }));
  } catch (err) {
    // The page stays readable without its layers; a later view tries again.
    if (seq === layerSeq) console.error('page layers failed', err);
    return giveUp();
  }
  return seq === layerSeq && doc === state.pdfDoc ? built : giveUp();
}

/** Puts layers built off the page in place, instead of those on view. */
function attachLayers(built) {
  clearPageLayers();
  for (const { overlay, builder, container, drawn } of built) {
    builders.add(builder);
    container.append(overlay);
    if (!drawn) hooks.onLayerReady(overlay);
    // Marked off the page, a hit could not be brought into view; now it can.
    builder.highlighter?.update();
  }
}

/**
 * Starts building the layers of the view a show is about to put in place,
 * while its page is drawn, so that they come with it: a search's hit is marked
 * in the frame its page appears in. Only once a search has run, since until
 * then nothing waits on the layers. Resolves with what `mountPageLayers`
 * takes, or null.
 */
export function preparePageLayers() {
  if (!hooks.searched()) return null;
  const seq = ++layerSeq;
  return buildLayers(seq).then((built) => built && {
    attach: () => seq === layerSeq && (attachLayers(built), true),
    cancel: () => built.forEach(({ builder }) => builder.cancel()),
  });
}

/**
 * Lays the text and link layers over every page now on view. Called whenever a
 * view has been put in place: a show, the end of a turn, entering or leaving
 * part zoom; with the layers a show prepared for it, those are put in place
 * at once. Resolves once they are built (or given up for a later view).
 */
export async function mountPageLayers(prepared = null) {
  if (prepared?.attach()) return;
  prepared?.cancel();
  clearPageLayers();
  const built = await buildLayers(layerSeq);
  if (built) attachLayers(built);
}

/** Notes where a press on the stage began, so that its click can be told from a drag. */
export function notePress(e) {
  if (e.button === 0) pressAt = { x: e.clientX, y: e.clientY };
}

/**
 * True when a click on the stage ended a drag (a text selection) rather than
 * a plain click, or is the second click of a double click (which selects a
 * word); such a click keeps neither its part-zoom nor its turning meaning.
 */
export function endedDrag(e) {
  const from = pressAt;
  pressAt = null;
  if (e.detail > 1) return true;
  return !!from && Math.hypot(e.clientX - from.x, e.clientY - from.y) > DRAG_SLOP_PX;
}
