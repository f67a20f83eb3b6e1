// Highlights and notes: passages the reader marks in a colour, each with a
// note if they like, kept in the book's reading record and never written into
// the PDF. Selecting text on a page brings a small bar beside the selection
// with the colours and "添加笔记"; the highlights are drawn in a layer of their
// own under each page's text layer, in that layer's coordinates, so a spread,
// part zoom and the turned interface carry them as they carry the text; the
// panel (H) lists them; they are exported as Markdown.
//
// A highlight is kept as its page, its start and end as character offsets in
// the page's text (the text layer's text in document order, a line break for
// each of its breaks), the quoted text, the colour and the note. When a page's
// layer mounts, a highlight whose offsets no longer hold its quote (the file
// was rebuilt and its text moved) is found again by its quote on that page,
// the occurrence nearest its old place, and kept there from then on.

import { $ } from './dom.js';
import { jumpTo } from './history.js';
import { host } from './host.js';
import { loadPageLabels, pageLabelsRead, pageName } from './page-labels.js';
import { onViewMounted } from './render.js';
import * as state from './state.js';
import { isPlainObject, store } from './store.js';
import { showToast } from './ui.js';

export const HIGHLIGHT_COLORS = ['yellow', 'green', 'blue', 'pink'];
const COLOR_NAMES = { yellow: '黄色', green: '绿色', blue: '蓝色', pink: '粉色' };
// A highlight is a passage, not a chapter: longer selections are refused, and
// notes are cut, so that one book's record stays far inside the store's bound.
export const MAX_QUOTE_CHARS = 4000;
export const MAX_NOTE_CHARS = 4000;
const LAYER_CLASS = 'hl-layer';
// The bar keeps this far from the selection and from the window's edges.
const BAR_GAP_PX = 8;

const panel = $('highlightPanel');
const list = $('highlightList');
let bar = null;
let barNote = null;
let barDelete = null;
// The selection the bar was shown for: a {page, start, end, text} for each page it covers.
let offered = null;
// The id of the highlight the bar was shown for, clicked on the page.
let editing = null;
let idSeq = 0;

// ---- The stored list ----

/** A stored entry this reader can draw and list; others are carried along untouched. */
const usable = (h) => isPlainObject(h) && Number.isInteger(h.page) && h.page >= 1 && Number.isInteger(h.start)
  && Number.isInteger(h.end) && h.start >= 0 && h.end > h.start && typeof h.text === 'string' && h.text.length > 0;

/**
 * The open book's live list of stored highlights; an unstored empty one while
 * it has none, so that a book never highlighted keeps its record as it was.
 * With `create`, the record gets a list to add to.
 */
function storedList({ create = false } = {}) {
  const rec = state.docState();
  if (!rec) return [];
  if (!Array.isArray(rec.highlights)) {
    if (!create) return [];
    rec.highlights = [];
  }
  return rec.highlights;
}

/** The open book's highlights in reading order: by page, then by place on the page. */
export function highlights() {
  return storedList().filter(usable).sort((a, b) => a.page - b.page || a.start - b.start);
}

const colorOf = (h) => (HIGHLIGHT_COLORS.includes(h.color) ? h.color : HIGHLIGHT_COLORS[0]);
const noteOf = (h) => (typeof h.note === 'string' ? h.note : '');

function newId() {
  idSeq += 1;
  return `${Date.now().toString(36)}-${idSeq.toString(36)}`;
}

/** Keeps `passage` ({page, start, end, text}) in `color`; returns the new highlight. */
export function addHighlight(passage, color = HIGHLIGHT_COLORS[0]) {
  const h = {
    id: newId(), page: passage.page, start: passage.start, end: passage.end, text: passage.text,
    color: HIGHLIGHT_COLORS.includes(color) ? color : HIGHLIGHT_COLORS[0], note: '', ts: Date.now(),
  };
  storedList({ create: true }).push(h);
  store.save();
  redrawOnView();
  updatePanel({ added: h });
  return h;
}

function findStored(id) {
  return storedList().find((h) => isPlainObject(h) && h.id === id) ?? null;
}

