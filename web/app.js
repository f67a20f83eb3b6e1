// Velleaf reader page: one module that does all the reading work. The same file
// runs inside the Velleaf host (which injects `window.velleafHost` before any
// page script) and in a plain browser served over HTTP.

// PDF.js, legacy build: the main build needs newer script features than older
// web-view engines offer.
import { GlobalWorkerOptions, PDFWorker, getDocument } from './vendor/pdfjs/pdf.min.mjs';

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

// ---------------------------------------------------------------------------
// Host bridge and browser fall-backs
// ---------------------------------------------------------------------------
// The host injects `window.velleafHost` before any page script runs; it is the
// only sign that the page runs inside Velleaf. Everything the page asks of its
// surroundings goes through `host` below, whose browser branch stands in with
// local storage, the file input and the Fullscreen API.

export const IN_HOST = !!window.velleafHost;
const bridge = window.velleafHost;
const STORE_KEY = 'ombrel:store';

export const host = IN_HOST
  ? {
      readStore: () => bridge.invoke('load_data'),
      writeStore: (text) => bridge.invoke('save_data', { content: text }),
      takeLaunchPdf: () => bridge.invoke('take_launch_pdf'),
      fileUrl: (path) => bridge.fileUrl(path),
      openDialog: (options) => bridge.openDialog(options),
      setFullscreen: (on) => bridge.setFullscreen(on),
      isFullscreen: () => bridge.isFullscreen(),
      /** Subscribes to a host event; the subscription is never ended. */
      listen: (event, handler) => {
        bridge.listen(event, handler);
      },
    }
  : {
      readStore: async () => localStorage.getItem(STORE_KEY),
      writeStore: async (text) => localStorage.setItem(STORE_KEY, text),
      takeLaunchPdf: async () => null,
      // A browser gives the page no paths: files come as file objects instead.
      fileUrl: () => {
        throw new Error('local paths can be opened only inside the Velleaf host');
      },
      openDialog: async () => {
        throw new Error('no native open dialog outside the Velleaf host');
      },
      async setFullscreen(on) {
        if (on && !document.fullscreenElement) await document.documentElement.requestFullscreen();
        else if (!on && document.fullscreenElement) await document.exitFullscreen();
      },
      isFullscreen: async () => !!document.fullscreenElement,
      listen: () => {},
    };

// ---------------------------------------------------------------------------
// Reader state
// ---------------------------------------------------------------------------

export const CACHE_LIMIT = 7;
export const INDICATOR_HIDE_MS = 2500;
const STAGE_MARGIN = 48;

export let pdfDoc = null;
export let docId = null;
export let currentPage = 1;
export let userZoom = 1;
export let baseScale = 1;
export let animating = false;
export let pendingTurn = 0;
export const renderCache = new Map();
export let renderSeq = 0;
export let indicatorTimer = null;
export let resizeTimer = null;
export let rotation = 0;
export let partZoom = null;
export let partZoomBaseCanvas = null;

// ---------------------------------------------------------------------------
// Reading-data store
// ---------------------------------------------------------------------------

const SAVE_DELAY_MS = 400;
const LEGACY_PROGRESS_PREFIX = 'ombrel:progress:';
const LEGACY_RECENTS_KEY = 'ombrel:recents';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export const store = {
  data: { progress: {}, recents: [], settings: {} },
  _timer: null,
  // Until `init` has finished, a write could replace a stored document that
  // has not been read yet, so nothing is written before then.
  _loaded: false,
  // Cleared when the stored document exists but could not be read: writing
  // the defaults over it would destroy it, so this run keeps to memory.
  _writable: true,

  async init() {
    let text = null;
    try {
      text = await host.readStore();
    } catch (err) {
      console.error('store load failed', err);
      this._writable = false;
    }
    if (text) {
      try {
        const stored = JSON.parse(text);
        if (!isPlainObject(stored)) throw new TypeError('stored reading data is not a JSON object');
        Object.assign(this.data, stored);
      } catch (err) {
        console.error('store load failed', err);
      }
    }
    this.migrate();
    this._loaded = true;
  },

  /** Takes over the legacy local-storage items once per stored document. */
  migrate() {
    if (this.data.migrated === true) return;
    try {
      const progress = this.data.progress;
      if (!isPlainObject(progress)) throw new TypeError('progress is not an object');
      const keys = [];
      for (let i = 0; i < localStorage.length; i++) keys.push(localStorage.key(i));
      for (const key of keys) {
        if (!key.startsWith(LEGACY_PROGRESS_PREFIX)) continue;
        const id = key.slice(LEGACY_PROGRESS_PREFIX.length);
        if (progress[id] == null) progress[id] = JSON.parse(localStorage.getItem(key));
      }
      const legacyRecents = localStorage.getItem(LEGACY_RECENTS_KEY);
      const recents = this.data.recents;
      if (legacyRecents && (recents == null || recents.length === 0)) {
        this.data.recents = JSON.parse(legacyRecents);
      }
    } catch {
      // A broken legacy item ends the take-over where it stands; what came
      // before it stays, and it is not tried again.
    }
    this.data.migrated = true;
    this.save();
  },

  /** Requests a write 400 ms after the last request. */
  save() {
    clearTimeout(this._timer);
    this._timer = setTimeout(() => this.flush(), SAVE_DELAY_MS);
  },

  /** Writes the whole document now; never fails outward. */
  async flush() {
    clearTimeout(this._timer);
    this._timer = null;
    if (!this._loaded || !this._writable) return;
    try {
      // The snapshot is taken before the wait: a change made while this write
      // is in flight goes out with the next one.
      const text = JSON.stringify(this.data);
      await host.writeStore(text);
    } catch (err) {
      console.error('store save failed', err);
    }
  },
};

/** The map of progress records, replaced by an empty one if the stored member is not a map. */
function progressRecords() {
  if (!isPlainObject(store.data.progress)) store.data.progress = {};
  return store.data.progress;
}

/** The view settings, replaced by an empty set if the stored member is not an object. */
function settings() {
  if (!isPlainObject(store.data.settings)) store.data.settings = {};
  return store.data.settings;
}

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
  rec.ts = Date.now();
  store.save();
}

