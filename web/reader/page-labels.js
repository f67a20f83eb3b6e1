// Printed page numbers: the labels a PDF may give its pages (i, ii, ... 1, 2),
// shown beside the page index and accepted by the go-to-page box.

import * as state from './state.js';

let labelsDoc = null;
let labels = null;
let loading = null;
let loaded = false;

/**
 * Starts reading the open document's labels once; resolves when they are
 * known. A document whose labels only repeat the page numbers counts as
 * having none.
 */
export function loadPageLabels() {
  const doc = state.pdfDoc;
  if (doc === labelsDoc && loading) return loading;
  labelsDoc = doc;
  labels = null;
  loaded = false;
  loading = (async () => {
    if (!doc) return;
    let read = null;
    try {
      read = await doc.getPageLabels();
    } catch {
      // Broken labels are no labels: the indicator shows plain page numbers.
    }
    if (doc !== labelsDoc) return;
    const useful = Array.isArray(read) && read.length === doc.numPages && read.some((l, i) => l !== String(i + 1));
    labels = useful ? read : null;
    loaded = true;
  })();
  return loading;
}

/** True when the open document's labels are known and differ from its page numbers. */
export function hasPageLabels() {
  return labelsDoc === state.pdfDoc && labels !== null;
}

/** True once the open document's labels have been read (whether it has any or not). */
export const pageLabelsRead = () => labelsDoc === state.pdfDoc && loaded;

/** The printed label of page `p` when the document has labels, else its number. */
export function pageLabel(p) {
  return hasPageLabels() ? labels[p - 1] ?? String(p) : String(p);
}

/**
 * Page `p` as the reader is told of it: "第 12 页" without labels, by its
 * printed label when it has one ("第 xii 页"), and with the page's place in
 * the file beside a label that more than one page carries ("第 1 页（第 13 张）").
 */
export function pageName(p) {
  if (!hasPageLabels()) return `第 ${p} 页`;
  const label = pageLabel(p);
  const shared = labels.indexOf(label) !== labels.lastIndexOf(label);
  return shared ? `第 ${label} 页（第 ${p} 张）` : `第 ${label} 页`;
}

/**
 * The indicator for the pages on view, in two parts: the printed label, or
 * null where it would only repeat the numbers, and the rest. Together they
 * read "7 / 120" or "2-3 / 120" without labels, "xii (12) / 311" or
 * "xii-xiii (12-13) / 311" with them.
 */
export function indicatorParts(pages, numPages) {
  const numbers = pages.join('-');
  const printed = pages.map(pageLabel).join('-');
  return printed === numbers
    ? { printed: null, rest: `${numbers} / ${numPages}` }
    : { printed, rest: ` (${numbers}) / ${numPages}` };
}

/**
 * The page a typed go-to-page value names: a value that is one of the
 * document's labels goes to the first page so labelled (as the printed book
 * says); anything else is read as a page index by its leading integer. NaN
 * when it names no number at all.
 */
export function pageForTyped(text) {
  const typed = text.trim();
  if (hasPageLabels() && typed !== '') {
    const exact = labels.indexOf(typed);
    if (exact >= 0) return exact + 1;
    const lower = typed.toLowerCase();
    const loose = labels.findIndex((l) => l.toLowerCase() === lower);
    if (loose >= 0) return loose + 1;
  }
  return parseInt(text, 10);
}