export function removeHighlight(id) {
  const all = storedList();
  const at = all.findIndex((h) => isPlainObject(h) && h.id === id);
  if (at < 0) return;
  all.splice(at, 1);
  store.save();
  redrawOnView();
  updatePanel({ goneId: id });
}

/** Gives the highlight `id` the colour `color`. */
export function recolorHighlight(id, color) {
  const h = findStored(id);
  if (!h || !HIGHLIGHT_COLORS.includes(color) || h.color === color) return;
  h.color = color;
  store.save();
  redrawOnView();
  updatePanel({ changed: h });
}

export function setNote(id, note) {
  const h = findStored(id);
  if (!h) return;
  h.note = String(note).slice(0, MAX_NOTE_CHARS);
  store.save();
}

// ---- The text of a page's text layer ----

/** The text nodes and line breaks of a text layer in document order, with where each begins. */
function readLayer(textLayer) {
  const walker = document.createTreeWalker(textLayer, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
    acceptNode: (n) => (n.nodeType === Node.TEXT_NODE || n.nodeName === 'BR'
      ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  });
  const pieces = [];
  let text = '';
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const piece = node.nodeType === Node.TEXT_NODE ? node.data : '\n';
    pieces.push({ node, at: text.length, length: piece.length });
    text += piece;
  }
  return { text, pieces };
}

/** Where `range` starts and ends in the layer's text, clipped to the layer; null when it misses it. */
function rangeOffsets(pieces, range) {
  let start = null;
  let end = null;
  for (const { node, at, length } of pieces) {
    if (!range.intersectsNode(node)) continue;
    const s = node === range.startContainer ? range.startOffset : 0;
    const e = node === range.endContainer ? range.endOffset : length;
    if (e <= s && length > 0 && node.nodeType === Node.TEXT_NODE) continue;
    start ??= at + s;
    end = at + Math.max(s, e);
  }
  return start === null || end <= start ? null : { start, end };
}

/**
 * Where the highlight `h` lies in a page's `text`: at its stored offsets when
 * they still hold its quote, else at the occurrence of the quote nearest to
 * them; null when the page no longer has it.
 */
export function anchorIn(text, h) {
  if (text.slice(h.start, h.end) === h.text) return { start: h.start, end: h.end };
  let best = -1;
  for (let at = text.indexOf(h.text); at >= 0; at = text.indexOf(h.text, at + 1)) {
    if (best < 0 || Math.abs(at - h.start) < Math.abs(best - h.start)) best = at;
  }
  return best < 0 ? null : { start: best, end: best + h.text.length };
}

// ---- Drawing ----

/**
 * Maps a point on screen into the local frame of the positioned element `el`,
 * whatever transforms lie between (the turned interface): three zero-sized
 * probes give the frame's axes on screen.
 */
function screenToLocal(el) {
  const probe = (x, y) => {
    const p = document.createElement('div');
    p.style.cssText = `position:absolute;left:${x}px;top:${y}px;width:0;height:0;`;
    el.append(p);
    const r = p.getBoundingClientRect();
    p.remove();
    return [r.left, r.top];
  };
  const [ox, oy] = probe(0, 0);
  const [xx, xy] = probe(100, 0);
  const [yx, yy] = probe(0, 100);
  const a = (xx - ox) / 100;
  const b = (xy - oy) / 100;
  const c = (yx - ox) / 100;
  const d = (yy - oy) / 100;
  const det = a * d - b * c || 1;
  return (cx, cy) => {
    const dx = cx - ox;
    const dy = cy - oy;
    return [(d * dx - c * dy) / det, (-b * dx + a * dy) / det];
  };
}

/** The screen rectangles of the layer's text from `start` to `end`: one or more a line. */
function textRects(pieces, start, end) {
  const rects = [];
  const range = document.createRange();
  for (const { node, at, length } of pieces) {
    if (node.nodeType !== Node.TEXT_NODE || at + length <= start || at >= end) continue;
    range.setStart(node, Math.max(0, start - at));
    range.setEnd(node, Math.min(length, end - at));
    for (const r of range.getClientRects()) if (r.width > 0.5 && r.height > 0.5) rects.push(r);
  }
  return rects;
}

