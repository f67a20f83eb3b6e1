// Searching the whole document (Ctrl+F): a small box below the top bar, the
// hits highlighted on the page, Enter / Shift+Enter (F3 / Shift+F3) to the
// next and previous hit across pages, "3 / 17" as the count.
//
// The search itself is PDF.js's `PDFFindController`: it extracts each page's
// text once per document in the background (a second search reuses it), and
// matches case- and width-insensitively (NFKC), without word boundaries for
// CJK. It expects a scrolling viewer; here a small link service stands in,
// whose page is the reader's current page and whose page changes are jumps.
// The viewer's own `TextHighlighter` is not exported by pdf_viewer.mjs, so
// `PageHighlighter` below marks the hits in a text layer the same way.

import { focusStage } from './a11y.js';
import { $, stage } from './dom.js';
import { jumpTo } from './history.js';
import { pageName } from './page-labels.js';
import * as state from './state.js';
import { loadViewerParts, mountPageLayers } from './text-layer.js';

const findBox = $('findBox');
const findInput = $('findInput');
const findCount = $('findCount');
const caseSwitch = $('btnFindCase');
const wordSwitch = $('btnFindWord');
const listSwitch = $('btnFindList');
const findResults = $('findResults');

// The results list names each hit with this much of the text either side.
const CONTEXT_CHARS = 24;
// A common word in a long book has thousands of hits; the list shows the first.
const RESULTS_MAX = 500;
const RESULTS_SETTLE_MS = 150;
let resultsTimer = null;

const NO_HITS = '无结果';

// PDF.js's getTextContent, which the find controller uses, reads a stream with
// `for await`; WebKitGTK's streams cannot be iterated that way yet.
if (typeof ReadableStream !== 'undefined' && !ReadableStream.prototype[Symbol.asyncIterator]) {
  ReadableStream.prototype[Symbol.asyncIterator] = async function* iterate() {
    const reader = this.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    } finally {
      reader.releaseLock();
    }
  };
}

let search = null;
let searchDoc = null;
let opened = false;

/** The find controller and its event bus, made on first use. */
async function ensureSearch() {
  if (search) return search;
  const { EventBus, FindState, PDFFindController } = await loadViewerParts();
  if (search) return search;
  const eventBus = new EventBus();
  const linkService = {
    get pagesCount() {
      return state.pdfDoc?.numPages ?? 0;
    },
    get page() {
      return state.currentPage;
    },
    // The controller moves to the page of the hit it selects.
    set page(num) {
      if (!state.visiblePages().includes(num)) jumpTo(num);
    },
  };
  const controller = new PDFFindController({ linkService, eventBus });
  controller.onIsPageVisible = (num) => state.visiblePages().includes(num);
  controller.scrollMatchIntoView = (hit) => scrollHitIntoView(controller, hit);
  eventBus.on('updatefindmatchescount', ({ matchesCount }) => {
    showCount(matchesCount, null);
    listSoon();
  });
  eventBus.on('updatefindcontrolstate', ({ state: found, matchesCount }) => {
    showCount(matchesCount, found);
    listSoon();
  });
  search = { eventBus, controller, FindState };
  return search;
}

/** Follows the open document: a new one starts a new search with a closed box. */
function followDocument() {
  if (!search || searchDoc === state.pdfDoc) return;
  const replaced = searchDoc !== null;
  searchDoc = state.pdfDoc;
  search.controller.setDocument(state.pdfDoc);
  if (replaced && opened) closeFind();
}

/** Whether a search has run in this document: its hits are marked in the page's layers. */
export const hasSearched = () => search !== null && searchDoc === state.pdfDoc;

/** The highlighter for a page's text layer, or null while nothing has been searched. */
export function highlighterFor(pageIndex) {
  if (!search) return null;
  followDocument();
  return new PageHighlighter(search.controller, search.eventBus, pageIndex);
}

/**
 * Writes the count: "3 / 17" once a hit is selected, "无结果" when the whole
 * document has none; while the text is still being searched, what it had.
 */