function onPageHide() {
  store.flush();
}

function onVisibilityChange() {
  if (document.visibilityState === 'hidden') store.flush();
}

// ---------------------------------------------------------------------------
// Views, rendering and the render cache
// ---------------------------------------------------------------------------

const SCALE_EPSILON = 1e-6;
const PRERENDER_DELAY_MS = 60;
const GUTTER_SHADOW = 'rgba(60,45,25,0.18)';
const GUTTER_CLEAR = 'rgba(60,45,25,0)';

// Every direct show and every turn that commits takes the next number, so an
// operation that finishes late can tell that a later one has taken over.
let viewRequest = 0;
// Counts the times a show or a part-zoom view replaced what the page host
// holds; a running turn animation gives way when it changes.
let viewEpoch = 0;

const deviceRatio = () => window.devicePixelRatio || 1;

export const spreadMode = () => settings().spread === true;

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

export const turnStyle = () => (settings().turnStyle === 'curl' ? 'curl' : 'slide');

export function showIndicator() {
  if (!pdfDoc) return;
  const vis = visiblePages();
  const label = vis.length === 2 ? `${vis[0]}-${vis[1]}` : `${vis[0]}`;
  pageIndicator.textContent = `${label} / ${pdfDoc.numPages}`;
  pageIndicator.classList.remove('fade-out');
  clearTimeout(indicatorTimer);
  indicatorTimer = setTimeout(() => pageIndicator.classList.add('fade-out'), INDICATOR_HIDE_MS);
}

export function updateZoomLabel() {
  $('btnZoomReset').textContent = `缩放 ${Math.round(userZoom * 100)}%`;
}

export function applyTurnStyleLabel() {
  $('btnTurnStyle').textContent = turnStyle() === 'curl' ? '翻页 · 卷页' : '翻页 · 平移';
}

export function applySpreadLabel() {
  $('btnSpread').textContent = spreadMode() ? '双页' : '单页';
}

/** The open document's live bookmark list (an unstored empty one without a document). */
export function getBookmarks() {
  const rec = docState();
  if (!rec) return [];
  if (!Array.isArray(rec.bookmarks)) rec.bookmarks = [];
  return rec.bookmarks;
}

export const isBookmarked = (p) => docId !== null && getBookmarks().includes(p);

export function updateRibbon() {
  for (const r of pageHost.querySelectorAll('.bookmark-ribbon')) r.remove();
  if (!pdfDoc || partZoom !== null) return;
  const vis = visiblePages();
  vis.forEach((p, i) => {
    if (!isBookmarked(p)) return;
    const ribbon = document.createElement('div');
    ribbon.className = 'bookmark-ribbon';
    if (vis.length === 2) ribbon.style.right = i === 0 ? '53.5%' : '3.5%';
    pageHost.append(ribbon);
  });
}

export function cleanupPartZoomDom() {
  pageHost.querySelector(':scope > .part-zoom-wrap')?.remove();
  pageHost.classList.remove('part-top', 'part-middle', 'part-bottom');
  pageHost.style.overflow = '';
  pageHost.style.height = '';
  pageHost.style.width = '';
}

/** Drops every rendering: what was drawn no longer fits. */
export function invalidateRenders() {
  renderSeq += 1;
  renderCache.clear();
}

function cacheLookup(key, scale) {
  const entry = renderCache.get(key);
  if (!entry || Math.abs(entry.scale - scale) >= SCALE_EPSILON) return null;
  renderCache.delete(key);
  renderCache.set(key, entry);
  return entry.canvas;
}

export function cacheStore(key, canvas, scale) {
  renderCache.set(key, { canvas, scale });
  while (renderCache.size > CACHE_LIMIT) renderCache.delete(renderCache.keys().next().value);
}

/** The fit scale: the current page, or two of it side by side, inside the stage less its margin. */
export async function computeBaseScale() {
  const doc = pdfDoc;
  const page = await doc.getPage(currentPage);
  // A document opened meanwhile computes its own fit.
  if (doc !== pdfDoc) return;
  const vp = page.getViewport({ scale: 1 });
  const availH = stage.clientHeight - STAGE_MARGIN;
  const availW = stage.clientWidth - STAGE_MARGIN;
  const columns = spreadActive() && doc.numPages > 1 ? 2 : 1;
  baseScale = Math.min(availH / vp.height, availW / (vp.width * columns));
}

/** A canvas with a backing store of w x h device pixels shown at cssW x cssH CSS pixels. */
function makeCanvas(w, h, cssW, cssH) {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  canvas.style.width = `${cssW}px`;
  canvas.style.height = `${cssH}px`;
  canvas.className = 'page-layer';
  return canvas;
}

/** Draws PDF page `num` of `doc` at `scale` CSS pixels per point, at the screen's resolution. */
export async function drawPage(doc, num, scale) {
  const page = await doc.getPage(num);
  const ratio = deviceRatio();
  const viewport = page.getViewport({ scale: scale * ratio });
  const canvas = makeCanvas(Math.floor(viewport.width), Math.floor(viewport.height),
    Math.floor(viewport.width / ratio), Math.floor(viewport.height / ratio));
  await page.render({ canvas, viewport }).promise;
  return canvas;
}

/** One page at the current scale, from the cache or drawn afresh; null when the render went stale. */
export async function renderPage(num) {
  const scale = baseScale * userZoom;
  const hit = cacheLookup(num, scale);
  if (hit) return hit;
  const seq = renderSeq;
  let canvas;
  try {
    canvas = await drawPage(pdfDoc, num, scale);
  } catch (err) {
    // A render overtaken by an invalidation may fail because its document
    // was released meanwhile; it is stale either way.
    if (seq !== renderSeq) return null;
    throw err;
  }
  if (seq !== renderSeq) return null;
  cacheStore(num, canvas, scale);
  return canvas;
}