/** A rectangle on screen as a box in the local frame `toLocal` maps into. */
function localBox(toLocal, r) {
  const [x1, y1] = toLocal(r.left, r.top);
  const [x2, y2] = toLocal(r.right, r.bottom);
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
}

/**
 * Draws the open book's highlights of the page `overlay` shows, under its
 * text layer; called when the page's layers have been built, and again after
 * any change to the highlights.
 */
export function drawHighlights(overlay) {
  overlay.querySelector(`:scope > .${LAYER_CLASS}`)?.remove();
  const textLayer = overlay.querySelector(':scope > .textLayer');
  const page = Number(overlay.dataset.page);
  const mine = highlights().filter((h) => h.page === page);
  if (!textLayer || mine.length === 0) return;
  const { text, pieces } = readLayer(textLayer);
  const toLocal = screenToLocal(overlay);
  const layer = document.createElement('div');
  layer.className = LAYER_CLASS;
  let moved = false;
  for (const h of mine) {
    const at = anchorIn(text, h);
    if (!at) continue;
    if (at.start !== h.start) {
      // Found again by its quote: kept at its new place from now on.
      h.start = at.start;
      h.end = at.end;
      moved = true;
    }
    const mark = document.createElement('div');
    mark.className = `hl-mark hl-${colorOf(h)}`;
    mark.dataset.id = h.id ?? '';
    if (noteOf(h)) mark.classList.add('has-note');
    for (const r of textRects(pieces, at.start, at.end)) {
      const box = localBox(toLocal, r);
      const piece = document.createElement('div');
      piece.className = 'hl-piece';
      Object.assign(piece.style, {
        left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`,
      });
      mark.append(piece);
    }
    layer.append(mark);
  }
  textLayer.before(layer);
  if (moved) store.save();
}

/** Draws again the highlights of every page whose layers are on view. */
export function redrawOnView() {
  for (const overlay of document.querySelectorAll('#pageHost .page-overlay')) {
    if (overlay.querySelector(':scope > .textLayer')) drawHighlights(overlay);
  }
}

// ---- The bar beside a selection ----

function barButton(label, title, run) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'hl-bar-btn';
  btn.textContent = label;
  btn.title = title;
  btn.setAttribute('aria-label', title);
  btn.addEventListener('click', run);
  return btn;
}

// The bar serves either the selection just made (a colour highlights it,
// "添加笔记" highlights it and opens its note) or a highlight clicked on the
// page (a colour recolours it, "笔记" opens its note, "删除" deletes it).

function buildBar() {
  bar = document.createElement('div');
  bar.id = 'hlBar';
  bar.className = 'closed';
  bar.setAttribute('role', 'toolbar');
  bar.setAttribute('aria-label', '划线');
  for (const color of HIGHLIGHT_COLORS) {
    const swatch = barButton('', `${COLOR_NAMES[color]}划线`, () => onSwatch(color));
    swatch.classList.add('hl-swatch', `hl-${color}`);
    swatch.dataset.color = color;
    bar.append(swatch);
  }
  barNote = barButton('添加笔记', '划线并添加笔记', onBarNote);
  barDelete = barButton('删除', '删除划线', onBarDelete);
  bar.append(barNote, barDelete);
  // A press on the bar must not take the selection it acts on away.
  bar.addEventListener('mousedown', (e) => e.preventDefault());
  $('viewport').append(bar);
}

function hideBar() {
  offered = null;
  editing = null;
  bar?.classList.add('closed');
}

function labelBarButton(btn, label, title) {
  btn.textContent = label;
  btn.title = title;
  btn.setAttribute('aria-label', title);
}

/** Shows the bar for the selection `offered` or the highlight `editing`, by the screen boxes `rects` of its text. */
function showBar(rects) {
  if (!bar) buildBar();
  const h = editing && findStored(editing);
  for (const swatch of bar.querySelectorAll('.hl-swatch')) {
    swatch.setAttribute('aria-pressed', String(!!h && colorOf(h) === swatch.dataset.color));
  }
  if (h) labelBarButton(barNote, noteOf(h) ? '编辑笔记' : '添加笔记', noteOf(h) ? '编辑这条划线的笔记' : '为这条划线添加笔记');
  else labelBarButton(barNote, '添加笔记', '划线并添加笔记');
  barDelete.hidden = !h;
  bar.classList.remove('closed');
  // Under the text's last line, or over its first when there is no room below.
  const viewport = $('viewport');
  const toLocal = screenToLocal(viewport);
  const boxes = rects.filter((r) => r.width > 0 && r.height > 0);
  if (boxes.length === 0) return;
  const first = localBox(toLocal, boxes[0]);
  const last = localBox(toLocal, boxes[boxes.length - 1]);
  const w = bar.offsetWidth;
  const barH = bar.offsetHeight;
  const roomW = viewport.clientWidth;
  const roomH = viewport.clientHeight;
  let top = last.top + last.height + BAR_GAP_PX;
  if (top + barH > roomH - BAR_GAP_PX) top = Math.max(BAR_GAP_PX, first.top - barH - BAR_GAP_PX);
  const left = Math.min(Math.max(BAR_GAP_PX, last.left + last.width / 2 - w / 2), roomW - w - BAR_GAP_PX);
  bar.style.left = `${left}px`;
  bar.style.top = `${top}px`;
}

function onSwatch(color) {
  if (editing) {
    recolorHighlight(editing, color);
    for (const swatch of bar.querySelectorAll('.hl-swatch')) {
      swatch.setAttribute('aria-pressed', String(swatch.dataset.color === color));
    }
  } else {
    takeOffered(color);
  }
}

function onBarNote() {
  const h = editing ? findStored(editing) : takeOffered(HIGHLIGHT_COLORS[0]);
  hideBar();
  if (h) openHighlightPanel(h.id);
}

function onBarDelete() {
  const id = editing;
  hideBar();
  if (id) removeHighlight(id);
}

/** The drawn highlight under the screen point (x, y), the last drawn where they overlap; null for none. */
function markAt(x, y) {
  let hit = null;
  for (const piece of document.querySelectorAll('#pageHost .page-overlay .hl-piece')) {
    const r = piece.getBoundingClientRect();
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) hit = piece.parentElement;
  }
  return hit;
}

/**
 * A click on the page: on a drawn highlight it brings up the bar for that
 * highlight and is taken (true), so that it neither turns the page nor zooms.
 */
export function editHighlightAt(e) {
  if (!state.pdfDoc) return false;
  const mark = markAt(e.clientX, e.clientY);
  const h = mark && findStored(mark.dataset.id);
  if (!h) return false;
  hideBar();
  editing = h.id;
  showBar([...mark.querySelectorAll('.hl-piece')].map((piece) => piece.getBoundingClientRect()));
  return true;
}

/** Highlights the offered selection in `color`; the new highlight (the first, for one across two pages), or null. */
function takeOffered(color) {
  const passages = offered;
  hideBar();
  if (!passages || !state.pdfDoc) return null;
  window.getSelection()?.removeAllRanges();
  return passages.map((passage) => addHighlight(passage, color))[0] ?? null;
}

/**
 * The passages the page's selection covers, one on each page on view that it
 * reaches into (a drag across a spread covers both pages), in page order;
 * empty when none. Each carries the selection's range.
 */
export function selectedPassages() {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return [];
  const range = sel.getRangeAt(0);
  const passages = [];
  for (const textLayer of document.querySelectorAll('#pageHost .page-overlay > .textLayer')) {
    if (!range.intersectsNode(textLayer)) continue;
    const { text, pieces } = readLayer(textLayer);
    const at = rangeOffsets(pieces, range);
    const quote = at && text.slice(at.start, at.end);
    if (!quote?.trim()) continue;
    passages.push({ page: Number(textLayer.parentElement.dataset.page), start: at.start, end: at.end, text: quote, range });
  }
  return passages.sort((a, b) => a.page - b.page);
}

/** The passage the page's selection covers on the first page it reaches into; null when none. */
export const selectedPassage = () => selectedPassages()[0] ?? null;

/** After a selection ends: offers the bar beside it, or puts the bar away. */
function onSelectionEnd() {
  const passages = state.pdfDoc ? selectedPassages() : [];
  if (passages.length === 0) {
    hideBar();
    return;
  }
  if (passages.reduce((sum, p) => sum + p.text.length, 0) > MAX_QUOTE_CHARS) {
    hideBar();
    showToast('所选文字太长，无法划线');
    return;
  }
  offered = passages.map(({ range, ...kept }) => kept);
  editing = null;
  showBar([...passages[0].range.getClientRects()]);
}

function onSelectionChange() {
  const sel = window.getSelection();
  if (offered && (!sel || sel.isCollapsed)) hideBar();
}

function emptyNote(text) {
  const div = document.createElement('div');
  div.className = 'outline-empty';
  div.textContent = text;
  return div;
}

/** The quote as one paragraph: the text layer's line breaks go, with a space only between words. */
export function flatQuote(text) {
  return text.replace(/\s*\n\s*/g, (gap, at) => {
    const before = text[at - 1] ?? '';
    const after = text[at + gap.length] ?? '';
    return /[\p{Script=Latin}\d]/u.test(before) && /[\p{Script=Latin}\d]/u.test(after) ? ' ' : '';
  }).trim();
}

// ---- The panel ----
//
// A book may hold thousands of highlights. Opening the panel builds at once
// only the rows about the place it opens at (its top, the place it was left
// at, or the highlight asked for); the rest are built in short batches, between
// which the page answers keys and clicks. Until then a spacer above and one
// below hold the unbuilt rows' place at an estimated height each, and a batch
// built above the view moves the list by what the estimate missed, so that
// what is on view stays put. Rows built together make a run that is laid out
// only near the view. The rows' buttons are served by the list's own
// listeners, so a row costs no listener of its own.

// Rows built at once on opening: more than the list's height holds.
const ROWS_AT_ONCE = 24;
// One batch of building stops after this long, to let input through.
const BUILD_BATCH_MS = 8;
// The place an unbuilt row holds: about a row with a line or two of quote.
const ROW_ESTIMATE_PX = 96;

let panelDoc = null;
// The highlights listed, in reading order; the rows of order[built.from] up to
// (not including) order[built.to] are built, between the two spacers.
let order = [];
const built = { from: 0, to: 0 };
const listed = new Map();
const rowsById = new Map();
let spacerAbove = null;
let spacerBelow = null;
let buildTimer = null;
// Where the list stood when the panel last closed: its top row's id and how far above the view it began.
let closedAt = null;

function spacer() {
  const el = document.createElement('div');
  el.className = 'hl-spacer';
  el.setAttribute('aria-hidden', 'true');
  return el;
}

function sizeSpacers() {
  spacerAbove.style.height = `${built.from * ROW_ESTIMATE_PX}px`;
  spacerBelow.style.height = `${(order.length - built.to) * ROW_ESTIMATE_PX}px`;
}

/** The row of `h`: its page, quote and note. */
function highlightRow(h) {
  const row = document.createElement('div');
  row.className = 'hl-row';
  row.dataset.id = h.id;
  const head = document.createElement('div');
  head.className = 'bm-row';
  const go = document.createElement('button');
  go.className = 'outline-item hl-go';
  go.dataset.action = 'go';
  const dot = document.createElement('span');
  dot.className = `hl-dot hl-${colorOf(h)}`;
  go.append(dot, pageName(h.page));
  const del = document.createElement('button');
  del.className = 'bm-del';
  del.dataset.action = 'delete';
  del.textContent = '✕';
  del.title = '删除划线';
  del.setAttribute('aria-label', `删除${pageName(h.page)}的划线`);
  head.append(go, del);
  const quote = document.createElement('button');
  quote.className = 'hl-text';
  quote.dataset.action = 'go';
  quote.textContent = flatQuote(h.text);
  row.append(head, quote, noteView(h));
  rowsById.set(h.id, row);
  return row;
}

/**
 * The note as it reads in the panel; a click (or Enter) turns it into a text box
 * for as long as it is edited. A text box for every row would make a panel of
 * thousands of highlights slow to open.
 */
function noteView(h) {
  const view = document.createElement('div');
  view.className = 'hl-note';
  view.tabIndex = 0;
  view.dataset.action = 'note';
  view.setAttribute('role', 'button');
  view.setAttribute('aria-label', noteOf(h) ? `笔记：${noteOf(h)}` : '添加笔记');
  view.textContent = noteOf(h);
  view.dataset.placeholder = '添加笔记…';
  return view;
}

function editNote(h, view) {
  const note = document.createElement('textarea');
  note.className = 'hl-note';
  note.rows = 3;
  note.maxLength = MAX_NOTE_CHARS;
  note.placeholder = '添加笔记…';
  note.setAttribute('aria-label', '笔记');
  note.value = noteOf(h);
  note.addEventListener('input', () => setNote(h.id, note.value));
  note.addEventListener('blur', () => {
    note.replaceWith(noteView(findStored(h.id) ?? h));
    redrawOnView();
  });
  // What is typed here is the note's: the reader's keys rest, and Escape leaves the note.
  note.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Escape') note.blur();
  });
  view.replaceWith(note);
  note.focus({ preventScroll: true });
  return note;
}

/** The highlight a press in the list is for, and what the pressed control does. */
function listTarget(e) {
  const control = e.target.closest?.('[data-action]');
  const row = control?.closest('.hl-row');
  const h = row && listed.get(row.dataset.id);
  return h && list.contains(row) ? { h, control, action: control.dataset.action } : null;
}

function onListClick(e) {
  const target = listTarget(e);
  if (!target) return;
  const { h, control, action } = target;
  if (action === 'go') goTo(h);
  else if (action === 'delete') removeHighlight(h.id);
  else if (action === 'note') editNote(h, control);
}

function onListKey(e) {
  if (e.key !== 'Enter') return;
  const target = listTarget(e);
  if (target?.action !== 'note') return;
  e.preventDefault();
  e.stopPropagation();
  editNote(target.h, target.control);
}

function goTo(h) {
  closeHighlightPanel();
  jumpTo(h.page);
}

const panelShown = () => !panel.classList.contains('closed');

/**
 * A run of rows built together. Off screen, a run is neither laid out nor
 * painted (`content-visibility`) and holds its rows' estimated place until it
 * has been shown, so a long list costs a frame no more than a short one.
 */
function rowRun(rows) {
  const run = document.createElement('div');
  run.className = 'hl-run';
  run.style.containIntrinsicSize = `auto ${rows.length * ROW_ESTIMATE_PX}px`;
  run.append(...rows);
  return run;
}

/** Builds rows below the built ones, then above them, until the batch's time is up; then lets input in. */
function buildSome() {
  buildTimer = null;
  const until = performance.now() + BUILD_BATCH_MS;
  const below = [];
  while (built.to < order.length && performance.now() < until) below.push(highlightRow(order[built.to++]));
  if (below.length > 0) spacerBelow.before(rowRun(below));
  if (built.from > 0 && performance.now() < until) {
    // Rows built above the view must not move it: the list scrolls by what their estimate missed.
    const anchor = spacerAbove.nextElementSibling;
    const was = anchor.getBoundingClientRect().top;
    const above = [];
    while (built.from > 0 && performance.now() < until) above.unshift(highlightRow(order[--built.from]));
    spacerAbove.after(rowRun(above));
    sizeSpacers();
    list.scrollTop += anchor.getBoundingClientRect().top - was;
  }
  sizeSpacers();
  if (built.from > 0 || built.to < order.length) buildTimer = setTimeout(buildSome, 0);
}

function stopBuilding() {
  clearTimeout(buildTimer);
  buildTimer = null;
}

/** The built rows in order down the list. */
const builtRows = () => [...list.querySelectorAll('.hl-row')];

/**
 * Where `row` begins and ends down the whole list, in CSS pixels from its top.
 * (Its offsetTop is counted from its run, which contains its layout.)
 */
function rowSpan(row) {
  const r = row.getBoundingClientRect();
  const origin = list.getBoundingClientRect().top + list.clientTop - list.scrollTop;
  return { top: r.top - origin, bottom: r.bottom - origin };
}

/** The first of the rows `rows` that reaches into the list's view; 0 for none. */
function firstInView(rows) {
  const top = list.scrollTop;
  let first = 0;
  let lo = 0;
  let hi = rows.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (rowSpan(rows[mid]).bottom <= top) {
      lo = mid + 1;
    } else {
      first = mid;
      hi = mid - 1;
    }
  }
  return first;
}

/** The row at the top of the list's view and how far above the view's top it begins; null for none. */
function topRow() {
  const rows = builtRows();
  if (rows.length === 0) return null;
  const row = rows[firstInView(rows)];
  return { id: row.dataset.id, above: list.scrollTop - rowSpan(row).top };
}

/**
 * Lists the open book's highlights in the panel, at the place it showed (or,
 * `reopening`, where it stood when it closed); with `focusId`, scrolled to
 * show that highlight.
 */
export function renderHighlightPanel(focusId = null, { reopening = false } = {}) {
  if (!panel) return;
  stopBuilding();
  // The list of a closed panel is not measured: laying it out again would cost more than building it.
  const keep = panelDoc !== state.pdfDoc ? null : reopening ? closedAt : topRow();
  list.replaceChildren();
  listed.clear();
  rowsById.clear();
  panelDoc = state.pdfDoc;
  order = state.pdfDoc ? highlights() : [];
  built.from = 0;
  built.to = 0;
  if (!state.pdfDoc) return;
  if (order.length === 0) {
    list.append(emptyNote('还没有划线：选中文字即可划线'));
    return;
  }
  for (const h of order) {
    // An entry kept by an older reader may lack an id: it gets one, to be acted on by.
    if (typeof h.id !== 'string' || listed.has(h.id)) h.id = newId();
    listed.set(h.id, h);
  }
  const at = (id) => order.findIndex((h) => h.id === id);
  const focusAt = focusId ? at(focusId) : -1;
  const keepAt = keep ? at(keep.id) : -1;
  // About the highlight asked for, rows on both sides; else from the row left at the top.
  if (focusAt >= 0) built.from = Math.max(0, focusAt - ROWS_AT_ONCE / 2);
  else if (keepAt >= 0) built.from = keepAt;
  built.to = Math.min(order.length, built.from + ROWS_AT_ONCE);
  spacerAbove = spacer();
  spacerBelow = spacer();
  list.append(spacerAbove, rowRun(order.slice(built.from, built.to).map(highlightRow)), spacerBelow);
  sizeSpacers();
  if (focusAt >= 0) rowsById.get(focusId).scrollIntoView({ block: 'nearest' });
  else list.scrollTop = keepAt >= 0 ? rowSpan(rowsById.get(keep.id)).top + keep.above : 0;
  if (built.from > 0 || built.to < order.length) buildTimer = setTimeout(buildSome, 0);
  if (!pageLabelsRead()) {
    const doc = state.pdfDoc;
    loadPageLabels().then(() => doc === state.pdfDoc && relabel());
  }
}

/** Rows name pages by their printed labels, which may arrive after the rows were built. */
function relabel() {
  for (const row of builtRows()) {
    const h = listed.get(row.dataset.id);
    const go = row.querySelector('.hl-go');
    if (h && go) go.lastChild.textContent = pageName(h.page);
  }
}

/** Brings the open panel up to date with a highlight `added`, `changed` or gone (`goneId`), without listing it afresh. */
function updatePanel({ added = null, changed = null, goneId = null }) {
  // A closed panel is listed afresh when it opens.
  if (!panel || !panelShown() || panelDoc !== state.pdfDoc) return;
  if (changed) {
    rowsById.get(changed.id)?.replaceWith(highlightRow(changed));
    return;
  }
  if (goneId !== null) {
    const i = order.findIndex((h) => h.id === goneId);
    if (i < 0) return;
    order.splice(i, 1);
    listed.delete(goneId);
    if (i < built.from) built.from -= 1;
    if (i < built.to) built.to -= 1;
    const row = rowsById.get(goneId);
    const run = row?.parentElement;
    row?.remove();
    if (run && !run.firstChild) run.remove();
    rowsById.delete(goneId);
    if (order.length === 0) renderHighlightPanel();
    else sizeSpacers();
    return;
  }
  if (order.length === 0) {
    renderHighlightPanel();
    return;
  }
  order = highlights().filter((h) => h === added || listed.has(h.id));
  listed.set(added.id, added);
  const i = order.indexOf(added);
  if (i < built.from) {
    built.from += 1;
    built.to += 1;
  } else if (i <= built.to) {
    const next = order[i + 1] && rowsById.get(order[i + 1].id);
    const row = highlightRow(added);
    if (next) next.before(row);
    else if (spacerBelow.previousElementSibling !== spacerAbove) spacerBelow.previousElementSibling.append(row);
    else spacerBelow.before(rowRun([row]));
    built.to += 1;
  }
  sizeSpacers();
}

/** Opens the panel; with `focusId`, at that highlight's note, ready to type. */
export function openHighlightPanel(focusId = null) {
  if (!state.pdfDoc) return;
  $('bookmarkPanel').classList.add('closed');
  const reopening = !panelShown();
  panel.classList.remove('closed');
  renderHighlightPanel(focusId, { reopening });
  const row = rowsById.get(focusId);
  if (row) {
    editNote(listed.get(focusId), row.querySelector('.hl-note'));
    row.scrollIntoView({ block: 'nearest' });
  } else $('btnHighlightClose').focus({ preventScroll: true });
}

export function toggleHighlightPanel() {
  if (!state.pdfDoc) return;
  if (panelShown()) closeHighlightPanel();
  else openHighlightPanel();
}

/** Closes the panel; rows not yet built are left so: it is listed afresh when it opens. */
export function closeHighlightPanel() {
  if (panelShown()) closedAt = topRow();
  panel.classList.add('closed');
  stopBuilding();
}

// ---- Export ----

/**
 * The Markdown of the highlights `items` of the book `title`: the title as the
 * heading, then each page's highlights under its name, each as a quote
 * followed by its note.
 */
export function highlightsMarkdown(title, items, nameOf = pageName) {
  const out = [`# ${title.replace(/\s+/g, ' ').trim() || '笔记'}`, ''];
  let page = null;
  for (const h of items) {
    if (h.page !== page) {
      page = h.page;
      out.push(`## ${nameOf(h.page)}`, '');
    }
    out.push(...flatQuote(h.text).split('\n').map((line) => `> ${line}`), '');
    const note = noteOf(h).trim();
    if (note) out.push(...note.split(/\r?\n/), '');
  }
  return out.join('\n');
}

/** The book's own title, else its file name without ".pdf". */
async function bookTitle() {
  const doc = state.pdfDoc;
  try {
    const { info } = await doc.getMetadata();
    if (typeof info?.Title === 'string' && info.Title.trim()) return info.Title.trim();
  } catch {
    // The file name serves.
  }
  return $('docTitle').textContent.replace(/\.pdf$/i, '');
}

/** Writes the open book's highlights as Markdown to a file the reader chooses. */
export async function exportHighlights() {
  if (!state.pdfDoc) return;
  const items = highlights();
  if (items.length === 0) {
    showToast('还没有划线可导出');
    return;
  }
  await loadPageLabels();
  const title = await bookTitle();
  const text = highlightsMarkdown(title, items);
  try {
    const saved = await host.saveTextFile(`${title} 笔记.md`, text);
    if (saved) showToast(`已导出：${saved}`);
  } catch (err) {
    console.error('highlights export failed', err);
    showToast('导出失败：文件未能写入');
  }
}

// ---- Wiring ----

export function bindHighlights() {
  if (!panel) return;
  document.addEventListener('mouseup', (e) => {
    if (e.button === 0 && !bar?.contains(e.target)) onSelectionEnd();
  });
  // A selection made or changed with the keyboard (Shift and the arrows).
  document.addEventListener('keyup', (e) => {
    if (e.shiftKey || e.key === 'Shift') onSelectionEnd();
  });
  document.addEventListener('selectionchange', onSelectionChange);
  // The bar of a highlight clicked on the page goes with the view it was for, and with Escape.
  onViewMounted(() => editing && hideBar());
  document.addEventListener('keydown', (e) => e.key === 'Escape' && hideBar());
  $('btnHighlights').addEventListener('click', toggleHighlightPanel);
  $('btnHighlightClose').addEventListener('click', closeHighlightPanel);
  list.addEventListener('click', onListClick);
  list.addEventListener('keydown', onListKey);
  $('btnHighlightExport').addEventListener('click', exportHighlights);
}

/** Puts the selection bar away (Escape, a turn). */
export const dismissHighlightBar = hideBar;
