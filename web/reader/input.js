// Input: keys, clicks, the wheel, the pointer near the top edge, window
// resizes, file drops and the tool-bar buttons, each turned into one of the
// reader's operations. `bindInput` lists every listener in one place.

import {
  $, bookmarkPanel, dropMask, fileInput, jumpBox, jumpInput, outlinePanel, stage, topbar,
} from './dom.js';

const findInput = $('findInput');
import { IN_HOST, host } from './host.js';
import {
  bindOutline, openJumpBox, submitJump, toggleBookmark, toggleBookmarkPanel, toggleOutlinePanel,
} from './navigation.js';
import { isMenuOpen, toggleMenu } from './bar-menu.js';
import { closeHighlightPanel, editHighlightAt, toggleHighlightPanel } from './highlights.js';
import { toggleKeysHelp } from './keys-help.js';
import { toggleOverview } from './overview.js';
import { toggleProperties } from './properties.js';
import { printBook } from './printing.js';
import {
  onOpenFileChanged, onOpenFileDeleted, openChosenFile, openFile, openPath,
  pickAndOpen, reportLaunchRefusals,
} from './opening.js';
import {
  applyPartZoomView, clearPartZoom, clickOnPage, pageClickYFraction, pageClickZone, togglePartZoom,
} from './part-zoom.js';
import { closeFind, findAgain, isFindOpen, openFind } from './find.js';
import { goBack, goForward, jumpTo } from './history.js';
import { onPlainWheel, readOn } from './reading-flow.js';
import * as state from './state.js';
import { endedDrag, notePress } from './text-layer.js';
import { isOnText } from './text-select.js';
import { cycleTone } from './tones.js';
import { toggleTurnStyle, turnPage } from './turning.js';
import { showToast } from './ui.js';
import {
  cycleRotation, fitWidth, logicalXFraction, logicalY, refit, setZoom, stepZoom, toggleDirection, toggleFullscreen,
  toggleSpread,
} from './view-modes.js';

const RESIZE_SETTLE_MS = 200;
const BAR_SHOW_BELOW_PX = 56;
const BAR_HIDE_BEYOND_PX = 90;
// How soon after a press the next one makes a double click, until the host
// says what the desktop has set: GTK's default, by which the web view counts
// the clicks of the events it hands the page.
const DOUBLE_CLICK_MS = 400;
const DOUBLE_CLICK_MAX_MS = 3000;
// The second press of a double click reaches the page a little after the toolkit took it.
const DOUBLE_CLICK_SLACK_MS = 60;

let resizeTimer = null;
let dragDepth = 0;
// A part zoom asked for by a click on the page's text, held back until no second click came.
let heldZoom = null;
let lastPressAt = 0;
let doubleClickMs = DOUBLE_CLICK_MS;

const isLetter = (letter) => (e) => !e.ctrlKey && !e.altKey && e.key.toLowerCase() === letter;
const isCtrl = (key) => (e) => e.ctrlKey && e.key.toLowerCase() === key;
const isCtrlOneOf = (...keys) => (e) => e.ctrlKey && keys.includes(e.key);

// Shortcuts taken whether or not a document is open; each operation has its
// own guard. Tested in order, the first match decides.
const SHORTCUTS = [
  { matches: isCtrl('o'), run: () => pickAndOpen() },
  { matches: isCtrl('g'), run: () => openJumpBox() },
  { matches: isCtrl('0'), run: () => setZoom(1) },
  // "+" is "=" on most keyboards, so both zoom in; the keypad's keys give "+" and "-".
  { matches: isCtrlOneOf('=', '+'), run: () => stepZoom(1) },
  { matches: isCtrlOneOf('-', '_'), run: () => stepZoom(-1) },
  { matches: isCtrl('f'), run: () => openFind() },
  { matches: isCtrl('p'), run: () => printBook() },
  { matches: (e) => e.key === 'F3', run: (e) => findAgain(e.shiftKey) },
  { matches: (e) => e.altKey && e.key === 'ArrowLeft', run: () => goBack() },
  { matches: (e) => e.altKey && e.key === 'ArrowRight', run: () => goForward() },
  { matches: (e) => e.key === 'F11', run: () => toggleFullscreen() },
  { matches: isLetter('r'), run: () => cycleRotation() },
  { matches: isLetter('b'), run: () => toggleBookmark() },
  { matches: isLetter('d'), run: () => toggleSpread() },
  { matches: isLetter('t'), run: () => toggleDirection() },
  { matches: isLetter('u'), run: () => togglePartZoom('top') },
  { matches: isLetter('m'), run: () => togglePartZoom('middle') },
  { matches: isLetter('l'), run: () => togglePartZoom('bottom') },
  { matches: isLetter('n'), run: () => cycleTone() },
  { matches: isLetter('i'), run: () => toggleProperties() },
  { matches: isLetter('w'), run: () => fitWidth() },
  { matches: isLetter('g'), run: () => toggleOverview() },
  { matches: isLetter('h'), run: () => toggleHighlightPanel() },
  { matches: (e) => e.key === '?' && !e.ctrlKey && !e.altKey, run: () => toggleKeysHelp() },
];

