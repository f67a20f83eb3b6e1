// The page overview: every page of the book as a small picture in a grid, to
// see the book's shape and jump. G or the top-bar button opens it over the
// stage; the arrow keys, Page Up/Down, Home/End and the wheel move about it;
// Enter or a click goes to a page; Escape or G closes it. A book read from
// right to left is laid out so: its first page top right, each row running
// leftwards, and the left and right arrows move to the page on their side.
//
// A long book costs no more than a short one: only the rows in view, and one
// row beyond each edge, exist as cells; only their pictures are drawn, two at
// a time (one in PDF.js's worker while the other is painted), at thumbnail
// size, and a drawing whose cell scrolls away is cancelled. Drawn pictures
// are kept up to THUMB_BYTES, least recently used first out, so that
// scrolling back is instant; they are let go a while after the overview
// closes. A turn never waits for them: they draw only while the overview is
// open, step aside while a turn animates, and stop as it closes.

import { $ } from './dom.js';
import { focusStage } from './a11y.js';
import { jumpTo } from './history.js';
import { loadPageLabels, pageLabel } from './page-labels.js';
import { isPlainPaper, pageTone, tonePageCanvas } from './page-tone.js';
import { deviceRatio, keepWhileNear, onViewMounted, renderCache } from './render.js';
import * as state from './state.js';

// A picture fits inside PIC_W x PIC_H CSS pixels; its cell adds the label.
const PIC_W = 120;
const PIC_H = 160;
const CELL_W = 144;
const CELL_H = 208;
const GAP = 12;
const PAD = 24;
const ROW_H = CELL_H + GAP;
// Rows beyond each edge of the view that are laid out and drawn ahead of the wheel.
const BUFFER_ROWS = 1;
/** The most pixel memory the drawn pictures keep, beside those on screen. */
export const THUMB_BYTES = 24 * 1024 * 1024;
// Reopened within this time, the overview shows its pictures at once.
const RELEASE_AFTER_MS = 30000;

let box = null;
let grid = null;
let sizer = null;
let countLabel = null;

let isOpen = false;
let openSeq = 0;
let selected = 1;
let cols = 1;
let rows = 0;
let left = PAD;
// The picture box of a page not yet drawn: the page on view's shape.
let placeholder = { w: PIC_W, h: PIC_H };
let layoutFrame = 0;
let releaseTimer = null;

/** The cells laid out, by page number. */
const cells = new Map();
const spareCells = [];

// Drawn pictures of `thumbsOf`, in the tone `thumbsTone`, least recently used first.
const thumbs = new Map();
let thumbsOf = null;
let thumbsTone = null;
const failed = new Set();
// Two drawings under way keep both PDF.js's worker and the page busy; more only queue.
const MAX_DRAWING = 2;
// The drawings under way, by page: { page, task, cancelled }.
const drawing = new Map();
// Counters for tests and the bench: drawings started, finished, cancelled.
const counts = { started: 0, finished: 0, cancelled: 0 };

const numPages = () => state.pdfDoc?.numPages ?? 0;

// ---- The box ----

function build() {
  box = document.createElement('section');
  box.id = 'overview';
  box.className = 'closed';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'overviewTitle');
  const header = document.createElement('div');
  header.className = 'overview-header';
  const title = document.createElement('span');
  title.id = 'overviewTitle';
  title.className = 'overview-title';
  title.textContent = '页面总览';
  countLabel = document.createElement('span');
  countLabel.className = 'overview-count';
  const hint = document.createElement('span');
  hint.className = 'overview-hint';
  hint.textContent = '方向键选页 · Enter 前往 · Esc 关闭';
  const close = document.createElement('button');
  close.id = 'btnOverviewClose';
  close.className = 'bar-btn';
  close.textContent = '关闭';
  close.addEventListener('click', () => closeOverview());
  header.append(title, countLabel, hint, close);
  grid = document.createElement('div');
  grid.id = 'overviewGrid';
  grid.tabIndex = 0;
  grid.setAttribute('role', 'listbox');
  grid.setAttribute('aria-label', '页面');
  sizer = document.createElement('div');
  sizer.className = 'overview-sizer';
  grid.append(sizer);
  grid.addEventListener('scroll', scheduleLayout, { passive: true });
  grid.addEventListener('click', onGridClick);
  // Ctrl+wheel zooms the page, which the overview hides; here it does nothing.
  box.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    e.stopPropagation();
  }, { passive: false });
  box.append(header, grid);
  $('viewport').append(box);
}

