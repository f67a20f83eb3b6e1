// Moving about a document by its landmarks: bookmarks (the toggle, the panel
// and its rows), the embedded outline, and the go-to-page box.

import { bookmarkList, bookmarkPanel, jumpBox, jumpInput, jumpTotal, outlineList, outlinePanel } from './dom.js';
import { jumpTo } from './history.js';
import { hasPageLabels, loadPageLabels, pageForTyped, pageLabelsRead, pageName } from './page-labels.js';
import { updateRibbon } from './render.js';
import * as state from './state.js';
import { store } from './store.js';
import { showToast } from './ui.js';

const OUTLINE_INDENT_PX = 16;
const OUTLINE_PAD_PX = 14;
// The outline panel lists no more than this, so that a vast outline costs
// neither seconds nor much memory to show.
const OUTLINE_MAX_ITEMS = 1000;
const OUTLINE_MAX_LEVELS = 8;
let outlineBuild = 0;

function emptyNote(text) {
  const div = document.createElement('div');
  div.className = 'outline-empty';
  div.textContent = text;
  return div;
}

export function toggleBookmark() {
  if (!state.pdfDoc) return;
  const page = state.currentPage;
  const list = state.getBookmarks();
  const at = list.indexOf(page);
  if (at >= 0) {
    list.splice(at, 1);
    showToast(`已移除书签：${pageName(page)}`);
  } else {
    list.push(page);
    list.sort((a, b) => a - b);
    showToast(`已加入书签：${pageName(page)}`);
  }
  store.save();
  updateRibbon();
  renderBookmarkPanel();
}

function removeBookmark(p) {
  const list = state.getBookmarks();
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
  go.textContent = pageName(p);
  go.addEventListener('click', () => {
    bookmarkPanel.classList.add('closed');
    jumpTo(p);
  });
  const del = document.createElement('button');
  del.className = 'bm-del';
  del.textContent = '✕';
  del.title = '移除书签';
  del.setAttribute('aria-label', `移除${pageName(p)}书签`);
  del.addEventListener('click', () => removeBookmark(p));
  row.append(go, del);
  return row;
}

export function renderBookmarkPanel() {
  bookmarkList.replaceChildren();
  if (!state.pdfDoc) return;
  const list = state.getBookmarks();
  if (list.length === 0) {
    bookmarkList.append(emptyNote('还没有书签'));
    return;
  }
  for (const p of list) bookmarkList.append(bookmarkRow(p));
  // Rows name pages by their printed labels, which may still be on the way.
  if (!pageLabelsRead()) {
    const doc = state.pdfDoc;
    loadPageLabels().then(() => doc === state.pdfDoc && renderBookmarkPanel());
  }
}

/** The 1-based page an outline entry leads to, or null; looked up only when the entry is clicked. */
export async function outlineItemPage(item) {
  try {
    let dest = item.dest;
    if (typeof dest === 'string') dest = await state.pdfDoc.getDestination(dest);
    if (!Array.isArray(dest) || dest[0] == null) return null;
    return (await state.pdfDoc.getPageIndex(dest[0])) + 1;
  } catch {
    // A bare page number or a broken reference leads nowhere.
    return null;
  }
}

// What the outline rows stand for: the entry, its depth, its parent row and
// child rows, and its page once looked up (undefined until then).
const outlineRows = new WeakMap();

function outlineButton(item, depth, parent) {
  const btn = document.createElement('button');
  btn.className = 'outline-item';
  btn.textContent = item.title || '(无标题)';
  // Long titles are cut to the panel's width; the whole title shows on hover.
  btn.title = btn.textContent;
  btn.setAttribute('role', 'treeitem');
  btn.setAttribute('aria-level', String(depth + 1));
  btn.style.paddingLeft = `${OUTLINE_PAD_PX + OUTLINE_INDENT_PX * depth}px`;
  // Below the top level the outline starts folded.
  btn.hidden = depth > 0;
  btn.tabIndex = -1;
  const info = { item, depth, parent, children: [], page: undefined };
  outlineRows.set(btn, info);
  parent && outlineRows.get(parent).children.push(btn);
  btn.addEventListener('click', (e) => onOutlineClick(e, btn));
  return btn;
}

