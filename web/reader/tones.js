// Switching the page tone: paper → sepia → night → paper, from the N key or
// the top-bar button. The choice is kept in the settings as `tone`; the view
// is drawn again in the new tone.

import { $ } from './dom.js';
import { TONES, applyToneClass, pageTone } from './page-tone.js';
import { invalidateRenders, showPage } from './render.js';
import * as state from './state.js';
import { settings, store } from './store.js';
import { showToast } from './ui.js';

export const TONE_LABEL = { paper: '纸白', sepia: '米黄', night: '夜间' };

export function applyToneLabel() {
  $('btnTone').textContent = `色调 · ${TONE_LABEL[pageTone()]}`;
}

/** Puts the stored tone on the interface: the style sheet's colours and the button's label. */
export function applyTone() {
  applyToneClass();
  applyToneLabel();
}

export async function cycleTone() {
  const next = TONES[(TONES.indexOf(pageTone()) + 1) % TONES.length];
  settings().tone = next;
  store.save();
  applyTone();
  showToast(`已切换：${TONE_LABEL[next]}`);
  if (!state.pdfDoc) return;
  // Every cached page was drawn in the old tone.
  invalidateRenders();
  await showPage(state.currentPage);
}