export const overviewOpen = () => isOpen;

export async function openOverview() {
  const doc = state.pdfDoc;
  if (!doc || isOpen) return;
  const seq = ++openSeq;
  // Labels are read at opening and the page on view is at hand: this waits only for a moment.
  const [, shape] = await Promise.all([loadPageLabels(), pageShape(doc, state.currentPage)]);
  if (seq !== openSeq || doc !== state.pdfDoc) return;
  if (!box) build();
  clearTimeout(releaseTimer);
  if (thumbsOf !== doc || thumbsTone !== pageTone()) dropThumbs();
  thumbsOf = doc;
  thumbsTone = pageTone();
  placeholder = shape;
  isOpen = true;
  selected = state.currentPage;
  countLabel.textContent = `共 ${numPages()} 页`;
  box.classList.remove('closed');
  measure();
  // The page on view in the middle of the grid.
  grid.scrollTop = rowTop(rowOf(selected)) - (grid.clientHeight - CELL_H) / 2;
  layout();
  grid.focus({ preventScroll: true });
}

/** Closes the overview; whatever is still being drawn for it stops. */
export function closeOverview({ refocus = true } = {}) {
  openSeq += 1;
  if (!isOpen) return;
  isOpen = false;
  box.classList.add('closed');
  cancelAllDrawing();
  cancelAnimationFrame(layoutFrame);
  layoutFrame = 0;
  for (const page of [...cells.keys()]) retireCell(page);
  clearTimeout(releaseTimer);
  releaseTimer = setTimeout(dropThumbs, RELEASE_AFTER_MS);
  if (refocus) focusStage();
}

export function toggleOverview() {
  if (isOpen) closeOverview();
  else openOverview();
}

/** Closes the overview and shows the view holding page `p`, as a jump that Alt+Left can undo. */
function goTo(p) {
  closeOverview();
  return jumpTo(p);
}

/** The picture box of a page whose picture is not drawn yet, shaped as page `num` of `doc`. */
async function pageShape(doc, num) {
  try {
    const vp = (await doc.getPage(num)).getViewport({ scale: 1 });
    return fitPicture(vp.width, vp.height);
  } catch {
    return fitPicture(595, 842);
  }
}

function fitPicture(w, h) {
  const s = Math.min(PIC_W / w, PIC_H / h);
  return { w: Math.max(1, Math.floor(w * s)), h: Math.max(1, Math.floor(h * s)) };
}

// ---- Layout: the cells in and near the view ----

const rowOf = (p) => Math.floor((p - 1) / cols);
const rowTop = (row) => PAD + row * ROW_H;
/** The column page `p` stands in on screen, counted from the left. */
const columnOf = (p) => (state.rightToLeft ? cols - 1 - ((p - 1) % cols) : (p - 1) % cols);

/** Columns and rows for the grid's present width. */
function measure() {
  // Measured again once the height is set: the scroll bar it brings or takes away changes the width.
  for (let pass = 0; pass < 2; pass++) {
    const width = grid.clientWidth;
    cols = Math.max(1, Math.floor((width - 2 * PAD + GAP) / (CELL_W + GAP)));
    rows = Math.ceil(numPages() / cols);
    left = Math.max(PAD, Math.floor((width - (cols * CELL_W + (cols - 1) * GAP)) / 2));
    sizer.style.height = `${rows > 0 ? rowTop(rows) - GAP + PAD : 0}px`;
    if (grid.clientWidth === width) return;
  }
}

function scheduleLayout() {
  if (!isOpen || layoutFrame) return;
  layoutFrame = requestAnimationFrame(() => {
    layoutFrame = 0;
    if (isOpen) layout();
  });
}

/** The rows that show, and those with the buffer around them. */
function rowRange() {
  const top = grid.scrollTop;
  const bottom = top + grid.clientHeight;
  const first = Math.max(0, Math.floor((top - PAD) / ROW_H));
  const last = Math.min(rows - 1, Math.floor((bottom - PAD) / ROW_H));
  return { first, last, from: Math.max(0, first - BUFFER_ROWS), to: Math.min(rows - 1, last + BUFFER_ROWS) };
}