/** The page an outline row leads to, looked up once. */
async function rowPage(row) {
  const info = outlineRows.get(row);
  if (info.page === undefined) info.page = await outlineItemPage(info.item);
  return info.page;
}

async function onOutlineClick(e, row) {
  // The fold mark, in the row's indent, folds; the rest of the row goes.
  const foldable = row.hasAttribute('aria-expanded');
  if (foldable && e.detail > 0 && e.clientX - row.getBoundingClientRect().left < parseFloat(row.style.paddingLeft)) {
    setExpanded(row, row.getAttribute('aria-expanded') !== 'true');
    return;
  }
  const p = await rowPage(row);
  if (p === null) return;
  outlinePanel.classList.add('closed');
  jumpTo(p);
}

/** Unfolds or folds `row`: its children show only while every row above them is unfolded. */
function setExpanded(row, open) {
  row.setAttribute('aria-expanded', String(open));
  const show = (r, visible) => {
    for (const child of outlineRows.get(r).children) {
      child.hidden = !visible;
      if (child.hasAttribute('aria-expanded')) show(child, visible && child.getAttribute('aria-expanded') === 'true');
    }
  };
  show(row, open);
}

const visibleRows = () => [...outlineList.querySelectorAll('.outline-item')].filter((r) => !r.hidden);

/** The keys of a tree: ↑ ↓ Home End move, → unfolds or goes in, ← folds or goes up. */
function onOutlineKey(e) {
  const row = e.target.closest?.('.outline-item');
  if (!row) return;
  const info = outlineRows.get(row);
  const rows = visibleRows();
  const at = rows.indexOf(row);
  const expanded = row.getAttribute('aria-expanded');
  let next = null;
  switch (e.key) {
    case 'ArrowDown': next = rows[at + 1]; break;
    case 'ArrowUp': next = rows[at - 1]; break;
    case 'Home': next = rows[0]; break;
    case 'End': next = rows.at(-1); break;
    case 'ArrowRight':
      if (expanded === 'false') setExpanded(row, true);
      else if (expanded === 'true') next = info.children[0];
      break;
    case 'ArrowLeft':
      if (expanded === 'true') setExpanded(row, false);
      else next = info.parent;
      break;
    case 'Enter':
    case ' ':
      // The row's own click; the reader's keys must not take it as well.
      e.stopPropagation();
      return;
    default:
      return;
  }
  e.preventDefault();
  e.stopPropagation();
  if (next) focusRow(next);
}

/** Makes `row` the one row of the tree that Tab reaches. */
function makeTabStop(row) {
  for (const r of outlineList.querySelectorAll('.outline-item[tabindex="0"]')) r.tabIndex = -1;
  row.tabIndex = 0;
}

function focusRow(row) {
  makeTabStop(row);
  row.focus({ preventScroll: true });
  scrollRowIntoView(row);
}

function scrollRowIntoView(row, centre = false) {
  const list = outlineList.getBoundingClientRect();
  const r = row.getBoundingClientRect();
  if (centre) outlineList.scrollTop += r.top - list.top - (outlineList.clientHeight - r.height) / 2;
  else if (r.top < list.top) outlineList.scrollTop -= list.top - r.top;
  else if (r.bottom > list.bottom) outlineList.scrollTop += r.bottom - list.bottom;
}

/**
 * Marks the entry the current page lies in (the deepest whose page is at or
 * before it, among the entries of its level), unfolds the way to it and
 * scrolls it into the middle of the list.
 */
export async function markCurrentEntry({ focus = false } = {}) {
  const build = outlineBuild;
  const page = state.currentPage;
  let level = [...outlineList.querySelectorAll('.outline-item[aria-level="1"]')];
  let found = null;
  while (level.length > 0) {
    const pages = await Promise.all(level.map(rowPage));
    if (build !== outlineBuild) return;
    let pick = -1;
    pages.forEach((p, i) => {
      if (p !== null && p <= page && (pick < 0 || p >= pages[pick])) pick = i;
    });
    if (pick < 0) break;
    found = level[pick];
    level = outlineRows.get(found).children;
  }
  for (const r of outlineList.querySelectorAll('.outline-item.current')) {
    r.classList.remove('current');
    r.removeAttribute('aria-current');
  }
  if (!found) {
    const first = outlineList.querySelector('.outline-item');
    if (first && focus) focusRow(first);
    return;
  }
  for (let up = outlineRows.get(found).parent; up; up = outlineRows.get(up).parent) {
    if (up.getAttribute('aria-expanded') !== 'true') setExpanded(up, true);
  }
  found.classList.add('current');
  found.setAttribute('aria-current', 'location');
  makeTabStop(found);
  scrollRowIntoView(found, true);
  if (focus && !outlinePanel.classList.contains('closed')) found.focus({ preventScroll: true });
}