function showCount({ current, total }, found) {
  if (!opened) return;
  if (total > 0) findCount.textContent = `${current} / ${total}`;
  else if (found === search.FindState.NOT_FOUND) findCount.textContent = NO_HITS;
  else if (found === search.FindState.PENDING) findCount.textContent = '';
}

const switchedOn = (button) => button.getAttribute('aria-pressed') === 'true';

/** Flips a search switch (case, whole word) and searches again with it. */
async function onSwitch(button) {
  button.setAttribute('aria-pressed', String(!switchedOn(button)));
  findInput.focus();
  if (findInput.value === '') return;
  findCount.textContent = '';
  await ensureSearch();
  followDocument();
  dispatchFind('');
}

function dispatchFind(type, findPrevious = false) {
  search.eventBus.dispatch('find', {
    source: null,
    type,
    query: findInput.value,
    caseSensitive: switchedOn(caseSwitch),
    entireWord: switchedOn(wordSwitch),
    highlightAll: true,
    findPrevious,
    matchDiacritics: false,
  });
}

/** Opens the search box (Ctrl+F) with its text selected. */
export async function openFind() {
  if (!state.pdfDoc) return;
  const first = !search;
  findBox.classList.remove('closed');
  opened = true;
  findInput.focus();
  findInput.select();
  await ensureSearch();
  followDocument();
  // The layers on view were built before there was a search to highlight for.
  if (first) mountPageLayers();
}

/** Closes the box and clears the highlights; the extracted text stays for the next search. */
export function closeFind() {
  if (!opened) return;
  opened = false;
  findBox.classList.add('closed');
  findCount.textContent = '';
  showResults(false);
  search?.eventBus.dispatch('findbarclose', { source: null });
  if (document.activeElement === findInput) focusStage();
}

/** Next (or previous) hit (Enter, F3; Shift for previous). */
export async function findAgain(previous) {
  if (!state.pdfDoc) return;
  if (!opened || findInput.value === '') {
    await openFind();
    return;
  }
  await ensureSearch();
  followDocument();
  dispatchFind('again', previous);
}

export const isFindOpen = () => opened;

async function onFindInput() {
  findCount.textContent = '';
  await ensureSearch();
  followDocument();
  dispatchFind('');
}

/** Keys typed into the search box stay there; Enter, F3 and Escape act on the search. */
function onFindKey(e) {
  if (e.key === 'Enter' || e.key === 'F3') {
    e.preventDefault();
    findAgain(e.shiftKey);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    closeFind();
  } else if (e.ctrlKey && e.key.toLowerCase() === 'f') {
    e.preventDefault();
    findInput.select();
  }
}

export function bindFind() {
  findInput.addEventListener('input', onFindInput);
  findInput.addEventListener('keydown', onFindKey);
  $('btnFindNext').addEventListener('click', () => findAgain(false));
  $('btnFindPrev').addEventListener('click', () => findAgain(true));
  caseSwitch.addEventListener('click', () => onSwitch(caseSwitch));
  listSwitch.addEventListener('click', () => {
    showResults(!switchedOn(listSwitch));
    findInput.focus();
  });
  wordSwitch.addEventListener('click', () => onSwitch(wordSwitch));
}

// ---- The results list ----

function showResults(on) {
  listSwitch.setAttribute('aria-pressed', String(on));
  findResults.classList.toggle('closed', !on);
  if (on) listResults();
  else findResults.replaceChildren();
}

/** Lists the hits again shortly: the counts come page by page while the text is searched. */
function listSoon() {
  if (!switchedOn(listSwitch)) return;
  clearTimeout(resultsTimer);
  resultsTimer = setTimeout(listResults, RESULTS_SETTLE_MS);
}

/**
 * One row per hit, in page order: the page as the book numbers it and a line
 * of the text around the hit. The text is the search's own (its pages are
 * extracted once), read where the search found the hit.
 */