/** Lays out the cells of the rows in and near the view, retires the others, and draws what is missing. */
function layout() {
  // A book opened meanwhile shows its own first page; this overview was of the last one.
  if (state.pdfDoc !== thumbsOf) {
    closeOverview({ refocus: false });
    return;
  }
  const { from, to } = rowRange();
  const firstPage = from * cols + 1;
  const lastPage = Math.min(numPages(), (to + 1) * cols);
  for (const page of [...cells.keys()]) {
    if (page < firstPage || page > lastPage) retireCell(page);
  }
  for (let p = firstPage; p <= lastPage; p++) {
    const cell = cells.get(p) ?? addCell(p);
    cell.style.left = `${left + columnOf(p) * (CELL_W + GAP)}px`;
    cell.style.top = `${rowTop(rowOf(p))}px`;
  }
  grid.setAttribute('aria-activedescendant', cells.has(selected) ? cellId(selected) : '');
  pumpDrawing();
}

const cellId = (p) => `ovCell${p}`;

function addCell(p) {
  const cell = spareCells.pop() ?? makeCell();
  cell.id = cellId(p);
  cell.dataset.page = String(p);
  const label = pageLabel(p);
  cell.querySelector('.ov-label').textContent = label;
  cell.setAttribute('aria-label', label === String(p) ? `第 ${p} 页` : `第 ${p} 页，页码 ${label}`);
  const pic = cell.querySelector('.ov-pic');
  const thumb = thumbs.get(p);
  if (thumb) {
    // Touched: the pictures in view are the last to go.
    thumbs.delete(p);
    thumbs.set(p, thumb);
    showPicture(pic, thumb);
  } else {
    pic.style.width = `${placeholder.w}px`;
    pic.style.height = `${placeholder.h}px`;
  }
  markCell(cell, p);
  cells.set(p, cell);
  grid.append(cell);
  return cell;
}

function makeCell() {
  const cell = document.createElement('div');
  cell.className = 'ov-cell';
  cell.setAttribute('role', 'option');
  const frame = document.createElement('div');
  frame.className = 'ov-frame';
  const pic = document.createElement('div');
  pic.className = 'ov-pic';
  const ribbon = document.createElement('div');
  ribbon.className = 'ov-ribbon';
  pic.append(ribbon);
  frame.append(pic);
  const label = document.createElement('div');
  label.className = 'ov-label';
  cell.append(frame, label);
  return cell;
}

function retireCell(p) {
  const cell = cells.get(p);
  cells.delete(p);
  cell.remove();
  cell.querySelector('.ov-pic canvas')?.remove();
  cell.classList.remove('current', 'selected', 'bookmarked', 'failed');
  spareCells.push(cell);
}

function showPicture(pic, canvas) {
  pic.style.width = canvas.style.width;
  pic.style.height = canvas.style.height;
  pic.querySelector('canvas')?.remove();
  pic.prepend(canvas);
}

/** The page on view, the selection and the bookmarks, on one cell. */
function markCell(cell, p) {
  const onView = state.visiblePages();
  cell.classList.toggle('current', onView.includes(p));
  cell.classList.toggle('selected', p === selected);
  cell.classList.toggle('bookmarked', state.isBookmarked(p));
  cell.classList.toggle('failed', failed.has(p));
  cell.setAttribute('aria-selected', String(p === selected));
}

function markCells() {
  for (const [p, cell] of cells) markCell(cell, p);
}

// ---- Moving about ----

/** Moves the selection to page `p` (kept within the book) and scrolls it into view. */
function select(p) {
  const n = numPages();
  if (n === 0) return;
  selected = Math.min(n, Math.max(1, p));
  const top = rowTop(rowOf(selected));
  if (top - PAD < grid.scrollTop) grid.scrollTop = top - PAD;
  else if (top + CELL_H + PAD > grid.scrollTop + grid.clientHeight) grid.scrollTop = top + CELL_H + PAD - grid.clientHeight;
  layout();
  markCells();
}

const rowsInView = () => Math.max(1, Math.floor(grid.clientHeight / ROW_H));

