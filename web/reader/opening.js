// Opening documents: the one opening sequence every way in ends in (file
// object, local path, development query), the open command, the recent list,
// and the openings at start-up.

// PDF.js, legacy build: the main build needs newer script features than older
// web-view engines offer.
import { GlobalWorkerOptions, PDFDataRangeTransport, PDFWorker, getDocument } from '../vendor/pdfjs/pdf.min.mjs';
import { $, docTitle, fileInput, recentBox, recentList, startScreen, topbar } from './dom.js';
import { IN_HOST, host } from './host.js';
import { NotAPdfError, readLocalFile } from './local-file.js';
import { buildOutline, renderBookmarkPanel } from './navigation.js';
import { pageName } from './page-labels.js';
import { hasPdfHeader } from './pdf-check.js';
import { PasswordCancelled, neededPassword, unlockWith } from './password.js';
import { notePropertiesPath } from './properties.js';
import { computeBaseScale, invalidateRenders, showPage } from './render.js';
import * as state from './state.js';
import { isPlainObject, progressRecords, store } from './store.js';
import { applyDirectionLabel, showRefusal, showToast, updateZoomLabel } from './ui.js';
import { handOver, noteBookShown } from './view-keeping.js';

export const MAX_BYTES = 200 * 1024 * 1024;
export const RECENT_LIMIT = 20;
const RECENT_SHOWN = 8;
// An opening that takes longer than this says so on the start screen.
const OPENING_NOTE_MS = 1000;
// Absolute addresses: where PDF.js's worker fetches these itself (a page served
// over http), it would resolve relative ones against its own script.
const pdfjsUrl = (folder) => new URL(`./vendor/pdfjs/${folder}/`, document.baseURI).href;
const PDF_OPTIONS = {
  cMapUrl: pdfjsUrl('cmaps'),
  cMapPacked: true,
  standardFontDataUrl: pdfjsUrl('standard_fonts'),
  // The decoders of JPEG 2000, JBIG2 and CCITT fax images (the compressions of
  // scanned books) and the colour-profile engine; without them such images are dropped.
  wasmUrl: pdfjsUrl('wasm'),
  iccUrl: pdfjsUrl('iccs'),
  // A PDF is outside input. An image of more pixels than this is left out of
  // its page instead of being decoded: decoding costs about 22 MB and a quarter
  // of a second per million pixels here (a 9999 x 9999 image: 2.2 GB, 26 s), so
  // this keeps a page within 1 GB and 10 s. A 600 dpi A4 scan (35 MP) fits;
  // images that fit but exceed the canvas area below are scaled down.
  maxImageSize: 40_000_000,
  canvasMaxAreaInBytes: 256 * 1024 * 1024,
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

// The reading data, while start-up still loads it: an opening reads the file
// and parses it meanwhile, and waits only where it needs the stored position.
let storeLoading = Promise.resolve();

const nextOpening = () => ++openingCount;

/** Start-up milestones on the page clock, read by the opening benchmark; now, or at `startTime`. */
export const mark = (name, startTime) => performance.mark(`velleaf:${name}`, { startTime });

// What boot.js started before the modules loaded; each is taken once.
const boot = window.velleafBoot ?? {};

/** The worker every document shares (a promise of it), started once. */
function sharedWorker() {
  if (!pdfWorker) pdfWorker = startSharedWorker();
  return pdfWorker;
}

async function startSharedWorker() {
  const early = boot.worker;
  boot.worker = null;
  if (early) {
    try {
      mark('worker ready', await boot.workerLoaded);
      return new PDFWorker({ port: early });
    } catch (err) {
      console.error('PDF.js worker failed to load; starting another', err);
      early.terminate();
    }
  }
  const worker = new PDFWorker();
  worker.promise.then(() => mark('worker ready'), () => {});
  return worker;
}

/** Starts PDF.js's worker now, so that it is ready when the first document comes. */
export function startWorker() {
  sharedWorker();
}

/** Openings wait for `loading` (the store's start-up read) before they read stored positions. */
export function waitForStore(loading) {
  storeLoading = loading;
}

// Why a file did not open, as the reader is told it.
const REASONS = {
  empty: '文件是空的',
  notPdf: '不是 PDF 文件',
  damaged: '文件已损坏',
  missing: '文件不存在',
  denied: '没有读取权限',
  notAFile: '不是普通文件',
};
// The host's names for the files a launch named that it does not open.
const LAUNCH_REASONS = {
  missing: REASONS.missing, denied: REASONS.denied, 'not-a-file': REASONS.notAFile, 'not-a-pdf': REASONS.notPdf,
};

/** Why PDF.js could not read a document of `sizeBytes` bytes, with or without a PDF header. */
const parseFailureReason = (headed, sizeBytes) =>
  sizeBytes === 0 ? REASONS.empty : headed ? REASONS.damaged : REASONS.notPdf;

/** Why a local file could not be read, from the host's answer; '' when it does not say. */
function readFailureReason(err) {
  const detail = typeof err?.detail === 'string' ? err.detail : '';
  if (detail.endsWith('[ENOENT]')) return REASONS.missing;
  if (detail.endsWith('[EACCES]')) return REASONS.denied;
  return '';
}

const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

const DIRECTIONS = { rtl: true, ltr: false };

/**
 * The reading position stored for the open document: a page within it or
 * null, the zoom, and the reading direction the reader chose (true for right
 * to left), or null when the reader never chose one.
 */
function savedPosition(numPages) {
  const rec = progressRecords()[state.docId];
  if (!isPlainObject(rec)) return { page: null, zoom: 1, fitWidth: false, rightToLeft: null };
  const page = Number.isInteger(rec.page) && rec.page >= 1 && rec.page <= numPages ? rec.page : null;
  // The zoom operations keep it within bounds; a hand-edited one is brought back within them.
  const zoom = typeof rec.zoom === 'number' && Number.isFinite(rec.zoom) && rec.zoom > 0 ? state.clampZoom(rec.zoom) : 1;
  const rightToLeft = Object.hasOwn(DIRECTIONS, rec.direction) ? DIRECTIONS[rec.direction] : null;
  return { page, zoom, fitWidth: rec.fit === 'width', rightToLeft };
}

/** Whether the book asks its reader, in its viewer preferences, to read it from right to left. */
async function declaredRightToLeft(doc) {
  try {
    return (await doc.getViewerPreferences())?.Direction === 'R2L';
  } catch (err) {
    console.error('viewer preferences unreadable', err);
    return false;
  }
}

function leaveStartScreen() {
  startScreen.classList.add('closed');
  topbar.classList.remove('hidden-doc');
  for (const id of ['btnDirection', 'btnOutline', 'btnJump', 'btnOverview', 'btnZoomReset', 'btnBookmarks', 'btnProperties', 'btnPrint', 'btnHighlights']) $(id).disabled = false;
}

/** Makes `doc` the open document, releasing the one it replaces. */
function adoptDocument(doc, task, name, sizeBytes) {
  invalidateRenders();
  const replaced = openTask;
  state.setDocument(doc, `${name}|${sizeBytes}`);
  openTask = task;
  docTitle.textContent = name;
  replaced?.destroy();
}

/**
 * Names the book in the window's title, so that the task bar and Alt+Tab tell
 * two readers apart: the PDF's own title, else its file name.
 */
async function showBookTitle(doc, name) {
  let title = '';
  try {
    const { info } = await doc.getMetadata();
    if (typeof info?.Title === 'string') title = info.Title.trim();
  } catch (err) {
    console.error('document metadata unreadable', err);
  }
  // A later document may have been opened meanwhile.
  if (doc !== state.pdfDoc) return;
  host.setTitle(title || name).catch((err) => console.error('window title not set', err));
}

/** Moves the reading record (position, zoom, bookmarks) of `fromId` to `toId`. */
function carryRecord(fromId, toId) {
  const records = progressRecords();
  if (fromId === toId || !isPlainObject(records[fromId])) return;
  records[toId] = records[fromId];
  delete records[fromId];
  store.save();
}

/**
 * The one opening sequence: size limit, parsing, restoring the reading
 * position, first display, leaving the start screen. True when this document
 * ended as the open one. `opening` is the number the way in took when the
 * user asked, so that reading the file does not reorder the user's requests.
 * `path` is the file's path when it was opened by one. `reloadOf` is the id of
 * the shown document when this is the same file read again after it changed:
 * its reading record moves to the new id, and a failure is only logged, since
 * the file may be caught half written and another change will come.
 */
export async function openData(data, name, sizeBytes, opening = nextOpening(), path = null, reloadOf = null) {
  if (sizeBytes > MAX_BYTES) {
    if (reloadOf) {
      console.error(`reload skipped: ${name} is now over the size limit`);
      return false;
    }
    showRefusal(`无法打开 ${name}：文件超过 200MB 上限（当前 ${(sizeBytes / 1048576).toFixed(0)}MB）`);
    return false;
  }
  // A range transport hands PDF.js the parts of the file it asks for, and no more.
  const source = data instanceof PDFDataRangeTransport
    ? { range: data, disableAutoFetch: true, disableStream: true }
    : { data };
  // Looked at now: PDF.js takes the bytes over to its worker, leaving none here.
  if (!hasPdfHeader(source.range ? data.initialData : data)) {
    console.error(`${name}: no PDF header in its first kilobyte`);
    if (!reloadOf) showRefusal(`无法打开 ${name}：文件已损坏或不是有效的 PDF（${parseFailureReason(false, sizeBytes)}）`);
    return false;
  }
  const task = getDocument({ ...source, worker: await sharedWorker(), ...PDF_OPTIONS });
  const cancelled = unlockWith(task, name);
  let adopted = false;
  const overtaken = () => opening !== openShown;
  // A part that cannot be read while the document loads fails the opening. PDF.js
  // never settles a loading task it is told to stop, so the failure ends the wait itself.
  const unreadable = new Promise((_, fail) => {
    if (!source.range) return;
    data.onError = (err) => {
      console.error(err);
      if (adopted) return;
      fail(err);
      task.destroy();
    };
  });
  try {
    const doc = await Promise.race([task.promise, cancelled, unreadable]);
    mark('document parsed');
    if (source.range) data.parsed();
    await storeLoading;
    if (opening < openShown) {
      task.destroy();
      return false;
    }
    if (reloadOf) carryRecord(reloadOf, `${name}|${sizeBytes}`);
    adoptDocument(doc, task, name, sizeBytes);
    // From here on the host's word is about this book (a print asked at once prints it);
    // a file object has no path to watch, and the book it replaces is not watched either.
    watchOpenFile(path);
    openShown = opening;
    adopted = true;
    const saved = savedPosition(doc.numPages);
    state.setCurrentPage(saved.page ?? 1);
    state.setUserZoom(saved.zoom);
    state.setFitWidth(saved.fitWidth);
    updateZoomLabel();
    // The book's own wish counts only until the reader has chosen.
    state.setRightToLeft(saved.rightToLeft ?? false);
    const declared = saved.rightToLeft === null ? declaredRightToLeft(doc) : null;
    await computeBaseScale();
    if (declared && await declared) {
      if (overtaken()) return false;
      state.setRightToLeft(true);
      // Nothing drawn meanwhile may be shown in the other order.
      invalidateRenders();
    }
    if (overtaken()) return false;
    applyDirectionLabel();
    await showPage(state.currentPage);
    mark('first view shown');
    if (overtaken()) return false;
    leaveStartScreen();
    noteBookShown(path, neededPassword(task));
    handOver();
    showBookTitle(doc, name);
    await buildOutline();
    mark('outline built');
    if (overtaken()) return false;
    renderBookmarkPanel();
    if (reloadOf) showToast(`${name} 已更新，已重新载入`);
    else if (saved.page !== null && saved.page > 1) showToast(`已回到上次阅读位置：${pageName(state.currentPage)}`);
    return true;
  } catch (err) {
    if (adopted && overtaken()) return false;
    if (!adopted) task.destroy();
    // A cancelled password leaves the open document as it was, without a word.
    if (err instanceof PasswordCancelled) return false;
    if (reloadOf) {
      console.error('reload failed; the shown document stays until the file changes again', err);
      return false;
    }
    console.error(err);
    showRefusal(`无法打开 ${name}：文件已损坏或不是有效的 PDF（${parseFailureReason(true, sizeBytes)}）`);
    return false;
  }
}

/** Opens a file object from the file input or a browser drop. */
export async function openFile(file) {
  if (!file) return;
  if (!/\.pdf$/i.test(file.name) && file.type !== 'application/pdf') {
    showRefusal(`无法打开 ${file.name}：只支持 PDF 文件`);
    return;
  }
  const opening = nextOpening();
  const noted = noteOpening(file.name);
  try {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (err) {
      console.error(err);
      showToast(`无法打开 ${file.name}：文件不存在或无法读取`);
      return;
    }
    await openData(bytes, file.name, file.size, opening);
  } finally {
    noted();
  }
}

/**
 * Opens a local path (inside the host), read through the host's file URLs in
 * the ranges PDF.js needs; one larger than the limit is refused from its
 * announced length, unread. A path that cannot be read leaves the recent list.
 */
export async function openPath(path) {
  const name = baseName(path);
  const opening = nextOpening();
  const noted = noteOpening(name);
  try {
    const { data, size } = await readLocalFile(host.fileUrl(path), MAX_BYTES);
    mark('file read');
    if (await openData(data, name, size, opening, path)) addRecent(path, name);
  } catch (err) {
    console.error(err);
    if (err instanceof NotAPdfError) {
      showRefusal(`无法打开 ${name}：文件已损坏或不是有效的 PDF（${REASONS.damaged}）`);
      return;
    }
    const reason = readFailureReason(err);
    showRefusal(`无法打开 ${name}：文件不存在或无法读取${reason ? `（${reason}）` : ''}`);
    // The list read at start-up must be there to lose the entry.
    await storeLoading;
    removeRecent(path);
  } finally {
    noted();
  }
}

// ---- Reloading when the open file changes ----

// The path of the open book, which the host watches; null when it was not opened by one.
let watchedPath = null;

function watchOpenFile(path) {
  notePropertiesPath(path);
  if (path === watchedPath) return;
  watchedPath = path;
  host.watchFile(path ?? '').catch((err) => console.error('file not watched', err));
}

/**
 * The host's word that the open book's file has changed and settled (a LaTeX
 * run rebuilt it): read it again and show it at the same page and zoom, its
 * reading record carried over to the new size. A file caught half written
 * fails to parse and leaves the shown document; the next change tries again.
 */
export async function onOpenFileChanged(e) {
  const path = e?.payload;
  if (typeof path !== 'string' || path !== watchedPath || !state.pdfDoc) return;
  const opening = nextOpening();
  const shownId = state.docId;
  try {
    const { data, size } = await readLocalFile(host.fileUrl(path), MAX_BYTES);
    await openData(data, baseName(path), size, opening, path, shownId);
  } catch (err) {
    console.error('reload failed; the shown document stays', err);
  }
}

/** The open book's file was deleted or moved away: the document stays open, with a word. */
export function onOpenFileDeleted(e) {
  if (e?.payload !== watchedPath || !state.pdfDoc) return;
  showToast(`${baseName(watchedPath)} 已被删除或移走，仍可继续阅读已打开的内容`);
}

// The opening the start screen speaks of, if any.
let notedOpening = null;

/**
 * Says on the start screen, once a moment has passed, that `name` is being
 * opened; the returned function ends that when the opening ends.
 */
function noteOpening(name) {
  const note = $('openingNote');
  const token = {};
  const timer = setTimeout(() => {
    notedOpening = token;
    note.textContent = `正在打开 ${name}…`;
    note.classList.remove('closed');
  }, OPENING_NOTE_MS);
  return () => {
    clearTimeout(timer);
    if (notedOpening !== token) return;
    notedOpening = null;
    note.classList.add('closed');
  };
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

/** Opens the file just chosen in the file input. */
export function openChosenFile() {
  openFile(fileInput.files[0]);
  // Cleared so that choosing the same file again raises another change.
  fileInput.value = '';
}

/** The host's request to open a path (a second launch hands its file over this way). */
export function onHostOpenPdf(e) {
  if (typeof e.payload === 'string' && e.payload) openPath(e.payload);
}

/**
 * Listens for the host's hand-offs once the launch file's opening is numbered, so that a
 * file handed over meanwhile wins over it: boot.js has heard them since it took the launch
 * file (the latest one kept), otherwise a subscription starts here.
 */
function listenForHandOffs() {
  const early = boot.handOffs;
  boot.handOffs = null;
  if (!early) {
    host.listen('open-pdf', onHostOpenPdf);
    return;
  }
  early.handler = onHostOpenPdf;
  if (early.latest) onHostOpenPdf(early.latest);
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

// Long enough to read a path; every trouble with the reading data is shown this long.
const STORE_TROUBLE_TOAST_MS = 8000;

/** Says once what became of a stored reading-data file that could not be used. */
export function reportStoreTrouble() {
  if (store.setAside) {
    showToast(`阅读记录文件已损坏，原文件已移到 ${store.setAside}，阅读记录重新开始`, STORE_TROUBLE_TOAST_MS);
  } else if (!store._writable) {
    showToast('无法读取阅读记录文件，本次的阅读进度不会保存', STORE_TROUBLE_TOAST_MS);
  }
}

/** Says that the reading data cannot be written (once, until a write succeeds); the store tries again by itself. */
export function reportSaveTrouble() {
  showToast('无法保存阅读记录（磁盘已满或文件夹只读？），稍后会自动重试', STORE_TROUBLE_TOAST_MS);
}

/** Opens the file the host was launched with, if any. */
export async function openLaunchPdf() {
  if (!IN_HOST) return;
  let path = null;
  try {
    const early = boot.launchPdf;
    boot.launchPdf = null;
    path = await (early ?? host.takeLaunchPdf());
    mark('launch path taken');
  } catch (err) {
    console.error('launch pdf failed', err);
  }
  try {
    // Numbered first, so that a file handed over since by a later launch wins.
    const opened = path ? openPath(path) : null;
    listenForHandOffs();
    await opened;
  } finally {
    // Whatever became of it, the host's picture of it, if any, gives way now.
    handOver();
  }
}

/**
 * Says which files named at launch (or by a later launch) were not opened, and
 * why: the host hands over a list of {path, reason}.
 */
export function reportLaunchRefusals(refusals) {
  if (!Array.isArray(refusals)) return;
  const lines = refusals
    .filter((r) => typeof r?.path === 'string')
    .map(({ path, reason }) => {
      const why = LAUNCH_REASONS[reason] ?? REASONS.notPdf;
      const what = reason === 'not-a-pdf' ? '只支持 PDF 文件' : '文件不存在或无法读取';
      return `无法打开 ${baseName(path)}：${what}（${why}）`;
    });
  if (lines.length === 0) return;
  const more = lines.length > 3 ? `；另有 ${lines.length - 3} 个文件未打开` : '';
  showRefusal(lines.slice(0, 3).join('；') + more);
}

/** The refusals of the launch that started the reader, taken once the page can say them. */
export async function reportStartRefusals() {
  try {
    reportLaunchRefusals(await host.takeLaunchRefusals());
  } catch (err) {
    console.error('launch refusals unreadable', err);
  }
}

/** Development aid: ?file=<address relative to the page> opens that PDF. */
export async function openFromQuery() {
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