// Reading keys, by key value, whatever the modifiers; only with a document open.
// The left and right arrows turn towards their side (a book read from right to
// left goes on to the left); the others read on through a page larger than the
// stage a screenful at a time and turn at its edge.
const READING_KEYS = {
  ArrowRight: () => turnPage(state.turnTowards(1)),
  ArrowLeft: () => turnPage(state.turnTowards(-1)),
  ArrowDown: () => readOn(1),
  PageDown: () => readOn(1),
  ' ': (e) => readOn(e.shiftKey ? -1 : 1),
  ArrowUp: () => readOn(-1),
  PageUp: () => readOn(-1),
  Home: () => jumpTo(1),
  End: () => jumpTo(state.pdfDoc.numPages),
};

function onKeyDown(e) {
  if (e.target === jumpInput) {
    onJumpInputKey(e);
    return;
  }
  // The search box handles its own keys; what is typed there is text.
  if (e.target === findInput) return;
  const shortcut = SHORTCUTS.find((s) => s.matches(e));
  if (shortcut) {
    e.preventDefault();
    shortcut.run(e);
    return;
  }
  if (!state.pdfDoc) return;
  if (e.key === 'Escape') {
    onEscape();
    return;
  }
  // The space bar presses a focused button (a search switch, a panel row) rather than read on.
  if (e.key === ' ' && e.target.closest?.('button')) return;
  const action = READING_KEYS[e.key];
  if (action) {
    e.preventDefault();
    action(e);
  }
}

/** Keys in the go-to-page input keep their ordinary effect; only Enter and Escape act. */
function onJumpInputKey(e) {
  if (e.key === 'Escape') jumpBox.classList.add('closed');
  else if (e.key === 'Enter') submitJump();
}

function onEscape() {
  if (state.partZoom !== null) {
    clearPartZoom(true);
    return;
  }
  outlinePanel.classList.add('closed');
  bookmarkPanel.classList.add('closed');
  closeHighlightPanel();
  jumpBox.classList.add('closed');
  if (isFindOpen()) closeFind();
}

function onStageClick(e) {
  if (!state.pdfDoc) return;
  // A drag across the text selects it; it is not a click on the page.
  if (endedDrag(e)) return;
  // A click on a highlight brings up its bar, and neither zooms nor turns.
  if (editHighlightAt(e)) return;
  // In the plain view the page itself is for part zoom; only clicks beside it turn.
  if (state.rotation === 0 && !state.spreadActive() && clickOnPage(e)) {
    const zone = state.partZoom ?? pageClickZone(pageClickYFraction(e));
    if (isOnText(e.target)) zoomUnlessDoubled(zone);
    else togglePartZoom(zone);
    return;
  }
  const x = logicalXFraction(e);
  if (x < 1 / 3) turnPage(state.turnTowards(-1));
  else if (x > 2 / 3) turnPage(state.turnTowards(1));
}

/**
 * A click on the text may be the first of a double click, which selects a
 * word (a third press, the line): the part zoom waits until a second press
 * could no longer come, and goes when one does, or when the view changes.
 */
function zoomUnlessDoubled(zone) {
  cancelHeldZoom();
  const { viewRequest, viewEpoch } = state;
  const wait = Math.max(0, lastPressAt + doubleClickMs + DOUBLE_CLICK_SLACK_MS - performance.now());
  heldZoom = setTimeout(() => {
    heldZoom = null;
    if (state.viewRequest === viewRequest && state.viewEpoch === viewEpoch) togglePartZoom(zone);
  }, wait);
}

function cancelHeldZoom() {
  clearTimeout(heldZoom);
  heldZoom = null;
}

