// Part zoom: one third of the page (top, middle or bottom) drawn afresh to
// fill the stage, entered and left by click or key, and where a click on the
// page falls.

import { pageHost } from './dom.js';
import { pageFill } from './page-tone.js';
import {
  cacheLookup, cacheStore, cleanupPartZoomDom, deviceRatio, drawUnlessStale, makeCanvas, renderView,
  sizeHostTo, stageArea, updateRibbon, viewMounted,
} from './render.js';
import * as state from './state.js';
import { showToast } from './ui.js';

export const PART_ZOOM_LABEL = { top: '上部', middle: '中部', bottom: '下部' };
const PART_ZOOM_KEY = { top: 'U', middle: 'M', bottom: 'L' };
const PART_ZOOM_THIRD = { top: 0, middle: 1, bottom: 2 };

/**
 * How the zone's third of `page` fills the free stage area: `scale`, the CSS
 * pixels per point it is drawn at (the largest at which the third fits, never
 * magnified by CSS); the band canvas's CSS size (`cssW` x `cssH`) and backing
 * size (`outW` x `outH`); and, in device pixels, where the third of the whole
 * drawing (`wholeW` wide, `srcY` down, `third` high) lands in the band: scaled
 * by `k` to the place `dx`, `dy`. When the height limits the fit the band keeps
 * its proportions and stands in the middle of the frame.
 */
export function bandLayout(page, zone) {
  const { availW, availH } = stageArea();
  const { width: W1, height: H1 } = page.getViewport({ scale: 1 });
  const s0 = state.baseScale * state.userZoom;
  const w = W1 * s0;
  const h = H1 * s0;
  const fit = Math.min(availW / w, availH / (h / 3));
  const scale = s0 * fit;
  const bandHeight = (h / 3) * fit;
  const ratio = deviceRatio();
  // As drawPage sizes the drawing of the whole page.
  const wholeW = Math.floor(page.getViewport({ scale: scale * ratio }).width);
  const third = (H1 * scale * ratio) / 3;
  const outW = Math.floor(availW * ratio);
  const outH = Math.floor(bandHeight * ratio);
  const k = Math.min(outW / wholeW, outH / third);
  return {
    scale,
    cssW: Math.floor(availW),
    cssH: Math.floor(bandHeight),
    outW,
    outH,
    wholeW,
    third,
    srcY: PART_ZOOM_THIRD[zone] * third,
    k,
    dx: (outW - wholeW * k) / 2,
    dy: (outH - third * k) / 2,
  };
}

/** The zone's third of page `num`, drawn afresh as `bandLayout` places it; null when the render went stale. */
export async function renderPartSection(num, zone) {
  const doc = state.pdfDoc;
  const band = bandLayout(await doc.getPage(num), zone);
  const key = `pz${num}-${zone}-${band.scale.toFixed(5)}`;
  const hit = cacheLookup(key, band.scale);
  if (hit) return hit;

  const whole = await drawUnlessStale(doc, num, band.scale);
  if (!whole) return null;
  const out = makeCanvas(band.outW, band.outH, band.cssW, band.cssH);
  const ctx = out.getContext('2d');
  ctx.fillStyle = pageFill();
  ctx.fillRect(0, 0, out.width, out.height);
  out.setAttribute('aria-label', `第 ${num} 页 · ${PART_ZOOM_LABEL[zone]}`);
  ctx.drawImage(whole, 0, band.srcY, band.wholeW, band.third, band.dx, band.dy, band.wholeW * band.k, band.third * band.k);
  cacheStore(key, out, band.scale);
  return out;
}

/** Dresses the page host for part zoom and puts the band canvas in its frame. */
export function mountPartZoom(canvas) {
  const { availW, availH } = stageArea();
  cleanupPartZoomDom();
  pageHost.classList.add(`part-${state.partZoom}`);
  pageHost.style.width = `${availW}px`;
  pageHost.style.height = `${availH}px`;
  pageHost.style.overflow = 'hidden';
  const frame = document.createElement('div');
  frame.className = 'part-zoom-wrap';
  frame.style.height = canvas.style.height;
  canvas.className = 'page-layer base';
  canvas.style.position = 'relative';
  canvas.style.transform = '';
  canvas.style.transformOrigin = '';
  frame.append(canvas);
  pageHost.replaceChildren(frame);
  state.noteViewReplaced();
  viewMounted();
}

/** Puts the whole page back: the layer held since entry, else the one in place, else a fresh render. */
async function showWholePage() {
  cleanupPartZoomDom();
  let layer = state.partZoomBaseCanvas ?? pageHost.querySelector(':scope > .page-layer.base');
  state.setPartZoomBaseCanvas(null);
  if (!layer) {
    layer = await renderView(state.currentPage);
    // Part zoom was asked for again meanwhile; that request shows its own view.
    if (!layer || state.partZoom !== null) return;
  }
  pageHost.replaceChildren();
  layer.className = 'page-layer base';
  layer.style.transform = '';
  layer.style.transformOrigin = '';
  layer.style.position = '';
  sizeHostTo(layer);
  pageHost.append(layer);
  state.noteViewReplaced();
  updateRibbon();
  viewMounted();
}

/** Brings the page host in line with the part-zoom state: enter, switch zones, or leave. */
export async function applyPartZoomView() {
  if (state.partZoom === null) {
    await showWholePage();
    return;
  }
  // On entry the whole page is held aside; a switch between zones keeps it.
  const inPlace = pageHost.querySelector(':scope > .page-layer.base');
  if (inPlace && !state.partZoomBaseCanvas) state.setPartZoomBaseCanvas(inPlace);
  const zone = state.partZoom;
  let band;
  try {
    band = await renderPartSection(state.currentPage, zone);
  } catch (err) {
    // A band that cannot be drawn leaves part zoom off, with the whole page shown.
    console.error(err);
    if (state.partZoom === zone) {
      state.setPartZoom(null);
      await showWholePage();
    }
    return;
  }
  // Left, or switched to another zone, meanwhile: the later request decides.
  if (!band || state.partZoom !== zone) return;
  mountPartZoom(band);
  updateRibbon();
}

export async function togglePartZoom(zone) {
  if (!state.pdfDoc || state.animating) return;
  if (state.rotation !== 0) {
    showToast('局部放大仅在普通横屏模式下可用');
    return;
  }
  if (state.spreadActive()) {
    showToast('双页模式下不支持局部放大');
    return;
  }
  state.setPartZoom(state.partZoom === zone ? null : zone);
  await applyPartZoomView();
  const shown = state.partZoom;
  if (shown) showToast(`${PART_ZOOM_LABEL[shown]}放大 · 再点同区或 ${PART_ZOOM_KEY[shown]} 键恢复`);
  else showToast('已恢复整页');
}

export async function clearPartZoom(silent) {
  if (state.partZoom === null) return;
  state.setPartZoom(null);
  await applyPartZoomView();
  if (!silent) showToast('已恢复整页');
}

export function pageClickZone(fraction) {
  if (fraction < 1 / 3) return 'top';
  if (fraction < 2 / 3) return 'middle';
  return 'bottom';
}

/** What a click on the page means: the part-zoom frame when there is one, else the page in place. */
function clickTarget() {
  return pageHost.querySelector(':scope > .part-zoom-wrap') ?? pageHost.querySelector(':scope > .page-layer.base');
}

export function clickOnPage(e) {
  const target = clickTarget();
  if (!target) return false;
  const r = target.getBoundingClientRect();
  return e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
}

export function pageClickYFraction(e) {
  const r = clickTarget().getBoundingClientRect();
  return (e.clientY - r.top) / r.height;
}
