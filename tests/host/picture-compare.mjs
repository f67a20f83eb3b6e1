// Comparing two grey pictures of the same size, as Float64Arrays of w x h grey levels, rows top
// to bottom: the host's native first view against the page's own, in a test and in benches.

/** The normalised cross-correlation of two grey pictures of one size (1: the same up to brightness and contrast). */
export function ncc(a, b) {
  const n = a.length;
  let ma = 0;
  let mb = 0;
  for (let i = 0; i < n; i++) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < n; i++) {
    const x = a[i] - ma;
    const y = b[i] - mb;
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa === 0 || bb === 0 ? (aa === bb ? 1 : 0) : ab / Math.sqrt(aa * bb);
}

/** `grey` (w x h) blurred by a 3 x 3 box, edges clamped. */
export function blur(grey, w, h) {
  const out = new Float64Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let sum = 0;
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          const yy = Math.min(h - 1, Math.max(0, y + dy));
          const xx = Math.min(w - 1, Math.max(0, x + dx));
          sum += grey[yy * w + xx];
        }
      }
      out[y * w + x] = sum / 9;
    }
  }
  return out;
}

/** `grey` moved by (dx, dy) pixels, edges clamped. */
export function shift(grey, w, h, dx, dy) {
  const out = new Float64Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      out[y * w + x] = grey[Math.min(h - 1, Math.max(0, y - dy)) * w + Math.min(w - 1, Math.max(0, x - dx))];
    }
  }
  return out;
}

// A grey shot here is { data, w, h } with one byte a pixel (helpers.mjs's grayPixels).
const PAPER = 250;

/** The paper's box in a grey shot: the white run across the middle row, then down its margin. */
export function paperBox({ data, w, h }) {
  const run = (get, n) => {
    let first = -1;
    let last = -1;
    for (let i = 0; i < n; i++) {
      if (get(i) >= PAPER) {
        if (first < 0) first = i;
        last = i;
      }
    }
    return first < 0 || last - first < 200 ? null : [first, last];
  };
  const across = run((x) => data[(h >> 1) * w + x], w);
  if (!across) return null;
  const column = across[0] + 3;
  const down = run((y) => data[y * w + column], h);
  return down && { x: across[0], y: down[0], w: across[1] - across[0] + 1, h: down[1] - down[0] + 1 };
}

/** The part `box` of a grey shot, as grey levels. */
export const crop = ({ data, w }, box) => {
  const out = new Float64Array(box.w * box.h);
  for (let y = 0; y < box.h; y++) {
    for (let x = 0; x < box.w; x++) out[y * box.w + x] = data[(box.y + y) * w + box.x + x];
  }
  return out;
};