function listResults() {
  if (!search || !switchedOn(listSwitch)) return;
  const { controller } = search;
  const rows = [];
  const query = findInput.value;
  let total = 0;
  const pages = controller.pageMatches ?? [];
  for (let i = 0; i < pages.length; i++) {
    const text = controller._pageContents?.[i];
    if (!pages[i]?.length || typeof text !== 'string') continue;
    const hits = controller.match(query, text, i) ?? [];
    for (const { index, length } of hits) {
      total += 1;
      if (rows.length < RESULTS_MAX) rows.push(resultRow(i + 1, text, index, length));
    }
  }
  if (total > RESULTS_MAX) rows.push(note(`共 ${total} 处，只列出前 ${RESULTS_MAX} 处`));
  else if (total === 0) rows.push(note(findInput.value === '' ? '输入要搜索的文字' : '无结果'));
  findResults.replaceChildren(...rows);
}

function note(text) {
  const div = document.createElement('div');
  div.className = 'find-note';
  div.textContent = text;
  return div;
}

function resultRow(pageNum, text, at, length) {
  const row = document.createElement('button');
  row.className = 'find-result';
  row.setAttribute('role', 'listitem');
  const where = document.createElement('span');
  where.className = 'find-result-page';
  where.textContent = pageName(pageNum);
  const line = document.createElement('span');
  line.className = 'find-result-text';
  const from = Math.max(0, at - CONTEXT_CHARS);
  const to = Math.min(text.length, at + length + CONTEXT_CHARS);
  const mark = document.createElement('mark');
  mark.textContent = text.slice(at, at + length);
  line.append(`${from > 0 ? '…' : ''}${text.slice(from, at)}`.replace(/\s+/g, ' '), mark,
    `${text.slice(at + length, to)}${to < text.length ? '…' : ''}`.replace(/\s+/g, ' '));
  row.append(where, line);
  row.title = line.textContent;
  row.addEventListener('click', () => {
    if (!state.visiblePages().includes(pageNum)) jumpTo(pageNum);
  });
  return row;
}

/** The target's offset from the stage's content edge, in layout (unturned) pixels. */
function offsetInStage(el) {
  let x = 0;
  let y = 0;
  for (let node = el; node && node !== stage; node = node.offsetParent) {
    x += node.offsetLeft;
    y += node.offsetTop;
  }
  return { x, y };
}

/**
 * Brings the selected hit into the stage's view when the page is larger than
 * the stage. Only the stage scrolls: the part-zoom frame and the window never do.
 */
function scrollHitIntoView(controller, { element, pageIndex, matchIndex }) {
  // Marked before its page is in place, the hit is brought into view once it is.
  if (!controller._scrollMatches || !element?.isConnected) return;
  const { pageIdx, matchIdx } = controller.selected;
  if (pageIndex !== pageIdx || matchIndex !== matchIdx) return;
  controller._scrollMatches = false;
  const { x, y } = offsetInStage(element);
  const inViewY = y >= stage.scrollTop && y + element.offsetHeight <= stage.scrollTop + stage.clientHeight;
  const inViewX = x >= stage.scrollLeft && x + element.offsetWidth <= stage.scrollLeft + stage.clientWidth;
  if (!inViewY) stage.scrollTop = Math.max(0, y - stage.clientHeight / 3);
  if (!inViewX) stage.scrollLeft = Math.max(0, x - stage.clientWidth / 3);
}

/**
 * Marks the hits of one page in its text layer, the way PDF.js's viewer does:
 * the text of each span is split around a hit, which gets a span of class
 * `highlight` (`selected` for the current hit) that turns with the page.
 */
class PageHighlighter {
  constructor(controller, eventBus, pageIndex) {
    this.controller = controller;
    this.eventBus = eventBus;
    this.pageIdx = pageIndex;
    this.textDivs = null;
    this.texts = null;
    this.matches = [];
    this.enabled = false;
    this.listener = null;
  }

  setTextMapping(divs, texts) {
    this.textDivs = divs;
    this.texts = texts;
  }

  enable() {
    if (this.enabled || !this.textDivs) return;
    this.enabled = true;
    this.listener = ({ pageIndex }) => {
      if (pageIndex === this.pageIdx || pageIndex === -1) this.update();
    };
    this.eventBus.on('updatetextlayermatches', this.listener);
    this.update();
  }