// Keys of the open overview, by key value; logical under rotation, as everywhere.
// The left and right arrows go to the page on their side, the next page only
// where the book reads from left to right.
const KEYS = {
  ArrowRight: () => select(selected + state.turnTowards(1)),
  ArrowLeft: () => select(selected + state.turnTowards(-1)),
  ArrowDown: () => select(selected + cols),
  ArrowUp: () => select(selected - cols),
  PageDown: () => select(selected + cols * rowsInView()),
  PageUp: () => select(selected - cols * rowsInView()),
  Home: () => select(1),
  End: () => select(numPages()),
  Enter: () => goTo(selected),
  ' ': () => goTo(selected),
  Escape: () => closeOverview(),
  g: () => closeOverview(),
  G: () => closeOverview(),
};

// Keys that keep their meaning while the overview shows: the window, opening
// a book, the tone (the pictures follow it) and moving the focus.
const passesThrough = (e) => e.key === 'F11' || e.key === 'Tab'
  || (e.ctrlKey && e.key.toLowerCase() === 'o') || (!e.ctrlKey && !e.altKey && e.key.toLowerCase() === 'n');

// Taken before the reader's own key handling, and only while the overview shows.
function onKeyCapture(e) {
  if (!isOpen || passesThrough(e)) return;
  // The overview's own buttons take Enter and the space bar as a click.
  if (e.target instanceof HTMLButtonElement && box.contains(e.target) && (e.key === 'Enter' || e.key === ' ')) return;
  e.stopPropagation();
  e.preventDefault();
  const action = !e.ctrlKey && !e.altKey ? KEYS[e.key] : null;
  if (action) action();
}

function onGridClick(e) {
  const cell = e.target.closest('.ov-cell');
  if (cell) goTo(Number(cell.dataset.page));
}

function onViewChanged() {
  if (thumbsOf && thumbsOf !== state.pdfDoc) {
    // Another book: the overview of the last one is of no more use.
    closeOverview({ refocus: false });
    dropThumbs();
    return;
  }
  if (!isOpen) return;
  if (thumbsTone !== pageTone()) {
    // The pictures were drawn in the old tone.
    cancelAllDrawing();
    dropThumbs();
    thumbsOf = state.pdfDoc;
    thumbsTone = pageTone();
    for (const page of [...cells.keys()]) retireCell(page);
  }
  measure();
  layout();
  markCells();
}

// ---- Drawing the pictures ----

/** Starts drawing the pictures missing in the view, the rows in view first, up to MAX_DRAWING at once. */
function pumpDrawing() {
  if (!isOpen || state.pdfDoc !== thumbsOf) return;
  const { first, last, from, to } = rowRange();
  const inRange = (p) => p >= from * cols + 1 && p <= Math.min(numPages(), (to + 1) * cols);
  for (const page of [...drawing.keys()]) {
    if (!inRange(page)) cancelDrawing(page);
  }
  while (drawing.size < MAX_DRAWING) {
    const next = missingIn(first * cols + 1, (last + 1) * cols) ?? missingIn(from * cols + 1, (to + 1) * cols);
    if (next === null) return;
    drawThumb(next);
  }
}

function missingIn(firstPage, lastPage) {
  for (let p = firstPage; p <= Math.min(numPages(), lastPage); p++) {
    if (!thumbs.has(p) && !failed.has(p) && !drawing.has(p)) return p;
  }
  return null;
}

function cancelDrawing(page) {
  const job = drawing.get(page);
  drawing.delete(page);
  job.cancelled = true;
  job.task?.cancel();
  counts.cancelled += 1;
}

function cancelAllDrawing() {
  for (const page of [...drawing.keys()]) cancelDrawing(page);
}

async function drawThumb(p) {
  const doc = state.pdfDoc;
  const job = { page: p, task: null, cancelled: false };
  drawing.set(p, job);
  counts.started += 1;
  let canvas = null;
  try {
    canvas = fromRenderCache(p) ?? await drawFromPdf(doc, p, job);
  } catch (err) {
    if (!job.cancelled && doc === state.pdfDoc && err?.name !== 'RenderingCancelledException') {
      console.warn(`overview: page ${p} cannot be drawn:`, err);
      failed.add(p);
    }
  }
  if (drawing.get(p) === job) drawing.delete(p);
  if (job.cancelled || doc !== state.pdfDoc || doc !== thumbsOf) return;
  if (canvas) {
    counts.finished += 1;
    keepThumb(p, canvas);
    const pic = cells.get(p)?.querySelector('.ov-pic');
    if (pic) showPicture(pic, canvas);
  } else {
    const cell = cells.get(p);
    if (cell) markCell(cell, p);
  }
  pumpDrawing();
}

