// Reading on through a page larger than the stage: the screenful keys and
// the plain wheel scroll it and turn only at its edge; at fit, where nothing
// scrolls, they turn at once. A turn opens the next page at its top and a
// page turned back to at its foot (turning.js places it).

import { stage } from './dom.js';
import { turnPage } from './turning.js';

// Kept in view across a screenful, so that the eye finds its line again.
const LINE_OVERLAP_PX = 48;
// Wheel travel within one gesture that turns a page: about one notch.
const WHEEL_TURN_PX = 40;
// Quiet that ends a wheel gesture. A free-spinning wheel or a touch pad's
// flick sends events more often than this, so each turns one page.
const WHEEL_SETTLE_MS = 150;
// A line and a page of wheel travel, for wheels that count in those.
const WHEEL_LINE_PX = 40;

let gesture = null;

/** How far the stage can still scroll forwards (dir 1) or back (dir −1), in CSS pixels. */
export function roomToScroll(dir) {
  if (dir > 0) return stage.scrollHeight - stage.clientHeight - stage.scrollTop;
  return stage.scrollTop;
}

const canScroll = (dir) => roomToScroll(dir) >= 1;

/**
 * Space, PageDown and ↓ (dir 1), their counterparts (dir −1): a screenful
 * less a line's overlap while the page goes on that way, else a turn.
 */
export function readOn(dir) {
  if (!canScroll(dir)) {
    turnPage(dir);
    return;
  }
  const step = Math.max(stage.clientHeight / 2, stage.clientHeight - LINE_OVERLAP_PX);
  stage.scrollTop += dir * Math.min(step, roomToScroll(dir));
}

/** A wheel event's vertical travel in CSS pixels, whatever unit the wheel counts in. */
function wheelPixels(e) {
  if (e.deltaMode === WheelEvent.DOM_DELTA_LINE) return e.deltaY * WHEEL_LINE_PX;
  if (e.deltaMode === WheelEvent.DOM_DELTA_PAGE) return e.deltaY * stage.clientHeight;
  return e.deltaY;
}

/**
 * The wheel without Ctrl, with a document open. While the page goes on in
 * the wheel's direction the stage scrolls it as usual; at its edge (and at
 * fit, where it has no room at all) one gesture turns one page. A gesture
 * that scrolled up to the edge does not turn as well: the wheel must come
 * to rest and be turned again.
 */
export function onPlainWheel(e) {
  const dy = wheelPixels(e);
  // Sideways travel is the stage's own: it scrolls a page wider than the stage.
  if (dy === 0 || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
  const dir = Math.sign(dy);
  // Timed by the events' own stamps, not by when they are handled: on a busy
  // machine the handling of one burst may spread over much longer.
  if (!gesture || gesture.dir !== dir || e.timeStamp - gesture.last >= WHEEL_SETTLE_MS) {
    gesture = { dir, travel: 0, spent: false, last: e.timeStamp };
  }
  gesture.last = e.timeStamp;
  if (canScroll(dir)) {
    gesture.spent = true;
    return;
  }
  e.preventDefault();
  if (gesture.spent) return;
  gesture.travel += Math.abs(dy);
  if (gesture.travel >= WHEEL_TURN_PX) {
    gesture.spent = true;
    turnPage(dir);
  }
}