/**
 * Rebuilds the outline list for the open document, depth first. A vast or
 * deeply nested outline is listed up to OUTLINE_MAX_ITEMS entries and
 * OUTLINE_MAX_LEVELS levels, with a note for what is left out; an outline
 * that cannot be read is a note too, never an empty panel.
 */
export async function buildOutline() {
  const build = ++outlineBuild;
  outlineList.replaceChildren();
  let outline;
  try {
    outline = await state.pdfDoc.getOutline();
  } catch (err) {
    if (build !== outlineBuild) return;
    console.error('outline failed', err);
    outlineList.append(emptyNote('目录无法读取'));
    return;
  }
  // A document opened meanwhile has started its own list.
  if (build !== outlineBuild) return;
  if (!outline || outline.length === 0) {
    outlineList.append(emptyNote('这本 PDF 没有内嵌目录'));
    return;
  }
  const list = document.createDocumentFragment();
  let shown = 0;
  let cut = false;
  let deeper = false;
  // An explicit stack: the nesting is the document's, and may be any depth.
  const stack = [{ items: outline, next: 0, depth: 0, parent: null }];
  while (stack.length > 0) {
    const level = stack.at(-1);
    if (level.next >= level.items.length) {
      stack.pop();
      continue;
    }
    if (shown === OUTLINE_MAX_ITEMS) {
      cut = true;
      break;
    }
    const item = level.items[level.next++];
    const row = outlineButton(item, level.depth, level.parent);
    list.append(row);
    shown += 1;
    if (Array.isArray(item.items) && item.items.length > 0) {
      if (level.depth + 1 < OUTLINE_MAX_LEVELS) {
        row.setAttribute('aria-expanded', 'false');
        stack.push({ items: item.items, next: 0, depth: level.depth + 1, parent: row });
      } else {
        deeper = true;
      }
    }
  }
  if (cut) list.append(emptyNote(`目录较长，只列出前 ${OUTLINE_MAX_ITEMS} 项`));
  if (deeper) list.append(emptyNote(`目录层级较深，只列出前 ${OUTLINE_MAX_LEVELS} 层`));
  outlineList.append(list);
  const first = outlineList.querySelector('.outline-item');
  if (first) first.tabIndex = 0;
  if (!outlinePanel.classList.contains('closed')) markCurrentEntry();
}

export function openJumpBox() {
  if (!state.pdfDoc) return;
  jumpTotal.textContent = `/ ${state.pdfDoc.numPages} 页`;
  jumpInput.value = '';
  jumpInput.max = String(state.pdfDoc.numPages);
  // Printed page numbers (xii) are text; without them the number field stays as it was.
  jumpInput.type = hasPageLabels() ? 'text' : 'number';
  jumpBox.classList.remove('closed');
  jumpInput.focus();
}

/** Enter in the go-to-page box: shows that page, or says it is out of range. */
export function submitJump() {
  const text = jumpInput.value;
  const n = pageForTyped(text);
  jumpBox.classList.add('closed');
  if (state.pdfDoc && n >= 1 && n <= state.pdfDoc.numPages) jumpTo(n);
  else if (text !== '') showToast('页码超出范围');
}

export function toggleBookmarkPanel() {
  renderBookmarkPanel();
  bookmarkPanel.classList.toggle('closed');
}

export function toggleOutlinePanel() {
  outlinePanel.classList.toggle('closed');
  if (!outlinePanel.classList.contains('closed')) markCurrentEntry({ focus: true });
}

export function bindOutline() {
  outlineList.setAttribute('role', 'tree');
  outlineList.addEventListener('keydown', onOutlineKey);
}