  disable() {
    if (!this.enabled) return;
    this.enabled = false;
    this.eventBus.off('updatetextlayermatches', this.listener);
    this.listener = null;
    this.update(true);
  }

  /** Offsets into the page's text, as the controller gives them, as (span, offset) pairs. */
  convert(starts, lengths) {
    if (!starts) return [];
    const { texts } = this;
    const end = texts.length - 1;
    const result = [];
    let i = 0;
    let base = 0;
    for (let m = 0; m < starts.length; m++) {
      let at = starts[m];
      while (i !== end && at >= base + texts[i].length) {
        base += texts[i].length;
        i++;
      }
      const begin = { divIdx: i, offset: at - base };
      at += lengths[m];
      while (i !== end && at > base + texts[i].length) {
        base += texts[i].length;
        i++;
      }
      result.push({ begin, end: { divIdx: i, offset: at - base } });
    }
    return result;
  }

  /** Puts the text of span `idx` from `from` to `to` back, in a marked span when `cls` is given. */
  append(idx, from, to, cls) {
    let div = this.textDivs[idx];
    if (div.nodeType === Node.TEXT_NODE) {
      const span = document.createElement('span');
      div.before(span);
      span.append(div);
      this.textDivs[idx] = span;
      div = span;
    }
    const node = document.createTextNode(this.texts[idx].substring(from, to));
    if (!cls) {
      div.append(node);
      return null;
    }
    const span = document.createElement('span');
    span.className = `${cls} appended`;
    span.append(node);
    div.append(span);
    return span;
  }

  render() {
    const { controller, pageIdx, textDivs } = this;
    const isSelectedPage = pageIdx === controller.selected.pageIdx;
    const selectedIdx = controller.selected.matchIdx;
    let prevEnd = null;
    let lastBegin = null;
    this.matches.forEach((match, i) => {
      const { begin, end } = match;
      // Two hits at one place (overlapping queries) are marked once.
      if (lastBegin && lastBegin.divIdx === begin.divIdx && lastBegin.offset === begin.offset) return;
      lastBegin = begin;
      const selected = isSelectedPage && i === selectedIdx ? ' selected' : '';
      if (!prevEnd || begin.divIdx !== prevEnd.divIdx) {
        if (prevEnd) this.append(prevEnd.divIdx, prevEnd.offset, undefined);
        textDivs[begin.divIdx].textContent = '';
        this.append(begin.divIdx, 0, begin.offset);
      } else {
        this.append(prevEnd.divIdx, prevEnd.offset, begin.offset);
      }
      let mark;
      if (begin.divIdx === end.divIdx) {
        mark = this.append(begin.divIdx, begin.offset, end.offset, `highlight${selected}`);
      } else {
        mark = this.append(begin.divIdx, begin.offset, undefined, `highlight begin${selected}`);
        for (let n = begin.divIdx + 1; n < end.divIdx; n++) textDivs[n].className = `highlight middle${selected}`;
        textDivs[end.divIdx].textContent = '';
        this.append(end.divIdx, 0, end.offset, `highlight end${selected}`);
      }
      prevEnd = end;
      if (selected) controller.scrollMatchIntoView({ element: mark, pageIndex: pageIdx, matchIndex: i });
    });
    if (prevEnd) this.append(prevEnd.divIdx, prevEnd.offset, undefined);
  }

  update(reset = false) {
    if (!this.enabled && !reset) return;
    let clearedUntil = -1;
    for (const { begin, end } of this.matches) {
      for (let n = Math.max(clearedUntil, begin.divIdx); n <= end.divIdx; n++) {
        this.textDivs[n].textContent = this.texts[n];
        this.textDivs[n].className = '';
      }
      clearedUntil = end.divIdx + 1;
    }
    this.matches = [];
    if (reset || !this.controller.highlightMatches) return;
    const idx = this.pageIdx;
    this.matches = this.convert(this.controller.pageMatches[idx], this.controller.pageMatchesLength[idx]);
    this.render();
  }
}
