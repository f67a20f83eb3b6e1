// What assistive technology needs from the reader beyond the markup (which
// names the regions and makes the page indicator and the toast live regions,
// so that a page change is announced as "3 / 10"): the top bar shown while the
// keyboard is in it, and the focus brought back to the stage whenever a panel,
// box or dialog that held it closes. (Closed panels leave the focus order and
// the accessibility tree through the style sheet.)

import { $, bookmarkPanel, jumpBox, outlinePanel, stage, topbar } from './dom.js';

/** Gives the keyboard focus back to the reading stage, where the reading keys work. */
export function focusStage() {
  stage.focus({ preventScroll: true });
}

/**
 * A modal dialog box in the reader's style, closed, holding only its title,
 * which names it. The caller adds the rest and puts the box in the page.
 */
export function makeDialog(id, titleId, titleText) {
  const box = document.createElement('div');
  box.id = id;
  box.className = 'comfort-box closed';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', titleId);
  const title = document.createElement('div');
  title.id = titleId;
  title.className = 'comfort-title';
  title.textContent = titleText;
  box.append(title);
  return box;
}

const focusWasIn = (el) => document.activeElement === document.body || document.activeElement === null || el.contains(document.activeElement);

/** Returns the focus to the stage when `el` closes while it, or nothing, held the focus. */
function watchClosing(el) {
  new MutationObserver(() => {
    if (el.classList.contains('closed') && focusWasIn(el)) focusStage();
  }).observe(el, { attributes: true, attributeFilter: ['class'] });
}

export function bindAccessibility() {
  for (const el of [outlinePanel, bookmarkPanel, $('highlightPanel'), jumpBox]) watchClosing(el);
  // A keyboard user tabbing into the slid-away top bar sees where the focus is.
  topbar.addEventListener('focusin', () => topbar.classList.add('show'));
  topbar.addEventListener('focusout', (e) => {
    if (!topbar.contains(e.relatedTarget) && !topbar.matches(':hover')) topbar.classList.remove('show');
  });
}
