// View modes: two-page spreads, the turned (portrait) interface, fullscreen
// and zoom, and the pointer geometry of the turned interface.

import { $ } from './dom.js';
import { host } from './host.js';
import { computeBaseScale, invalidateRenders, showPage } from './render.js';
import * as state from './state.js';
import { settings, spreadMode, store } from './store.js';
import { applyDirectionLabel, applySpreadLabel, showIndicator, showToast, updateZoomLabel } from './ui.js';

const ROTATION_SETTLE_MS = 120;
const ROTATION_TOAST_MS = 3200;
const ROTATE_LABEL = { 0: '竖屏', 90: '竖屏 →', 270: '竖屏 ←' };
const ROTATION_MESSAGE = {
  0: '已回正',
  90: '竖屏翻转（顶部朝右）· 把笔记本逆时针立起来 · R 键切换',
  270: '竖屏翻转（顶部朝左）· 把笔记本顺时针立起来 · R 键切换',
};

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Redraws the current view for a new stage shape or column count. */
export async function refit() {
  invalidateRenders();
  await computeBaseScale();
  return showPage(state.currentPage);
}

export async function toggleSpread() {
  if (state.rotation !== 0) {
    showToast('竖屏翻转下不支持双页（竖屏就是为了放大单页）');
    return;
  }
  state.setPartZoom(null);
  settings().spread = !spreadMode();
  store.save();
  applySpreadLabel();
  if (state.pdfDoc) await refit();
  showToast(spreadMode() ? '已切换：双页对开（封面单独显示）' : '已切换：单页');
}

/**
 * Turns the open book's reading direction around and keeps it with the book.
 * Spreads are composed in the other order now, the ones drawn ahead included.
 */
export async function toggleDirection() {
  if (!state.pdfDoc) return;
  state.setRightToLeft(!state.rightToLeft);
  state.docState().direction = state.rightToLeft ? 'rtl' : 'ltr';
  store.save();
  applyDirectionLabel();
  showToast(state.rightToLeft ? '已切换：从右到左（左侧为下一页）' : '已切换：从左到右');
  if (state.spreadActive()) await refit();
}

export async function setRotation(deg) {
  state.setPartZoom(null);
  state.setRotation(deg);
  document.body.classList.toggle('rot90', deg === 90);
  document.body.classList.toggle('rot270', deg === 270);
  $('btnRotate').textContent = ROTATE_LABEL[deg];
  await setFullscreen(deg !== 0);
  await delay(ROTATION_SETTLE_MS);
  if (state.pdfDoc) await refit();
  showToast(ROTATION_MESSAGE[deg], ROTATION_TOAST_MS);
}

export function cycleRotation() {
  const r = state.rotation;
  setRotation(r === 0 ? 90 : r === 90 ? 270 : 0);
}

/** Enters or leaves fullscreen; a refusal is not the user's concern and is swallowed. */
export async function setFullscreen(on) {
  try {
    await host.setFullscreen(on);
  } catch {
    // The rotation that asked for it stays in force either way.
  }
}

export async function toggleFullscreen() {
  try {
    await host.setFullscreen(!(await host.isFullscreen()));
  } catch {
    // As above: fullscreen is a nicety.
  }
}

/** The pointer's position across the interface's own (turned) width: 0 at its left, 1 at its right. */
export function logicalXFraction(e) {
  const r = $('viewport').getBoundingClientRect();
  if (state.rotation === 90) return (e.clientY - r.top) / r.height;
  if (state.rotation === 270) return 1 - (e.clientY - r.top) / r.height;
  return (e.clientX - r.left) / r.width;
}

/** The pointer's distance below the interface's own (turned) top edge. */
export function logicalY(e) {
  if (state.rotation === 90) return window.innerWidth - e.clientX;
  if (state.rotation === 270) return e.clientX;
  return e.clientY;
}

export async function setZoom(z) {
  if (!state.pdfDoc || state.animating) return;
  state.setFitWidth(false);
  state.setPartZoom(null);
  state.setUserZoom(state.clampZoom(z));
  updateZoomLabel();
  invalidateRenders();
  await showPage(state.currentPage);
}

/** Zooms the view to fill the stage's width; it stays fitted to it until the zoom is set otherwise. */
export async function fitWidth() {
  if (!state.pdfDoc || state.animating) return;
  state.setFitWidth(true);
  state.setPartZoom(null);
  await refit();
  showToast('适合宽度');
}

const ZOOM_STEP = 1.1;
const ZOOM_SETTLE_MS = 160;
let zoomTimer = null;

/**
 * One zoom step in (dir 1) or out (dir −1), as a Ctrl+wheel notch, Ctrl+= or
 * Ctrl+−. The label follows each step; a burst of steps is drawn once.
 */
export function stepZoom(dir) {
  if (!state.pdfDoc) return;
  clearTimeout(zoomTimer);
  const next = dir > 0 ? state.userZoom * ZOOM_STEP : state.userZoom / ZOOM_STEP;
  state.setUserZoom(state.clampZoom(next));
  updateZoomLabel();
  showIndicator();
  zoomTimer = setTimeout(() => setZoom(state.userZoom), ZOOM_SETTLE_MS);
}