/** The view holding page p: one page, or a spread composed into one canvas. */
export async function renderView(p) {
  if (!spreadActive()) return renderPage(p);
  const s = spreadStart(p);
  if (s === 1 || s + 1 > pdfDoc.numPages) return renderPage(s);
  const key = `s${s}`;
  const scale = baseScale * userZoom;
  const hit = cacheLookup(key, scale);
  if (hit) return hit;
  const seq = renderSeq;
  const left = await renderPage(s);
  const right = left && (await renderPage(s + 1));
  if (!left || !right || seq !== renderSeq) return null;
  const canvas = composeSpread(left, right);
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
  ctx.fillStyle = '#fff';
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
  const c = currentPage;
  const targets = spreadActive() ? [c + 2, c + 3, c - 1, c - 2] : [c + 1, c - 1, c + 2, c - 2];
  // Not cancelled by a later call: while pages are turned in a row, the
  // neighbours of the last turn are what the next turn needs.
  setTimeout(async () => {
    for (const n of targets) {
      if (!pdfDoc || n < 1 || n > pdfDoc.numPages) continue;
      try {
        await renderPage(n);
        if (spreadActive()) await renderView(n);
      } catch {
        // A neighbour that cannot be drawn now is drawn when it is shown.
      }
    }
  }, PRERENDER_DELAY_MS);
}

/** Puts `canvas` in the page host as the page in place. */
function mountView(canvas) {
  cleanupPartZoomDom();
  pageHost.replaceChildren();
  canvas.className = 'page-layer base';
  sizeHostTo(canvas);
  pageHost.append(canvas);
  viewEpoch += 1;
}

/**
 * Displays the view holding page `num` at once, without animation. True when
 * it was displayed; false when its render went stale or a later show or turn
 * took over, whose page is then the one to end on.
 */
export async function showPage(num) {
  const request = ++viewRequest;
  partZoom = null;
  partZoomBaseCanvas = null;
  currentPage = spreadStart(num);
  const target = currentPage;
  const canvas = await renderView(target);
  if (!canvas || request !== viewRequest) return false;
  // Set again: a turn may have moved the page while this view rendered, and
  // page, picture and indicator must agree.
  currentPage = target;
  mountView(canvas);
  updateRibbon();
  showIndicator();
  saveProgress();
  prerenderNeighbors();
  return true;
}

// ---------------------------------------------------------------------------
// Bookmarks, outline and go-to-page
// ---------------------------------------------------------------------------

const OUTLINE_INDENT_PX = 16;
const OUTLINE_PAD_PX = 14;
let outlineBuild = 0;

function emptyNote(text) {
  const div = document.createElement('div');
  div.className = 'outline-empty';
  div.textContent = text;
  return div;
}

export function toggleBookmark() {
  if (!pdfDoc) return;
  const list = getBookmarks();
  const at = list.indexOf(currentPage);
  if (at >= 0) {
    list.splice(at, 1);
    showToast(`已移除书签：第 ${currentPage} 页`);
  } else {
    list.push(currentPage);
    list.sort((a, b) => a - b);
    showToast(`已加入书签：第 ${currentPage} 页`);
  }
  store.save();
  updateRibbon();
  renderBookmarkPanel();
}

function removeBookmark(p) {
  const list = getBookmarks();
  const at = list.indexOf(p);
  if (at >= 0) list.splice(at, 1);
  store.save();
  renderBookmarkPanel();
  updateRibbon();
}

function bookmarkRow(p) {
  const row = document.createElement('div');
  row.className = 'bm-row';
  const go = document.createElement('button');
  go.className = 'outline-item';
  go.textContent = `第 ${p} 页`;
  go.addEventListener('click', () => {
    bookmarkPanel.classList.add('closed');
    showPage(p);
  });
  const del = document.createElement('button');
  del.className = 'bm-del';
  del.textContent = '✕';
  del.title = '移除书签';
  del.addEventListener('click', () => removeBookmark(p));
  row.append(go, del);
  return row;
}

export function renderBookmarkPanel() {
  bookmarkList.replaceChildren();
  if (!pdfDoc) return;
  const list = getBookmarks();
  if (list.length === 0) {
    bookmarkList.append(emptyNote('还没有书签'));
    return;
  }
  for (const p of list) bookmarkList.append(bookmarkRow(p));
}

/** The 1-based page an outline entry leads to, or null; looked up only when the entry is clicked. */
export async function outlineItemPage(item) {
  try {
    let dest = item.dest;
    if (typeof dest === 'string') dest = await pdfDoc.getDestination(dest);
    if (!Array.isArray(dest) || dest[0] == null) return null;
    return (await pdfDoc.getPageIndex(dest[0])) + 1;
  } catch {
    // A bare page number or a broken reference leads nowhere.
    return null;
  }
}

function outlineButton(item, depth) {
  const btn = document.createElement('button');
  btn.className = 'outline-item';
  btn.textContent = item.title || '(无标题)';
  btn.style.paddingLeft = `${OUTLINE_PAD_PX + OUTLINE_INDENT_PX * depth}px`;
  btn.addEventListener('click', async () => {
    const p = await outlineItemPage(item);
    if (p === null) return;
    outlinePanel.classList.add('closed');
    showPage(p);
  });
  return btn;
}

/** Rebuilds the outline list for the open document, every level shown, depth first. */
export async function buildOutline() {
  const build = ++outlineBuild;
  outlineList.replaceChildren();
  const outline = await pdfDoc.getOutline();
  // A document opened meanwhile has started its own list.
  if (build !== outlineBuild) return;
  if (!outline || outline.length === 0) {
    outlineList.append(emptyNote('这本 PDF 没有内嵌目录'));
    return;
  }
  const walk = (items, depth) => {
    for (const item of items) {
      outlineList.append(outlineButton(item, depth));
      if (item.items?.length) walk(item.items, depth + 1);
    }
  };
  walk(outline, 0);
}

export function openJumpBox() {
  if (!pdfDoc) return;
  jumpTotal.textContent = `/ ${pdfDoc.numPages} 页`;
  jumpInput.value = '';
  jumpInput.max = String(pdfDoc.numPages);
  jumpBox.classList.remove('closed');
  jumpInput.focus();
}

function onBookmarksClick() {
  renderBookmarkPanel();
  bookmarkPanel.classList.toggle('closed');
}

