// Selecting the text of a page as in a browser's own text. The text layer is
// a sheet of absolutely placed spans with empty paper between them; a press on
// that paper (a margin, the gap between two lines) would leave the browser to
// guess, and it guesses the end of the layer, so a drag from just left of a
// heading selected everything down to the page's foot. A press there is taken
// over: the selection is anchored where the point lies in the text's order and
// follows the pointer until the button is let go. Presses on the text itself
// stay the browser's (PDF.js's layer keeps their far end from jumping); a
// triple press selects the line under the pointer rather than the whole layer.

import { pageHost } from './dom.js';

let drag = null;

/** The text spans of a layer in the text's order, the empty ones and pictures left out. */
function textSpans(layer) {
  return [...layer.querySelectorAll('span')].filter((span) => !span.classList.contains('markedContent')
    && !span.classList.contains('appended') && span.getAttribute('role') !== 'img'
    && span.textContent !== '' && span.getBoundingClientRect().width > 0);
}

const onLine = (rect, y) => rect.top <= y && y <= rect.bottom;

/**
 * Where a caret at the client point (x, y) lies in a text layer's text, as
 * {node, offset}: before the first span that follows the point (further along
 * its line, or on a line below), or after the last span to its left on its
 * own line; at the very end when nothing follows. Null for a layer without text.
 */
export function caretBetween(layer, x, y) {
  const spans = textSpans(layer);
  if (spans.length === 0) return null;
  const rects = spans.map((span) => span.getBoundingClientRect());
  const next = rects.findIndex((r) => (onLine(r, y) ? r.left >= x : r.top > y));
  if (next < 0) return endOf(spans.at(-1));
  if (next > 0 && onLine(rects[next - 1], y) && rects[next - 1].right <= x) return endOf(spans[next - 1]);
  return { node: spans[next], offset: 0 };
}

const endOf = (span) => ({ node: span, offset: span.childNodes.length });

/** The caret under the pointer: inside a span when over its text, else between spans. */
function caretAt(layer, x, y) {
  const over = document.elementFromPoint(x, y)?.closest('span');
  if (over && layer.contains(over) && !over.classList.contains('markedContent')) {
    const range = document.caretRangeFromPoint?.(x, y);
    if (range && over.contains(range.startContainer)) return { node: range.startContainer, offset: range.startOffset };
  }
  return caretBetween(layer, x, y);
}

/** Selects the spans on the line of `span`: its neighbours in the text's order that share its height. */
function selectLine(layer, span) {
  const spans = textSpans(layer);
  const at = spans.indexOf(span);
  if (at < 0) return;
  const y = (() => {
    const r = span.getBoundingClientRect();
    return (r.top + r.bottom) / 2;
  })();
  let first = at;
  let last = at;
  while (first > 0 && onLine(spans[first - 1].getBoundingClientRect(), y)) first -= 1;
  while (last < spans.length - 1 && onLine(spans[last + 1].getBoundingClientRect(), y)) last += 1;
  const end = endOf(spans[last]);
  document.getSelection().setBaseAndExtent(spans[first], 0, end.node, end.offset);
}

/** Whether `target` is the text of a page's text layer, not the paper between it. */
export function isOnText(target) {
  const layer = target.closest?.('.textLayer');
  const span = layer && target.closest('span');
  return !!span && layer.contains(span) && !span.classList.contains('markedContent');
}

function onPress(e) {
  if (e.button !== 0) return;
  const layer = e.target.closest?.('.textLayer');
  if (!layer) return;
  if (isOnText(e.target)) {
    // The browser would take the whole layer for one paragraph; the line is
    // selected once the press has been let go, which would otherwise clear it.
    if (e.detail === 3) e.preventDefault();
    return;
  }
  // The paper between the text: the press is the selection's anchor, not the browser's guess.
  e.preventDefault();
  if (e.detail > 1) return;
  const anchor = caretBetween(layer, e.clientX, e.clientY);
  if (!anchor) return;
  document.getSelection().collapse(anchor.node, anchor.offset);
  drag = { layer, anchor };
}

function onMove(e) {
  if (!drag) return;
  if ((e.buttons & 1) === 0) {
    drag = null;
    return;
  }
  const focus = caretAt(drag.layer, e.clientX, e.clientY);
  if (!focus) return;
  const { anchor } = drag;
  document.getSelection().setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
}

function onClick(e) {
  if (e.detail !== 3) return;
  const layer = e.target.closest?.('.textLayer');
  const span = layer && e.target.closest('span');
  if (!span || !layer.contains(span) || span.classList.contains('markedContent')) return;
  selectLine(layer, span.closest('.textLayer > span, .markedContent > span') ?? span);
}

/** The listeners of text selection, attached once. */
export function bindTextSelection() {
  pageHost.addEventListener('mousedown', onPress);
  pageHost.addEventListener('click', onClick);
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', () => {
    drag = null;
  });
  window.addEventListener('blur', () => {
    drag = null;
  });
}
