// Page tones: the paper the reader reads on. "paper" is the page as the PDF
// draws it; "sepia" and "night" recolour text, line art and the page's own
// background towards the tone's ink and paper, while the pictures on the page
// keep their colours. The colours live in the style sheet (`--page-bg`,
// `--page-ink` under the root's tone class); this module reads them from
// there, so the page and the stage around it always agree.

import { settings } from './store.js';

export const TONES = ['paper', 'sepia', 'night'];
const TONE_CLASSES = TONES.map((t) => `tone-${t}`);

// How much of a colour's distance from grey survives the recolouring: enough
// for a red heading or a blue link to stay red or blue on the new paper.
const CHROMA_KEPT = 0.7;

/** The stored tone; anything unknown, or none, is paper. */
export function pageTone() {
  const t = settings().tone;
  return TONES.includes(t) ? t : 'paper';
}

/** Puts the stored tone on the root element, where the style sheet picks it up. */
export function applyToneClass() {
  const root = document.documentElement;
  root.classList.remove(...TONE_CLASSES);
  root.classList.add(`tone-${pageTone()}`);
}

function cssColor(name, fallback) {
  const raw = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  const m = /^#([0-9a-f]{6})$/i.exec(raw);
  if (!m) return fallback;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** The tone's paper and ink as [r, g, b]: white and black for plain paper. */
export function toneColors() {
  return {
    paper: cssColor('--page-bg', [255, 255, 255]),
    ink: cssColor('--page-ink', [0, 0, 0]),
  };
}

/** The fill behind a page in the current tone ("#fff" for plain paper), for composed canvases. */
export function pageFill() {
  const [r, g, b] = toneColors().paper;
  return `rgb(${r}, ${g}, ${b})`;
}

/** Whether pages are drawn as the PDF has them; only other tones need the pictures' places. */
export const isPlainPaper = () => pageTone() === 'paper';

/**
 * Recolours `pixels` (RGBA bytes) in place: white goes to the paper colour,
 * black to the ink, greys in between along that line, and coloured pixels
 * keep most of their colour around their new lightness.
 */
export function recolorPixels(pixels, paper, ink) {
  const [pr, pg, pb] = paper;
  const [ir, ig, ib] = ink;
  const dr = pr - ir;
  const dg = pg - ig;
  const db = pb - ib;
  for (let i = 0; i < pixels.length; i += 4) {
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const l = y / 255;
    pixels[i] = ir + dr * l + CHROMA_KEPT * (r - y);
    pixels[i + 1] = ig + dg * l + CHROMA_KEPT * (g - y);
    pixels[i + 2] = ib + db * l + CHROMA_KEPT * (b - y);
  }
}

/**
 * Recolours a freshly drawn page canvas for the current tone, leaving the
 * pictures alone. `images` are PDF.js's recorded picture places: for each
 * picture six numbers, three corners of a parallelogram (x0, y0, x1, y1,
 * x2, y2) as fractions of the canvas's width and height.
 */
export function tonePageCanvas(canvas, images) {
  if (isPlainPaper()) return;
  const { paper, ink } = toneColors();
  const ctx = canvas.getContext('2d');
  const { width: w, height: h } = canvas;
  let pictures = null;
  if (images && images.length >= 6) {
    pictures = document.createElement('canvas');
    pictures.width = w;
    pictures.height = h;
    pictures.getContext('2d').drawImage(canvas, 0, 0);
  }
  const data = ctx.getImageData(0, 0, w, h);
  recolorPixels(data.data, paper, ink);
  ctx.putImageData(data, 0, 0);
  if (!pictures) return;
  // Put the pictures back as they were drawn.
  ctx.save();
  ctx.beginPath();
  for (let i = 0; i + 5 < images.length; i += 6) {
    const [x0, y0, x1, y1, x2, y2] = [images[i] * w, images[i + 1] * h, images[i + 2] * w,
      images[i + 3] * h, images[i + 4] * w, images[i + 5] * h];
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.lineTo(x1 + x2 - x0, y1 + y2 - y0);
    ctx.lineTo(x2, y2);
    ctx.closePath();
  }
  ctx.clip();
  ctx.drawImage(pictures, 0, 0);
  ctx.restore();
  pictures.width = 0;
}
