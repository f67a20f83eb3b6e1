// The first view the host draws natively before the page is live: the host computes where
// the page will put its page (host/src/lib/first_view.cpp) from one table of cases, and this
// checks the page itself against the same table, so the two rules cannot drift apart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { PdfWriter } from '../fixtures/pdf-writer.mjs';
import { ROOT, inReader, readerSession } from './helpers.mjs';

const CASES = JSON.parse(fs.readFileSync(path.join(ROOT, 'host/tests/first_view_cases.json'), 'utf8'));
const NAME = 'case.pdf';

const { withReader } = readerSession();

/** A PDF of `pages` empty pages of `box` points. */
function pdfOf(box, pages) {
  const pdf = new PdfWriter();
  const catalog = pdf.reserve();
  const tree = pdf.reserve();
  const kids = [];
  for (let i = 0; i < pages; i++) {
    kids.push(pdf.add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${box[0]} ${box[1]}] >>`));
  }
  pdf.set(tree, `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${pages} >>`);
  pdf.set(catalog, `<< /Type /Catalog /Pages ${tree} 0 R >>`);
  return pdf.toBuffer(catalog);
}

describe("the first view the host draws matches the page's own", () => {
  for (const c of CASES.filter((c) => c.view)) {
    test(c.name, async () => {
      const bytes = pdfOf(c.box, c.pages);
      const [width, height, scale] = c.frame;
      const data = {
        migrated: true,
        progress: { [`${NAME}|${bytes.length}`]: { page: c.page, zoom: c.zoom } },
        settings: { spread: c.spread },
      };
      await withReader({
        viewport: { width, height },
        deviceScaleFactor: scale,
        storage: { 'ombrel:store': JSON.stringify(data) },
      }, async ({ page }) => {
        const shown = await inReader(page, async (reader, { b64, name }) => {
          const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
          if (!(await reader.opening.openData(bytes, name, bytes.byteLength))) return null;
          const canvas = reader.dom.pageHost.querySelector('.page-layer.base');
          const rect = canvas.getBoundingClientRect();
          return {
            page: reader.state.currentPage,
            pixels: [canvas.width, canvas.height],
            css: [parseInt(canvas.style.width, 10), parseInt(canvas.style.height, 10)],
            at: [rect.x, rect.y],
          };
        }, { b64: bytes.toString('base64'), name: NAME });
        assert.deepEqual(shown, c.view);
      });
    });
  }
});