function onOutlineClick() {
  outlinePanel.classList.toggle('closed');
}

// ---------------------------------------------------------------------------
// Opening documents
// ---------------------------------------------------------------------------

export const MAX_BYTES = 200 * 1024 * 1024;
export const RECENT_LIMIT = 20;
const RECENT_SHOWN = 8;
const ZOOM_MIN = 0.5;
const ZOOM_MAX = 4;
const PDF_OPTIONS = {
  cMapUrl: './vendor/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: './vendor/pdfjs/standard_fonts/',
};
const DIALOG_OPTIONS = {
  title: '打开 PDF',
  filters: [{ name: 'PDF', extensions: ['pdf'] }],
  multiple: false,
  directory: false,
};

GlobalWorkerOptions.workerSrc = './vendor/pdfjs/pdf.worker.min.mjs';

// One worker parses every document: starting one per document costs about
// 0.3 s each time.
let pdfWorker = null;
// The loading task of the open document; destroying it releases the document.
let openTask = null;
// Openings are numbered when they are asked for; the number of the one whose
// document is open tells an opening that finishes late that a later one has won.
let openingCount = 0;
let openShown = 0;

const nextOpening = () => ++openingCount;

function sharedWorker() {
  if (!pdfWorker || pdfWorker.destroyed) pdfWorker = new PDFWorker();
  return pdfWorker;
}

const clampZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

/** The reading position stored for the open document: a page within it or null, and the zoom. */
function savedPosition(numPages) {
  const rec = progressRecords()[docId];
  if (!isPlainObject(rec)) return { page: null, zoom: 1 };
  const page = Number.isInteger(rec.page) && rec.page >= 1 && rec.page <= numPages ? rec.page : null;
  // The zoom operations keep it within bounds; a hand-edited one is brought back within them.
  const zoom = typeof rec.zoom === 'number' && Number.isFinite(rec.zoom) && rec.zoom > 0 ? clampZoom(rec.zoom) : 1;
  return { page, zoom };
}

function leaveStartScreen() {
  startScreen.classList.add('closed');
  topbar.classList.remove('hidden-doc');
  for (const id of ['btnOutline', 'btnJump', 'btnZoomReset', 'btnBookmarks']) $(id).disabled = false;
}

/** Makes `doc` the open document, releasing the one it replaces. */
function adoptDocument(doc, task, name, sizeBytes) {
  invalidateRenders();
  const replaced = openTask;
  pdfDoc = doc;
  openTask = task;
  docId = `${name}|${sizeBytes}`;
  docTitle.textContent = name;
  replaced?.destroy();
}

/**
 * The one opening sequence: size limit, parsing, restoring the reading
 * position, first display, leaving the start screen. True when this document
 * ended as the open one. `opening` is the number the way in took when the
 * user asked, so that reading the file does not reorder the user's requests.
 */
export async function openData(data, name, sizeBytes, opening = nextOpening()) {
  if (sizeBytes > MAX_BYTES) {
    showToast(`无法打开：文件超过 200MB 上限（当前 ${(sizeBytes / 1048576).toFixed(0)}MB）`);
    return false;
  }
  const task = getDocument({ data, worker: sharedWorker(), ...PDF_OPTIONS });
  let adopted = false;
  const overtaken = () => opening !== openShown;
  try {
    const doc = await task.promise;
    if (opening < openShown) {
      task.destroy();
      return false;
    }
    adoptDocument(doc, task, name, sizeBytes);
    openShown = opening;
    adopted = true;
    const saved = savedPosition(doc.numPages);
    currentPage = saved.page ?? 1;
    userZoom = saved.zoom;
    updateZoomLabel();
    await computeBaseScale();
    if (overtaken()) return false;
    await showPage(currentPage);
    if (overtaken()) return false;
    leaveStartScreen();
    await buildOutline();
    if (overtaken()) return false;
    renderBookmarkPanel();
    if (saved.page !== null && saved.page > 1) showToast(`已回到上次阅读位置：第 ${currentPage} 页`);
    return true;
  } catch (err) {
    if (adopted && overtaken()) return false;
    if (!adopted) task.destroy();
    if (err?.name === 'PasswordException') {
      showToast('暂不支持加密 PDF');
    } else {
      console.error(err);
      showToast('无法打开：文件已损坏或不是有效的 PDF');
    }
    return false;
  }
}

/** Opens a file object from the file input or a browser drop. */
export async function openFile(file) {
  if (!file) return;
  if (!/\.pdf$/i.test(file.name) && file.type !== 'application/pdf') {
    showToast('只支持 PDF 文件');
    return;
  }
  const opening = nextOpening();
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (err) {
    console.error(err);
    showToast(`无法打开 ${file.name}：文件不存在或无法读取`);
    return;
  }
  await openData(bytes, file.name, file.size, opening);
}

/** Reads a local file through the host's file URLs, refusing an oversized one before reading it. */
async function fetchLocal(path) {
  const res = await fetch(host.fileUrl(path));
  if (!res.ok) throw new Error(`reading ${path} failed with status ${res.status}`);
  const announced = Number(res.headers.get('Content-Length'));
  if (announced > MAX_BYTES) {
    res.body?.cancel();
    return { bytes: new Uint8Array(0), size: announced };
  }
  const bytes = new Uint8Array(await res.arrayBuffer());
  return { bytes, size: bytes.byteLength };
}

/** Opens a local path (inside the host); a path that cannot be read leaves the recent list. */
export async function openPath(path) {
  const name = baseName(path);
  const opening = nextOpening();
  try {
    const { bytes, size } = await fetchLocal(path);
    if (await openData(bytes, name, size, opening)) addRecent(path, name);
  } catch (err) {
    console.error(err);
    showToast(`无法打开 ${name}：文件不存在或无法读取`);
    removeRecent(path);
  }
}

/** The open command: the native dialog inside the host, the browser's file chooser elsewhere. */
export async function pickAndOpen() {
  if (IN_HOST) {
    let result;
    try {
      result = await host.openDialog(DIALOG_OPTIONS);
    } catch (err) {
      console.error('native dialog failed, fallback', err);
      fileInput.click();
      return;
    }
    const path = typeof result === 'string' ? result : result?.path ?? result?.[0];
    if (path) await openPath(path);
    return;
  }
  fileInput.click();
}

