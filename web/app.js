// Velleaf reader page: one module that does all the reading work. The same file
// runs inside the Velleaf host (which injects `window.velleafHost` before any
// page script) and in a plain browser served over HTTP.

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
// Wiring and start-up
// ---------------------------------------------------------------------------

function bindEvents() {
  window.addEventListener('pagehide', onPageHide);
  document.addEventListener('visibilitychange', onVisibilityChange);
}

async function start() {
  await store.init();
}

bindEvents();
start();
