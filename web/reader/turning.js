// Turning pages: the turn itself (one at a time, one more queued), the two
// animations (slide and curl) and the turn-style setting.

import { pageHost, stage } from './dom.js';
import { toneColors } from './page-tone.js';
import {
  cleanupPartZoomDom, prerenderNeighbors, renderView, sizeHostTo, updateRibbon, viewMounted,
} from './render.js';
import * as state from './state.js';
import { settings, store, turnStyle } from './store.js';
import { clearPageLayers } from './text-layer.js';
import { applyTurnStyleLabel, showIndicator, showToast, turnDurationMs } from './ui.js';

const SLIDE_SETTLE_MS = 20;
const SLIDE_CLASSES = ['turn-enter-next', 'turn-enter-prev', 'turn-active', 'turn-to-center', 'turn-exit-next', 'turn-exit-prev'];
const CURL_SHADOW = 'rgba(60,45,25,0.30)';
const CURL_SHADOW_CLEAR = 'rgba(60,45,25,0)';
const CURL_EDGE = 'rgba(90,70,40,0.35)';
const CURL_EDGE_PX = 1.5;
// The back of white paper, lit like a cylinder: [offset, [r, g, b]].
const CURL_ROLL_LIGHT = [[0, [0xb3, 0xaa, 0x99]], [0.28, [0xfd, 0xfb, 0xf3]], [0.6, [0xf2, 0xec, 0xdd]], [1, [0xa4, 0x9b, 0x89]]];

/**
 * The roll's gradient stops for pages on `paper` ([r, g, b]): the back of the
 * paper is the tone's paper, so a night page does not roll over to a white back.
 */
export function rollStops(paper = [255, 255, 255]) {
  return CURL_ROLL_LIGHT.map(([at, rgb]) => [at, `rgb(${rgb.map((v, i) => Math.round((v * paper[i]) / 255)).join(',')})`]);
}

/** The page a turn in direction `dir` leads to; spreads go 1, 2-3, 4-5, ... */
function turnTarget(dir) {
  if (!state.spreadActive()) return state.currentPage + dir;
  const s = state.spreadStart(state.currentPage);
  if (dir > 0) return s === 1 ? 2 : s + 2;
  return s === 2 ? 1 : s - 2;
}

/** Starts, queues or refuses a turn of one page or spread. */
export async function turnPage(dir) {
  if (!state.pdfDoc) return;
  if (state.animating) {
    state.setPendingTurn(dir);
    return;
  }
  const target = turnTarget(dir);
  if (target < 1 || target > state.pdfDoc.numPages) {
    showIndicator();
    return;
  }
  const zoomed = { zone: state.partZoom, held: state.partZoomBaseCanvas };
  state.setPartZoom(null);
  state.setPartZoomBaseCanvas(null);
  state.setAnimating(true);
  const request = state.viewRequest;
  let canvas = null;
  try {
    canvas = await renderView(target);
  } catch {
    canvas = null;
  }
  // Overtaken by a newer render generation, or by a show asked for meanwhile.
  if (!canvas || request !== state.viewRequest) {
    abandonTurn(zoomed, request);
    return;
  }
  const old = pageHost.querySelector('.page-layer.base');
  // What lay over the old page does not move with it; the new view gets its own.
  clearPageLayers();
  state.takeViewRequest();
  state.setCurrentPage(target);
  showIndicator();
  state.saveProgress();
  const turn = { canvas, old, fromPartZoom: zoomed.zone !== null, epoch: state.viewEpoch };
  if (turnStyle() === 'curl' && old) await animateCurl(dir, old, canvas);
  else await slide(dir, old, canvas, turn.epoch);
  finishTurn(turn);
}

/** Ends a turn that never moved: the page on screen stays, and so does its part zoom. */
function abandonTurn(zoomed, request) {
  state.setAnimating(false);
  if (request === state.viewRequest && state.partZoom === null) {
    state.setPartZoom(zoomed.zone);
    state.setPartZoomBaseCanvas(zoomed.held);
  }
  // A turn queued behind this one runs at once rather than after the next turn.
  runPendingTurn();
}

function runPendingTurn() {
  if (state.pendingTurn === 0) return;
  const dir = state.pendingTurn;
  state.setPendingTurn(0);
  turnPage(dir);
}

/**
 * Scrolls a view larger than the stage to where reading goes on: a page
 * turned to forwards opens at its top, one turned back to at its foot. The
 * layer leaving is moved by as much, so that it leaves from where it was read.
 */
function scrollToEntry(dir, leaving) {
  const before = stage.scrollTop;
  stage.scrollTop = dir > 0 ? 0 : stage.scrollHeight;
  const shift = stage.scrollTop - before;
  if (leaving && shift !== 0) leaving.style.top = `${shift}px`;
}

/**
 * Slides the new layer in over the old one; resolves when the slide has
 * settled. Forwards comes in from the right, or from the left in a book read
 * from right to left.
 */
function slide(dir, old, layer, epoch) {
  const fromRight = state.turnTowards(dir) > 0;
  layer.className = 'page-layer';
  layer.classList.add(fromRight ? 'turn-enter-next' : 'turn-enter-prev');
  sizeHostTo(layer);
  pageHost.append(layer);
  scrollToEntry(dir, old);
  // Reading the layout applies the start position before the transition classes arrive.
  void layer.offsetWidth;
  layer.classList.add('turn-active', 'turn-to-center');
  if (old) {
    old.classList.remove('base');
    old.classList.add('turn-active', fromRight ? 'turn-exit-next' : 'turn-exit-prev');
  }
  return new Promise((resolve) => {
    setTimeout(() => {
      // A show that replaced the host's content meanwhile owns it now.
      if (state.viewEpoch === epoch) {
        old?.remove();
        layer.classList.remove(...SLIDE_CLASSES);
        layer.classList.add('base');
      }
      resolve();
    }, turnDurationMs() + SLIDE_SETTLE_MS);
  });
}

