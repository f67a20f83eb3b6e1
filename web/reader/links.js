// The links of a page, as areas laid over it: a link inside the document goes
// to its page, an http(s) or mailto link opens in the desktop's handler (the
// browser, the mail program), and anything else is ignored. Areas are found
// with PDF.js's `getAnnotations`; PDF.js's annotation layer is not used, as
// the reader shows no forms or other annotations, only follows links.

import { host } from './host.js';
import * as state from './state.js';

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

/** The 1-based page a destination (a name or an explicit array) leads to, or null. */
export async function destinationPage(doc, dest) {
  try {
    const explicit = typeof dest === 'string' ? await doc.getDestination(dest) : dest;
    if (!Array.isArray(explicit) || explicit[0] == null) return null;
    // As in the outline: a bare page number instead of a page reference leads nowhere.
    return (await doc.getPageIndex(explicit[0])) + 1;
  } catch {
    return null;
  }
}

/**
 * The address an external link may open: http, https or mailto, written
 * without control characters or spaces; null for anything else.
 */
export function externalAddress(url) {
  if (typeof url !== 'string' || /[\u0000-\u0020\u007f]/.test(url)) return null;
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (!EXTERNAL_SCHEMES.has(parsed.protocol)) return null;
  if (parsed.protocol !== 'mailto:' && !parsed.hostname) return null;
  return url;
}

/** What one link annotation does: {page} inside the document, {url} outside it, or null. */
async function linkTarget(doc, annotation) {
  if (annotation.dest != null) {
    const page = await destinationPage(doc, annotation.dest);
    return page ? { page } : null;
  }
  const url = externalAddress(annotation.url);
  return url ? { url } : null;
}

/** Opens an outside address in the desktop's handler; a refusal is only logged. */
export async function openExternal(url) {
  try {
    await host.openUri(url);
  } catch (err) {
    console.error('opening a link failed', err);
  }
}

function linkArea(viewport, annotation, target, onInternalLink) {
  const [r1, r2, r3, r4] = annotation.rect;
  const [x1, y1] = viewport.convertToViewportPoint(r1, r2);
  const [x2, y2] = viewport.convertToViewportPoint(r3, r4);
  const area = document.createElement('a');
  area.className = 'link-area';
  Object.assign(area.style, {
    left: `${Math.min(x1, x2)}px`,
    top: `${Math.min(y1, y2)}px`,
    width: `${Math.abs(x2 - x1)}px`,
    height: `${Math.abs(y2 - y1)}px`,
  });
  if (target.url) area.title = target.url;
  // Never an href: the web view must not navigate, whatever the link says.
  area.addEventListener('click', (e) => {
    // A link wins over the stage's part-zoom and turning clicks.
    e.preventDefault();
    e.stopPropagation();
    if (target.page) onInternalLink(target.page);
    else openExternal(target.url);
  });
  return area;
}

/** Adds an area for every link of `page` that leads somewhere to `overlay`. */
export async function addLinkAreas(overlay, page, viewport, onInternalLink) {
  const doc = state.pdfDoc;
  const annotations = await page.getAnnotations({ intent: 'display' });
  const links = annotations.filter((a) => a.subtype === 'Link' && Array.isArray(a.rect));
  const targets = await Promise.all(links.map((a) => linkTarget(doc, a)));
  links.forEach((annotation, i) => {
    if (targets[i]) overlay.append(linkArea(viewport, annotation, targets[i], onInternalLink));
  });
}
