// Moving about a document by its landmarks: bookmarks (the toggle, the panel
// and its rows), the embedded outline, and the go-to-page box.

import { bookmarkList, bookmarkPanel, jumpBox, jumpInput, jumpTotal, outlineList, outlinePanel } from './dom.js';
import { jumpTo } from './history.js';
import { hasPageLabels, pageForTyped } from './page-labels.js';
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
    showToast(`已移除书签：第 ${page} 页`);
  } else {
    list.push(page);
    list.sort((a, b) => a - b);
    showToast(`已加入书签：第 ${page} 页`);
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
  go.textContent = `第 ${p} 页`;
  go.addEventListener('click', () => {
    bookmarkPanel.classList.add('closed');
    jumpTo(p);
  });
  const del = document.createElement('button');
  del.className = 'bm-del';
  del.textContent = '✕';
  del.title = '移除书签';
  del.setAttribute('aria-label', `移除第 ${p} 页书签`);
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

function outlineButton(item, depth) {
  const btn = document.createElement('button');
  btn.className = 'outline-item';
  btn.textContent = item.title || '(无标题)';
  btn.style.paddingLeft = `${OUTLINE_PAD_PX + OUTLINE_INDENT_PX * depth}px`;
  btn.addEventListener('click', async () => {
    const p = await outlineItemPage(item);
    if (p === null) return;
    outlinePanel.classList.add('closed');
    jumpTo(p);
  });
  return btn;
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
  const stack = [{ items: outline, next: 0, depth: 0 }];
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
    list.append(outlineButton(item, level.depth));
    shown += 1;
    if (Array.isArray(item.items) && item.items.length > 0) {
      if (level.depth + 1 < OUTLINE_MAX_LEVELS) stack.push({ items: item.items, next: 0, depth: level.depth + 1 });
      else deeper = true;
    }
  }
  if (cut) list.append(emptyNote(`目录较长，只列出前 ${OUTLINE_MAX_ITEMS} 项`));
  if (deeper) list.append(emptyNote(`目录层级较深，只列出前 ${OUTLINE_MAX_LEVELS} 层`));
  outlineList.append(list);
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
}