function onFileChosen() {
  openFile(fileInput.files[0]);
  // Cleared so that choosing the same file again raises another change.
  fileInput.value = '';
}

function onHostOpenPdf(e) {
  if (typeof e.payload === 'string' && e.payload) openPath(e.payload);
}

// ---- The recent list ----

function recents() {
  if (!Array.isArray(store.data.recents)) store.data.recents = [];
  return store.data.recents;
}

export function addRecent(path, name) {
  if (!path) return;
  const list = recents().filter((e) => e?.path !== path);
  list.unshift({ path, name, ts: Date.now() });
  store.data.recents = list.slice(0, RECENT_LIMIT);
  store.save();
  renderRecents();
}

export function removeRecent(path) {
  store.data.recents = recents().filter((e) => e?.path !== path);
  store.save();
  renderRecents();
}

export function renderRecents() {
  // A browser gives the page no paths, so there is nothing to list there.
  if (!IN_HOST) return;
  const list = recents();
  recentBox.classList.toggle('closed', list.length === 0);
  recentList.replaceChildren();
  for (const entry of list.slice(0, RECENT_SHOWN)) {
    const btn = document.createElement('button');
    btn.className = 'recent-item';
    btn.textContent = entry?.name ?? '';
    btn.title = entry?.path ?? '';
    btn.addEventListener('click', () => openPath(entry.path));
    recentList.append(btn);
  }
}

// ---- Start-up ----

async function openLaunchPdf() {
  if (!IN_HOST) return;
  let path = null;
  try {
    path = await host.takeLaunchPdf();
  } catch (err) {
    console.error('launch pdf failed', err);
  }
  if (path) await openPath(path);
}

/** Development aid: ?file=<address relative to the page> opens that PDF. */
async function openFromQuery() {
  const file = new URLSearchParams(location.search).get('file');
  if (!file) return;
  const opening = nextOpening();
  let bytes;
  try {
    const res = await fetch(file);
    bytes = new Uint8Array(await res.arrayBuffer());
  } catch (err) {
    console.error('autoload failed', err);
    return;
  }
  await openData(bytes, file.slice(file.lastIndexOf('/') + 1), bytes.byteLength, opening);
}

// ---------------------------------------------------------------------------
// Page turning
// ---------------------------------------------------------------------------

const SLIDE_SETTLE_MS = 20;
const SLIDE_CLASSES = ['turn-enter-next', 'turn-enter-prev', 'turn-active', 'turn-to-center', 'turn-exit-next', 'turn-exit-prev'];
const CURL_SHADOW = 'rgba(60,45,25,0.30)';
const CURL_SHADOW_CLEAR = 'rgba(60,45,25,0)';
const CURL_EDGE = 'rgba(90,70,40,0.35)';
const CURL_EDGE_PX = 1.5;
const CURL_ROLL_STOPS = [[0, '#b3aa99'], [0.28, '#fdfbf3'], [0.6, '#f2ecdd'], [1, '#a49b89']];

/** The page a turn in direction `dir` leads to; spreads go 1, 2-3, 4-5, ... */
function turnTarget(dir) {
  if (!spreadActive()) return currentPage + dir;
  const s = spreadStart(currentPage);
  if (dir > 0) return s === 1 ? 2 : s + 2;
  return s === 2 ? 1 : s - 2;
}

/** Starts, queues or refuses a turn of one page or spread. */
export async function turnPage(dir) {
  if (!pdfDoc) return;
  if (animating) {
    pendingTurn = dir;
    return;
  }
  const target = turnTarget(dir);
  if (target < 1 || target > pdfDoc.numPages) {
    showIndicator();
    return;
  }
  const zoomed = { zone: partZoom, held: partZoomBaseCanvas };
  partZoom = null;
  partZoomBaseCanvas = null;
  animating = true;
  const request = viewRequest;
  let canvas = null;
  try {
    canvas = await renderView(target);
  } catch {
    canvas = null;
  }
  // Overtaken by a newer render generation, or by a show asked for meanwhile.
  if (!canvas || request !== viewRequest) {
    abandonTurn(zoomed, request);
    return;
  }
  const old = pageHost.querySelector('.page-layer.base');
  viewRequest += 1;
  currentPage = target;
  showIndicator();
  saveProgress();
  const turn = { canvas, fromPartZoom: zoomed.zone !== null, epoch: viewEpoch };
  if (turnStyle() === 'curl' && old) await animateCurl(dir, old, canvas);
  else await slide(dir, old, canvas, turn.epoch);
  finishTurn(turn);
}

/** Ends a turn that never moved: the page on screen stays, and so does its part zoom. */
function abandonTurn(zoomed, request) {
  animating = false;
  if (request === viewRequest && partZoom === null) {
    partZoom = zoomed.zone;
    partZoomBaseCanvas = zoomed.held;
  }
  // A turn queued behind this one runs at once rather than after the next turn.
  runPendingTurn();
}

function runPendingTurn() {
  if (pendingTurn === 0) return;
  const dir = pendingTurn;
  pendingTurn = 0;
  turnPage(dir);
}