function onStagePress(e) {
  if (e.button !== 0) return;
  if (e.detail > 1) {
    cancelHeldZoom();
  } else {
    lastPressAt = performance.now();
    learnDoubleClickTime();
  }
  notePress(e);
}

/**
 * Asks the host for the desktop's double-click time, which a reader may have
 * set longer: at the start, and again at each press, as the setting may change.
 */
function learnDoubleClickTime() {
  host.doubleClickTime().then((ms) => {
    if (Number.isFinite(ms) && ms > 0) doubleClickMs = Math.min(ms, DOUBLE_CLICK_MAX_MS);
  }, () => {});
}

/** The mouse's back and forward buttons step through the jumps, as Alt+Left and Alt+Right. */
function onMouseUp(e) {
  if (e.button === 3) goBack();
  else if (e.button === 4) goForward();
  else return;
  e.preventDefault();
}

function onWheel(e) {
  if (!state.pdfDoc) return;
  if (!e.ctrlKey) {
    // Over a panel or a box the wheel scrolls it.
    if (stage.contains(e.target)) onPlainWheel(e);
    return;
  }
  e.preventDefault();
  stepZoom(e.deltaY < 0 ? 1 : -1);
}


/** The zoom button's menu: the two fits and the steps of Ctrl+= and Ctrl+−. */
function onZoomButton() {
  const fitPage = !state.fitWidth && Math.abs(state.userZoom - 1) < 1e-9;
  toggleMenu($('btnZoomReset'), [
    { label: '适合页面', hint: 'Ctrl+0', checked: fitPage, run: () => setZoom(1) },
    { label: '适合宽度', hint: 'W', checked: state.fitWidth, run: () => fitWidth() },
    { label: '放大', hint: 'Ctrl+=', run: () => stepZoom(1) },
    { label: '缩小', hint: 'Ctrl+−', run: () => stepZoom(-1) },
  ]);
}

function onMouseMove(e) {
  if (!state.pdfDoc) return;
  const ly = logicalY(e);
  if (ly < BAR_SHOW_BELOW_PX) {
    topbar.classList.add('show');
  } else if (ly > BAR_HIDE_BEYOND_PX && document.activeElement !== jumpInput && jumpBox.classList.contains('closed')
    && document.activeElement !== findInput && !isMenuOpen()) {
    topbar.classList.remove('show');
  }
}

function onResize() {
  if (!state.pdfDoc) return;
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(refitAfterResize, RESIZE_SETTLE_MS);
}

/** Refits the view to the new window; a part zoom stays on its zone, fitted anew. */
async function refitAfterResize() {
  const zone = state.partZoom;
  const shown = await refit();
  if (zone && shown) {
    state.setPartZoom(zone);
    state.setPartZoomBaseCanvas(null);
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

/** Every input listener of the page, attached once and never removed. */
export function bindInput() {
  document.addEventListener('keydown', onKeyDown);
  stage.addEventListener('mousedown', onStagePress);
  learnDoubleClickTime();
  stage.addEventListener('click', onStageClick);
  document.addEventListener('mouseup', onMouseUp);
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

  $('btnTone').addEventListener('click', () => cycleTone());
  $('btnTurnStyle').addEventListener('click', toggleTurnStyle);
  $('btnSpread').addEventListener('click', () => toggleSpread());
  $('btnDirection').addEventListener('click', () => toggleDirection());
  $('btnRotate').addEventListener('click', cycleRotation);
  $('btnZoomReset').addEventListener('click', onZoomButton);

  $('btnPrint').addEventListener('click', () => printBook());
  $('btnOpen').addEventListener('click', () => pickAndOpen());
  $('btnStartOpen').addEventListener('click', () => pickAndOpen());
  fileInput.addEventListener('change', openChosenFile);
  host.listen('launch-refused', (e) => reportLaunchRefusals(e.payload));
  host.listen('file-changed', onOpenFileChanged);
  host.listen('file-deleted', onOpenFileDeleted);

  $('btnBookmarks').addEventListener('click', toggleBookmarkPanel);
  $('btnBookmarkClose').addEventListener('click', () => bookmarkPanel.classList.add('closed'));
  $('btnOutline').addEventListener('click', toggleOutlinePanel);
  bindOutline();
  $('btnOutlineClose').addEventListener('click', () => outlinePanel.classList.add('closed'));
  $('btnJump').addEventListener('click', openJumpBox);
}
