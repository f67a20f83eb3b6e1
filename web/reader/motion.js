// Calm motion: the reader's own switch for animation, kept in the settings as
// `motion`: "calm" turns animation off; "full", anything else or nothing
// leaves it on. The desktop's reduced-motion wish is honoured by the style
// sheet alone; this switch adds the class that does the same on request.

import { settings, store } from './store.js';

/** Whether the reader asked for no animation (the desktop's wish aside). */
export const motionOff = () => settings().motion === 'calm';

/** Whether anything will move: neither the desktop nor the reader asked for stillness. */
export const motionReduced = () => motionOff() || window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

export function applyMotionClass() {
  document.documentElement.classList.toggle('calm', motionOff());
}

/** Turns animation off or back on, and keeps the choice. */
export function toggleMotion() {
  settings().motion = motionOff() ? 'full' : 'calm';
  store.save();
  applyMotionClass();
}
