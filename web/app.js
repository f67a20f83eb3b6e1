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
      fileUrl: null,
      openDialog: null,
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
let prerenderTimer = null;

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
  // Only the latest display's neighbours are worth drawing.
  clearTimeout(prerenderTimer);
  prerenderTimer = setTimeout(async () => {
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

/** Displays the view holding page `num` at once, without animation. */
export async function showPage(num) {
  const request = ++viewRequest;
  partZoom = null;
  partZoomBaseCanvas = null;
  currentPage = spreadStart(num);
  const target = currentPage;
  const canvas = await renderView(target);
  // A later show or turn has taken over; its page is the one to end on.
  if (!canvas || request !== viewRequest) return;
  currentPage = target;
  mountView(canvas);
  updateRibbon();
  showIndicator();
  saveProgress();
  prerenderNeighbors();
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
// Wiring and start-up
// ---------------------------------------------------------------------------

function bindEvents() {
  window.addEventListener('pagehide', onPageHide);
  document.addEventListener('visibilitychange', onVisibilityChange);

  $('btnOpen').addEventListener('click', pickAndOpen);
  $('btnStartOpen').addEventListener('click', pickAndOpen);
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