/** Slides the new layer in over the old one; resolves when the slide has settled. */
function slide(dir, old, layer, epoch) {
  layer.className = 'page-layer';
  layer.classList.add(dir > 0 ? 'turn-enter-next' : 'turn-enter-prev');
  sizeHostTo(layer);
  pageHost.append(layer);
  // Reading the layout applies the start position before the transition classes arrive.
  void layer.offsetWidth;
  layer.classList.add('turn-active', 'turn-to-center');
  if (old) {
    old.classList.remove('base');
    old.classList.add('turn-active', dir > 0 ? 'turn-exit-next' : 'turn-exit-prev');
  }
  return new Promise((resolve) => {
    setTimeout(() => {
      // A show that replaced the host's content meanwhile owns it now.
      if (viewEpoch === epoch) {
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
 * one frame per animation frame. Completes once the new page is in place, or
 * as soon as a show has replaced the host's content: the show wins.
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
  overlay.className = 'curl-layer';
  pageHost.append(overlay);

  const ctx = overlay.getContext('2d');
  const W = overlay.width;
  const H = overlay.height;
  const R = Math.max(36, 0.1 * W);
  const dur = turnDurationMs();
  const epoch = viewEpoch;
  const t0 = performance.now();
  return new Promise((resolve) => {
    const frame = (now) => {
      if (viewEpoch !== epoch) {
        resolve();
        return;
      }
      const e = now - t0;
      // A frame time may lie a little before the start.
      const u = Math.min(1, Math.max(0, e / dur));
      const eased = 1 - (1 - u) ** 2;
      drawCurlFrame(ctx, moving, W, H, dir > 0 ? eased : 1 - eased, R);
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
 * away); R is the roll's width.
 */
export function drawCurlFrame(ctx, img, W, H, t, R) {
  ctx.clearRect(0, 0, W, H);
  const xc = W - t * (W + R);
  if (xc + R < W) {
    const x = xc + R;
    const w = 0.9 * R;
    ctx.fillStyle = horizontalGradient(ctx, x, x + w, [[0, CURL_SHADOW], [1, CURL_SHADOW_CLEAR]]);
    ctx.fillRect(x, 0, w, H);
  }
  if (xc > 0) {
    const flat = Math.min(xc, W);
    ctx.drawImage(img, 0, 0, flat, H, 0, 0, flat, H);
    ctx.fillStyle = horizontalGradient(ctx, xc - 0.5 * R, xc, [[0, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,0.16)']]);
    ctx.fillRect(Math.max(0, xc - 0.5 * R), 0, Math.min(0.5 * R, xc), H);
  }
  if (xc + R > 0 && xc < W) {
    ctx.fillStyle = horizontalGradient(ctx, xc, xc + R, CURL_ROLL_STOPS);
    ctx.fillRect(xc, 0, R, H);
    ctx.fillStyle = CURL_EDGE;
    ctx.fillRect(xc, 0, CURL_EDGE_PX, H);
    ctx.fillRect(xc + R - CURL_EDGE_PX, 0, CURL_EDGE_PX, H);
  }
}

function horizontalGradient(ctx, x0, x1, stops) {
  const g = ctx.createLinearGradient(x0, 0, x1, 0);
  for (const [at, color] of stops) g.addColorStop(at, color);
  return g;
}

/** The common end of both animations. */
export function finishTurn(turn) {
  animating = false;
  // Unless a show replaced the host's content meanwhile, strip the dressing
  // of a part zoom the turn began in: its band was the page that left.
  if (viewEpoch === turn.epoch && turn.fromPartZoom) {
    cleanupPartZoomDom();
    sizeHostTo(turn.canvas);
  }
  updateRibbon();
  prerenderNeighbors();
  runPendingTurn();
}

export function toggleTurnStyle() {
  settings().turnStyle = turnStyle() === 'curl' ? 'slide' : 'curl';
  store.save();
  applyTurnStyleLabel();
  showToast(turnStyle() === 'curl' ? '已切换：卷页翻页' : '已切换：平移翻页');
}

// ---------------------------------------------------------------------------
// View modes: spread, rotation, fullscreen, zoom
// ---------------------------------------------------------------------------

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
async function refit() {
  invalidateRenders();
  await computeBaseScale();
  return showPage(currentPage);
}

export async function toggleSpread() {
  if (rotation !== 0) {
    showToast('竖屏翻转下不支持双页（竖屏就是为了放大单页）');
    return;
  }
  partZoom = null;
  settings().spread = !spreadMode();
  store.save();
  applySpreadLabel();
  if (pdfDoc) await refit();
  showToast(spreadMode() ? '已切换：双页对开（封面单独显示）' : '已切换：单页');
}

export async function setRotation(deg) {
  partZoom = null;
  rotation = deg;
  document.body.classList.toggle('rot90', deg === 90);
  document.body.classList.toggle('rot270', deg === 270);
  $('btnRotate').textContent = ROTATE_LABEL[deg];
  await setFullscreen(deg !== 0);
  await delay(ROTATION_SETTLE_MS);
  if (pdfDoc) await refit();
  showToast(ROTATION_MESSAGE[deg], ROTATION_TOAST_MS);
}

export function cycleRotation() {
  setRotation(rotation === 0 ? 90 : rotation === 90 ? 270 : 0);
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
  if (rotation === 90) return (e.clientY - r.top) / r.height;
  if (rotation === 270) return 1 - (e.clientY - r.top) / r.height;
  return (e.clientX - r.left) / r.width;
}

/** The pointer's distance below the interface's own (turned) top edge. */
export function logicalY(e) {
  if (rotation === 90) return window.innerWidth - e.clientX;
  if (rotation === 270) return e.clientX;
  return e.clientY;
}

export async function setZoom(z) {
  if (!pdfDoc || animating) return;
  partZoom = null;
  userZoom = clampZoom(z);
  updateZoomLabel();
  invalidateRenders();
  await showPage(currentPage);
}

// ---------------------------------------------------------------------------
// Part zoom
// ---------------------------------------------------------------------------

export const PART_ZOOM_LABEL = { top: '上部', middle: '中部', bottom: '下部' };
const PART_ZOOM_KEY = { top: 'U', middle: 'M', bottom: 'L' };
const PART_ZOOM_THIRD = { top: 0, middle: 1, bottom: 2 };

export function partStageSize() {
  return { availW: stage.clientWidth - STAGE_MARGIN, availH: stage.clientHeight - STAGE_MARGIN };
}

/**
 * The zone's third of page `num`, drawn afresh by PDF.js at the largest scale
 * at which it fits the free stage area (never magnified by CSS); null when the
 * render went stale.
 */
export async function renderPartSection(num, zone) {
  const { availW, availH } = partStageSize();
  const doc = pdfDoc;
  const page = await doc.getPage(num);
  const { width: W1, height: H1 } = page.getViewport({ scale: 1 });
  const s0 = baseScale * userZoom;
  const w = W1 * s0;
  const h = H1 * s0;
  const fit = Math.min(availW / w, availH / (h / 3));
  const scale = s0 * fit;
  const bandHeight = (h / 3) * fit;
  const key = `pz${num}-${zone}-${scale.toFixed(5)}`;
  const hit = cacheLookup(key, scale);
  if (hit) return hit;

  const seq = renderSeq;
  const ratio = deviceRatio();
  let whole;
  try {
    whole = await drawPage(doc, num, scale);
  } catch (err) {
    if (seq !== renderSeq) return null;
    throw err;
  }
  if (seq !== renderSeq) return null;
  const third = (H1 * scale * ratio) / 3;
  const out = makeCanvas(Math.floor(availW * ratio), Math.floor(bandHeight * ratio), Math.floor(availW), Math.floor(bandHeight));
  const ctx = out.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, out.width, out.height);
  // Keep the band's proportions; when the height limits the fit the band is
  // narrower than the frame and stands in its middle.
  const k = Math.min(out.width / whole.width, out.height / third);
  const dw = whole.width * k;
  const dh = third * k;
  ctx.drawImage(whole, 0, PART_ZOOM_THIRD[zone] * third, whole.width, third, (out.width - dw) / 2, (out.height - dh) / 2, dw, dh);
  cacheStore(key, out, scale);
  return out;
}

/** Dresses the page host for part zoom and puts the band canvas in its frame. */
export function mountPartZoom(canvas) {
  const { availW, availH } = partStageSize();
  cleanupPartZoomDom();
  pageHost.classList.add(`part-${partZoom}`);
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
  viewEpoch += 1;
}

/** Puts the whole page back: the layer held since entry, else the one in place, else a fresh render. */
async function showWholePage() {
  cleanupPartZoomDom();
  let layer = partZoomBaseCanvas ?? pageHost.querySelector(':scope > .page-layer.base');
  partZoomBaseCanvas = null;
  if (!layer) {
    layer = await renderView(currentPage);
    // Part zoom was asked for again meanwhile; that request shows its own view.
    if (!layer || partZoom !== null) return;
  }
  pageHost.replaceChildren();
  layer.className = 'page-layer base';
  layer.style.transform = '';
  layer.style.transformOrigin = '';
  layer.style.position = '';
  sizeHostTo(layer);
  pageHost.append(layer);
  viewEpoch += 1;
  updateRibbon();
}

/** Brings the page host in line with `partZoom`: enter, switch zones, or leave. */
export async function applyPartZoomView() {
  if (partZoom === null) {
    await showWholePage();
    return;
  }
  // On entry the whole page is held aside; a switch between zones keeps it.
  const inPlace = pageHost.querySelector(':scope > .page-layer.base');
  if (inPlace && !partZoomBaseCanvas) partZoomBaseCanvas = inPlace;
  const zone = partZoom;
  let band;
  try {
    band = await renderPartSection(currentPage, zone);
  } catch (err) {
    // A band that cannot be drawn leaves part zoom off, with the whole page shown.
    console.error(err);
    if (partZoom === zone) {
      partZoom = null;
      await showWholePage();
    }
    return;
  }
  // Left, or switched to another zone, meanwhile: the later request decides.
  if (!band || partZoom !== zone) return;
  mountPartZoom(band);
  updateRibbon();
}

export async function togglePartZoom(zone) {
  if (!pdfDoc || animating) return;
  if (rotation !== 0) {
    showToast('局部放大仅在普通横屏模式下可用');
    return;
  }
  if (spreadActive()) {
    showToast('双页模式下不支持局部放大');
    return;
  }
  partZoom = partZoom === zone ? null : zone;
  await applyPartZoomView();
  if (partZoom) showToast(`${PART_ZOOM_LABEL[partZoom]}放大 · 再点同区或 ${PART_ZOOM_KEY[partZoom]} 键恢复`);
  else showToast('已恢复整页');
}

export async function clearPartZoom(silent) {
  if (partZoom === null) return;
  partZoom = null;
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

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

const WHEEL_STEP = 1.1;
const WHEEL_SETTLE_MS = 160;
const RESIZE_SETTLE_MS = 200;
const BAR_SHOW_BELOW_PX = 56;
const BAR_HIDE_BEYOND_PX = 90;

let wheelTimer = null;
let dragDepth = 0;

const isLetter = (letter) => (e) => !e.ctrlKey && !e.altKey && e.key.toLowerCase() === letter;
const isCtrl = (key) => (e) => e.ctrlKey && e.key.toLowerCase() === key;

// Shortcuts taken whether or not a document is open; each operation has its
// own guard. Tested in order, the first match decides.
const SHORTCUTS = [
  { matches: isCtrl('o'), run: () => pickAndOpen() },
  { matches: isCtrl('g'), run: () => openJumpBox() },
  { matches: isCtrl('0'), run: () => setZoom(1) },
  { matches: (e) => e.key === 'F11', run: () => toggleFullscreen() },
  { matches: isLetter('r'), run: () => cycleRotation() },
  { matches: isLetter('b'), run: () => toggleBookmark() },
  { matches: isLetter('d'), run: () => toggleSpread() },
  { matches: isLetter('u'), run: () => togglePartZoom('top') },
  { matches: isLetter('m'), run: () => togglePartZoom('middle') },
  { matches: isLetter('l'), run: () => togglePartZoom('bottom') },
];

// Reading keys, by key value, whatever the modifiers; only with a document open.
const READING_KEYS = {
  ArrowRight: () => turnPage(1),
  ArrowDown: () => turnPage(1),
  ' ': () => turnPage(1),
  PageDown: () => turnPage(1),
  ArrowLeft: () => turnPage(-1),
  ArrowUp: () => turnPage(-1),
  PageUp: () => turnPage(-1),
  Home: () => showPage(1),
  End: () => showPage(pdfDoc.numPages),
};

function onKeyDown(e) {
  if (e.target === jumpInput) {
    onJumpInputKey(e);
    return;
  }
  const shortcut = SHORTCUTS.find((s) => s.matches(e));
  if (shortcut) {
    e.preventDefault();
    shortcut.run();
    return;
  }
  if (!pdfDoc) return;
  if (e.key === 'Escape') {
    onEscape();
    return;
  }
  const action = READING_KEYS[e.key];
  if (action) {
    e.preventDefault();
    action();
  }
}

/** Keys in the go-to-page input keep their ordinary effect; only Enter and Escape act. */
function onJumpInputKey(e) {
  if (e.key === 'Escape') {
    jumpBox.classList.add('closed');
    return;
  }
  if (e.key !== 'Enter') return;
  const text = jumpInput.value;
  const n = parseInt(text, 10);
  jumpBox.classList.add('closed');
  if (pdfDoc && n >= 1 && n <= pdfDoc.numPages) showPage(n);
  else if (text !== '') showToast('页码超出范围');
}

function onEscape() {
  if (partZoom !== null) {
    clearPartZoom(true);
    return;
  }
  outlinePanel.classList.add('closed');
  bookmarkPanel.classList.add('closed');
  jumpBox.classList.add('closed');
}

function onStageClick(e) {
  if (!pdfDoc) return;
  // In the plain view the page itself is for part zoom; only clicks beside it turn.
  if (rotation === 0 && !spreadActive() && clickOnPage(e)) {
    togglePartZoom(partZoom ?? pageClickZone(pageClickYFraction(e)));
    return;
  }
  const x = logicalXFraction(e);
  if (x < 1 / 3) turnPage(-1);
  else if (x > 2 / 3) turnPage(1);
}

function onWheel(e) {
  if (!e.ctrlKey || !pdfDoc) return;
  e.preventDefault();
  clearTimeout(wheelTimer);
  const next = e.deltaY < 0 ? userZoom * WHEEL_STEP : userZoom / WHEEL_STEP;
  userZoom = clampZoom(next);
  updateZoomLabel();
  showIndicator();
  // One drawing for a burst of steps; only the label follows each step.
  wheelTimer = setTimeout(() => setZoom(userZoom), WHEEL_SETTLE_MS);
}

function onMouseMove(e) {
  if (!pdfDoc) return;
  const ly = logicalY(e);
  if (ly < BAR_SHOW_BELOW_PX) {
    topbar.classList.add('show');
  } else if (ly > BAR_HIDE_BEYOND_PX && document.activeElement !== jumpInput && jumpBox.classList.contains('closed')) {
    topbar.classList.remove('show');
  }
}

function onResize() {
  if (!pdfDoc) return;
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(refitAfterResize, RESIZE_SETTLE_MS);
}

/** Refits the view to the new window; a part zoom stays on its zone, fitted anew. */
async function refitAfterResize() {
  const zone = partZoom;
  const shown = await refit();
  if (zone && shown) {
    partZoom = zone;
    partZoomBaseCanvas = null;
    await applyPartZoomView();
  }
}

// ---- Drops: the host's native drag events ----

function onHostDragEnter() {
  dropMask.classList.remove('closed');
}

function onHostDragLeave() {
  dropMask.classList.add('closed');
}

function onHostDragDrop(e) {
  dropMask.classList.add('closed');
  const paths = Array.isArray(e.payload?.paths) ? e.payload.paths : [];
  const pdf = paths.find((p) => typeof p === 'string' && /\.pdf$/i.test(p));
  if (pdf) openPath(pdf);
  else if (paths.length > 0) showToast('只支持 PDF 文件');
}

// ---- Drops: the browser's drag events ----
// The browser sends a dragenter for each element entered and a dragleave for
// each left, the mask's own included; the mask goes only when they balance.

function onDragEnter(e) {
  e.preventDefault();
  dragDepth += 1;
  dropMask.classList.remove('closed');
}

function onDragLeave(e) {
  e.preventDefault();
  dragDepth -= 1;
  if (dragDepth <= 0) {
    dragDepth = 0;
    dropMask.classList.add('closed');
  }
}

function onDragOver(e) {
  e.preventDefault();
}

function onDrop(e) {
  e.preventDefault();
  dragDepth = 0;
  dropMask.classList.add('closed');
  openFile(e.dataTransfer?.files?.[0]);
}

// ---------------------------------------------------------------------------
// Wiring and start-up
// ---------------------------------------------------------------------------

/** Every listener of the page, attached once and never removed. */
function bindEvents() {
  window.addEventListener('pagehide', onPageHide);
  document.addEventListener('visibilitychange', onVisibilityChange);

  document.addEventListener('keydown', onKeyDown);
  stage.addEventListener('click', onStageClick);
  window.addEventListener('wheel', onWheel, { passive: false });
  document.addEventListener('mousemove', onMouseMove);
  window.addEventListener('resize', onResize);
  if (IN_HOST) {
    host.listen('drag-enter', onHostDragEnter);
    host.listen('drag-leave', onHostDragLeave);
    host.listen('drag-drop', onHostDragDrop);
  } else {
    window.addEventListener('dragenter', onDragEnter);
    window.addEventListener('dragleave', onDragLeave);
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('drop', onDrop);
  }

  $('btnTurnStyle').addEventListener('click', toggleTurnStyle);
  $('btnSpread').addEventListener('click', () => toggleSpread());
  $('btnRotate').addEventListener('click', cycleRotation);
  $('btnZoomReset').addEventListener('click', () => setZoom(1));

  $('btnOpen').addEventListener('click', () => pickAndOpen());
  $('btnStartOpen').addEventListener('click', () => pickAndOpen());
  fileInput.addEventListener('change', onFileChosen);
  host.listen('open-pdf', onHostOpenPdf);

  $('btnBookmarks').addEventListener('click', onBookmarksClick);
  $('btnBookmarkClose').addEventListener('click', () => bookmarkPanel.classList.add('closed'));
  $('btnOutline').addEventListener('click', onOutlineClick);
  $('btnOutlineClose').addEventListener('click', () => outlinePanel.classList.add('closed'));
  $('btnJump').addEventListener('click', openJumpBox);
}

async function start() {
  await store.init();
  applyTurnStyleLabel();
  applySpreadLabel();
  renderRecents();
  await openLaunchPdf();
  await openFromQuery();
}

bindEvents();
start();
