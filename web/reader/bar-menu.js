// The top bar's drop-down menus: the zoom button's choices, and "更多", which
// holds whichever bar buttons a narrow window has no room for. Any button in
// the bar's right group may go there; the primary button never does. One menu
// shows at a time; Escape, a click elsewhere or a choice closes it.

import { $, topbar } from './dom.js';

const menu = $('barMenu');
const moreButton = $('btnMore');
const barButtons = $('topbarButtons');
// Room the left group keeps: the program's name and a little of the title.
const TITLE_MIN_PX = 72;

let anchor = null;

export const isMenuOpen = () => anchor !== null;

/**
 * Opens the menu under `button` with `items`: { label, hint, checked,
 * disabled, run }; opening it again from the same button closes it.
 */
export function toggleMenu(button, items) {
  if (anchor === button) {
    closeMenu();
    return;
  }
  const rows = items.map((item) => {
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'bar-menu-item';
    row.setAttribute('role', item.checked === undefined ? 'menuitem' : 'menuitemradio');
    if (item.checked !== undefined) row.setAttribute('aria-checked', String(item.checked));
    row.disabled = !!item.disabled;
    if (item.title) row.title = item.title;
    const label = document.createElement('span');
    label.textContent = item.label;
    row.append(label);
    if (item.hint) {
      const hint = document.createElement('span');
      hint.className = 'bar-menu-hint';
      hint.textContent = item.hint;
      row.append(hint);
    }
    row.addEventListener('click', () => {
      closeMenu({ refocus: false });
      item.run();
    });
    return row;
  });
  menu.replaceChildren(...rows);
  if (anchor) anchor.setAttribute('aria-expanded', 'false');
  anchor = button;
  button.setAttribute('aria-expanded', 'true');
  // Under the button, its right edge on the button's; in the bar's own
  // (possibly turned) frame, where the bar is the buttons' offset parent.
  const right = topbar.clientWidth - (button.offsetLeft + button.offsetWidth);
  menu.style.right = `${Math.max(8, right)}px`;
  menu.classList.remove('closed');
  topbar.classList.add('show');
  rows.find((r) => !r.disabled)?.focus();
}

export function closeMenu({ refocus = true } = {}) {
  if (!anchor) return;
  const was = anchor;
  anchor = null;
  was.setAttribute('aria-expanded', 'false');
  menu.classList.add('closed');
  menu.replaceChildren();
  if (refocus && !was.hidden) was.focus();
}

// The menu's keys are its own: the reader's shortcuts rest while it is open.
function onMenuKey(e) {
  e.stopPropagation();
  const rows = [...menu.querySelectorAll('.bar-menu-item:not(:disabled)')];
  const at = rows.indexOf(document.activeElement);
  if (e.key === 'Escape') {
    e.preventDefault();
    closeMenu();
  } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const step = e.key === 'ArrowDown' ? 1 : -1;
    rows[(at + step + rows.length) % rows.length]?.focus();
  } else if (e.key === 'Home' || e.key === 'End') {
    e.preventDefault();
    rows[e.key === 'Home' ? 0 : rows.length - 1]?.focus();
  } else if (e.key === 'Tab') {
    closeMenu({ refocus: false });
  }
}

function onPointerDown(e) {
  if (anchor && !menu.contains(e.target) && !anchor.contains(e.target)) closeMenu({ refocus: false });
}

// ---- The bar in a narrow window ----

/**
 * The bar buttons that may give up their place to the "更多" menu, the first to
 * go first: the seldom-used commands (marked `data-seldom`), then the rest in
 * the bar's order.
 */
const yielding = () => {
  const buttons = [...barButtons.children].filter((b) => b.classList.contains('bar-btn')
    && b !== moreButton && !b.classList.contains('primary'));
  return [...buttons.filter((b) => 'seldom' in b.dataset), ...buttons.filter((b) => !('seldom' in b.dataset))];
};

function barFits() {
  const left = $('appName').offsetWidth + TITLE_MIN_PX;
  const style = getComputedStyle(topbar);
  const free = topbar.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return left + barButtons.offsetWidth <= free;
}

/**
 * Puts every bar button back, then hands the first ones, in the bar's order,
 * to the "更多" menu until the bar fits its width.
 */
export function fitTopBar() {
  const buttons = yielding();
  for (const b of buttons) b.classList.remove('overflowed');
  moreButton.hidden = true;
  if (barFits()) return;
  moreButton.hidden = false;
  for (const b of buttons) {
    b.classList.add('overflowed');
    if (barFits()) break;
  }
}

function toggleMoreMenu() {
  const hidden = yielding().filter((b) => b.classList.contains('overflowed'));
  toggleMenu(moreButton, hidden.map((b) => ({
    label: b.textContent, title: b.title, disabled: b.disabled, run: () => b.click(),
  })));
}

export function bindBarMenus() {
  menu.addEventListener('keydown', onMenuKey);
  document.addEventListener('pointerdown', onPointerDown, true);
  moreButton.addEventListener('click', toggleMoreMenu);
  // The bar's own width: the window's, or its height when the interface is turned. Its
  // first report, before the first frame is painted, fits the bar at start-up.
  new ResizeObserver(fitTopBar).observe(topbar);
  // A label that changes (the zoom, the tone) may change what fits.
  new MutationObserver(fitTopBar).observe(barButtons, { childList: true, subtree: true, characterData: true });
  document.fonts?.ready.then(fitTopBar);
}