/**
 * Rolls the moving page away (forward) or in (backward) over the base page,
 * one frame per animation frame, from its right edge, or from its left edge
 * in a book read from right to left. Completes once the new page is in place,
 * or as soon as a show has replaced the host's content: the show wins.
 */
export function animateCurl(dir, oldCanvas, newCanvas) {
  const [base, moving] = dir > 0 ? [newCanvas, oldCanvas] : [oldCanvas, newCanvas];
  pageHost.replaceChildren();
  base.className = 'page-layer base';
  sizeHostTo(base);
  pageHost.append(base);
  const overlay = document.createElement('canvas');
  overlay.width = moving.width;
  overlay.height = moving.height;
  overlay.style.width = moving.style.width;
  overlay.style.height = moving.style.height;
  const mirrored = state.rightToLeft;
  // The moving page lies against the side it rolls from, which shows when a single page rolls over a spread.
  overlay.className = mirrored ? 'curl-layer mirrored' : 'curl-layer';
  overlay.setAttribute('aria-hidden', 'true');
  pageHost.append(overlay);
  scrollToEntry(dir, dir > 0 ? overlay : base);

  const ctx = overlay.getContext('2d');
  const W = overlay.width;
  const H = overlay.height;
  const R = Math.max(36, 0.1 * W);
  const roll = rollStops(toneColors().paper);
  const dur = turnDurationMs();
  const epoch = state.viewEpoch;
  const t0 = performance.now();
  return new Promise((resolve) => {
    const frame = (now) => {
      if (state.viewEpoch !== epoch) {
        resolve();
        return;
      }
      const e = now - t0;
      // A frame time may lie a little before the start.
      const u = Math.min(1, Math.max(0, e / dur));
      const eased = 1 - (1 - u) ** 2;
      drawCurlFrame(ctx, moving, W, H, dir > 0 ? eased : 1 - eased, R, roll, mirrored);
      if (e < dur) {
        requestAnimationFrame(frame);
        return;
      }
      pageHost.replaceChildren();
      newCanvas.className = 'page-layer base';
      sizeHostTo(newCanvas);
      pageHost.append(newCanvas);
      resolve();
    };
    requestAnimationFrame(frame);
  });
}

/**
 * One curl frame in the overlay's device pixels: the cast shadow of the roll,
 * the flat part of the moving page with its bend shadow, and the roll, the
 * back of the paper lit like a cylinder. t runs from 0 (flat) to 1 (rolled
 * away); R is the roll's width and `roll` its gradient stops (rollStops).
 * The page rolls from its right edge to the left, or `mirrored`, from its
 * left edge to the right: the frame is drawn in a flipped frame, all but the
 * page itself.
 */
export function drawCurlFrame(ctx, img, W, H, t, R, roll = rollStops(), mirrored = false) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, W, H);
  if (mirrored) ctx.setTransform(-1, 0, 0, 1, W, 0);
  const xc = W - t * (W + R);
  if (xc + R < W) {
    const x = xc + R;
    const w = 0.9 * R;
    ctx.fillStyle = horizontalGradient(ctx, x, x + w, [[0, CURL_SHADOW], [1, CURL_SHADOW_CLEAR]]);
    ctx.fillRect(x, 0, w, H);
  }
  if (xc > 0) {
    const flat = Math.min(xc, W);
    if (mirrored) {
      // The flat part is the page's right side, unflipped.
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(img, W - flat, 0, flat, H, W - flat, 0, flat, H);
      ctx.setTransform(-1, 0, 0, 1, W, 0);
    } else {
      ctx.drawImage(img, 0, 0, flat, H, 0, 0, flat, H);
    }
    ctx.fillStyle = horizontalGradient(ctx, xc - 0.5 * R, xc, [[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,0.16)']]);
    ctx.fillRect(Math.max(0, xc - 0.5 * R), 0, Math.min(0.5 * R, xc), H);
  }
  if (xc + R > 0 && xc < W) {
    ctx.fillStyle = horizontalGradient(ctx, xc, xc + R, roll);
    ctx.fillRect(xc, 0, R, H);
    ctx.fillStyle = CURL_EDGE;
    ctx.fillRect(xc, 0, CURL_EDGE_PX, H);
    ctx.fillRect(xc + R - CURL_EDGE_PX, 0, CURL_EDGE_PX, H);
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

function horizontalGradient(ctx, x0, x1, stops) {
  const g = ctx.createLinearGradient(x0, 0, x1, 0);
  for (const [at, color] of stops) g.addColorStop(at, color);
  return g;
}

/** The common end of both animations. */
export function finishTurn(turn) {
  state.setAnimating(false);
  // The page that left may be shown again from the cache, in its own place.
  if (turn.old) turn.old.style.top = '';
  // Unless a show replaced the host's content meanwhile, strip the dressing
  // of a part zoom the turn began in: its band was the page that left.
  if (state.viewEpoch === turn.epoch && turn.fromPartZoom) {
    cleanupPartZoomDom();
    sizeHostTo(turn.canvas);
  }
  updateRibbon();
  if (state.viewEpoch === turn.epoch) viewMounted();
  prerenderNeighbors();
  runPendingTurn();
}

export function toggleTurnStyle() {
  settings().turnStyle = turnStyle() === 'curl' ? 'slide' : 'curl';
  store.save();
  applyTurnStyleLabel();
  showToast(turnStyle() === 'curl' ? '已切换：卷页翻页' : '已切换：平移翻页');
}
