// The reading-data store: one JSON document (progress per document, recent
// files, view settings) read once at start-up and written back a moment after
// each change, through the host or, in a browser, local storage.

import { host } from './host.js';

const SAVE_DELAY_MS = 400;
// After a failed write the store tries again by itself, each time waiting
// twice as long, up to a minute: a disk that was full or a folder that was
// read-only is written to soon after it is put right, with nothing lost.
const RETRY_FIRST_MS = 2000;
const RETRY_MAX_MS = 60000;
const LEGACY_PROGRESS_PREFIX = 'ombrel:progress:';
const LEGACY_RECENTS_KEY = 'ombrel:recents';

export const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export const store = {
  data: { progress: {}, recents: [], settings: {} },
  _timer: null,
  // Until `init` has finished, a write could replace a stored document that
  // has not been read yet, so nothing is written before then.
  _loaded: false,
  // Cleared when the stored document exists but could not be read: writing
  // the defaults over it would destroy it, so this run keeps to memory.
  _writable: true,
  // Where the host moved a stored document it could not use (not JSON, not
  // UTF-8); this run started afresh.
  setAside: null,

  async init() {
    let text = null;
    try {
      text = await host.readStore();
    } catch (err) {
      console.error('store load failed', err);
      this._writable = false;
    }
    if (this._writable) {
      try {
        this.setAside = await host.takeBrokenDataPath();
      } catch (err) {
        console.error('store load failed', err);
      }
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

  // The last write, settled once it is done.
  _writing: Promise.resolve(),
  _changeListeners: [],
  _failureListeners: [],
  // Set while writes fail: the reader is told once, not at every try.
  _failing: false,
  _retryMs: RETRY_FIRST_MS,

  /** Requests a write 400 ms after the last request. */
  save() {
    clearTimeout(this._timer);
    this._timer = setTimeout(() => this.flush(), SAVE_DELAY_MS);
    for (const fn of this._changeListeners) fn();
  },

  /** Calls `fn` after each change to the data (each request to write it). */
  onChange(fn) {
    this._changeListeners.push(fn);
  },

  /** Calls `fn` when writes begin to fail (once until one succeeds again). */
  onSaveFailed(fn) {
    this._failureListeners.push(fn);
  },

  /** Writes the whole document now; never fails outward. */
  flush() {
    clearTimeout(this._timer);
    this._timer = null;
    if (!this._loaded || !this._writable) return this._writing;
    this._writing = this._write();
    return this._writing;
  },

  async _write() {
    try {
      // The text is taken before the wait: a change made while this write is
      // in flight goes out with the next one.
      const text = JSON.stringify(this.data);
      await host.writeStore(text);
      this._failing = false;
      this._retryMs = RETRY_FIRST_MS;
    } catch (err) {
      console.error('store save failed', err);
      this._retryLater();
    }
  },

  _retryLater() {
    if (!this._failing) {
      this._failing = true;
      for (const fn of this._failureListeners) fn();
    }
    // A change requested meanwhile has its own, sooner write.
    if (this._timer) return;
    this._timer = setTimeout(() => this.flush(), this._retryMs);
    this._retryMs = Math.min(this._retryMs * 2, RETRY_MAX_MS);
  },

  /** Settles once every change so far is written, writing now only if one waits. */
  settle() {
    return this._timer ? this.flush() : this._writing;
  },
};

/** The map of progress records, replaced by an empty one if the stored member is not a map. */
export function progressRecords() {
  if (!isPlainObject(store.data.progress)) store.data.progress = {};
  return store.data.progress;
}

/** The view settings, replaced by an empty set if the stored member is not an object. */
export function settings() {
  if (!isPlainObject(store.data.settings)) store.data.settings = {};
  return store.data.settings;
}

/** The two-page setting (in force only while the interface is not rotated). */
export const spreadMode = () => settings().spread === true;

export const turnStyle = () => (settings().turnStyle === 'curl' ? 'curl' : 'slide');

function onVisibilityChange() {
  if (document.visibilityState === 'hidden') store.flush();
}

/**
 * Writes pending changes at once whenever the page is hidden or left, and when
 * the host is about to close: it waits (briefly) for the promise returned here.
 */
export function flushWhenHidden() {
  window.addEventListener('pagehide', () => store.flush());
  document.addEventListener('visibilitychange', onVisibilityChange);
  host.listen('flush-data', () => store.flush());
}