/** A picture taken from the reader's own drawing of page `p`, when it holds one: no PDF work at all. */
function fromRenderCache(p) {
  const source = renderCache.get(p)?.canvas;
  if (!source || source.width === 0) return null;
  const cssW = parseInt(source.style.width, 10);
  const cssH = parseInt(source.style.height, 10);
  if (!(cssW > 0 && cssH > 0)) return null;
  const { w, h } = fitPicture(cssW, cssH);
  const ratio = deviceRatio();
  const canvas = thumbCanvas(Math.floor(w * ratio), Math.floor(h * ratio), w, h);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, canvas.width, canvas.height);
  return canvas;
}

async function drawFromPdf(doc, p, job) {
  const page = await doc.getPage(p);
  if (job.cancelled) return null;
  const box1 = page.getViewport({ scale: 1 });
  const { w, h } = fitPicture(box1.width, box1.height);
  const ratio = deviceRatio();
  const viewport = page.getViewport({ scale: (w / box1.width) * ratio });
  const canvas = thumbCanvas(Math.floor(viewport.width), Math.floor(viewport.height), w, h);
  job.task = page.render({ canvas, viewport, recordImages: !isPlainPaper() });
  // Drawn in slices: none of them while a turn animates.
  job.task.onContinue = (next) => state.whenNoTurn().then(next);
  await job.task.promise;
  if (job.cancelled) return null;
  tonePageCanvas(canvas, page.imageCoordinates);
  // What PDF.js keeps of a page far from the reading place is let go; the overview keeps its picture.
  keepWhileNear(page, doc);
  return canvas;
}

function thumbCanvas(w, h, cssW, cssH) {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, w);
  canvas.height = Math.max(1, h);
  canvas.style.width = `${cssW}px`;
  canvas.style.height = `${cssH}px`;
  return canvas;
}

const bytesOf = (canvas) => canvas.width * canvas.height * 4;

function thumbBytes() {
  let bytes = 0;
  for (const canvas of thumbs.values()) bytes += bytesOf(canvas);
  return bytes;
}

/** Keeps a drawn picture; beyond THUMB_BYTES the least recently used that are not on screen go. */
function keepThumb(p, canvas) {
  thumbs.set(p, canvas);
  let bytes = thumbBytes();
  for (const [q, old] of thumbs) {
    if (bytes <= THUMB_BYTES) break;
    if (cells.has(q)) continue;
    thumbs.delete(q);
    bytes -= bytesOf(old);
    release(old);
  }
}

function release(canvas) {
  canvas.width = 0;
  canvas.height = 0;
}

function dropThumbs() {
  clearTimeout(releaseTimer);
  for (const canvas of thumbs.values()) {
    if (!canvas.isConnected) release(canvas);
  }
  thumbs.clear();
  failed.clear();
  thumbsOf = null;
  thumbsTone = null;
}

/** What the overview holds (for tests and the bench). */
export function overviewState() {
  return {
    open: isOpen,
    selected,
    cols,
    cells: [...cells.keys()].sort((a, b) => a - b),
    drawn: [...thumbs.keys()].sort((a, b) => a - b),
    drawing: drawing.size > 0 ? Math.min(...drawing.keys()) : null,
    thumbBytes: thumbBytes(),
    ...counts,
  };
}

export function bindOverview() {
  document.addEventListener('keydown', onKeyCapture, true);
  window.addEventListener('resize', () => {
    if (!isOpen) return;
    measure();
    scheduleLayout();
  });
  onViewMounted(onViewChanged);
  // The reading direction turned round (from the top bar, over the open
  // overview) mirrors the grid; a single-page view is not drawn again for it.
  $('btnDirection').addEventListener('click', scheduleLayout);
  $('btnOverview').addEventListener('click', () => toggleOverview());
}
