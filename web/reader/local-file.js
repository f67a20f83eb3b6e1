// Local files reach PDF.js through the host's file URLs in the byte ranges it
// asks for, not whole: a big book's first page needs only its cross-reference
// data and that page's objects, and reading every byte first costs seconds.

import { PDFDataRangeTransport } from '../vendor/pdfjs/pdf.min.mjs';

// The first answer brings this much: a small book arrives whole in it, a big
// one's header and first objects come with it.
export const FIRST_CHUNK_BYTES = 1024 * 1024;

const rangeHeader = (begin, end) => ({ Range: `bytes=${begin}-${end - 1}` });

/** The whole length from a partial answer's "bytes a-b/length", or NaN. */
function announcedLength(res) {
  const m = /\/(\d+)\s*$/.exec(res.headers.get('Content-Range') ?? '');
  return m ? Number(m[1]) : NaN;
}

/**
 * Serves PDF.js the ranges it asks for with ranged fetches of `url`. A range
 * that cannot be read is reported once to `onError`, which the opening sets:
 * PDF.js itself has no way to hear of it.
 */
class LocalRangeTransport extends PDFDataRangeTransport {
  constructor(url, length, head) {
    super(length, head);
    this.url = url;
    this.onError = (err) => console.error(err);
    this.aborted = false;
  }

  requestDataRange(begin, end) {
    fetch(this.url, { headers: rangeHeader(begin, end) })
      .then(async (res) => {
        if (res.status !== 206) throw new Error(`reading bytes ${begin}-${end - 1} failed with status ${res.status}`);
        const bytes = new Uint8Array(await res.arrayBuffer());
        if (!this.aborted) this.onDataRange(begin, bytes);
      })
      .catch((err) => {
        if (this.aborted) return;
        this.aborted = true;
        this.onError(err);
      });
  }

  abort() {
    this.aborted = true;
  }
}

/**
 * Reads the local file behind `url` for an opening: { size, data } where data
 * is the whole file as bytes (a small file, or a server that answers no
 * ranges) or a range transport for PDF.js; a file larger than `maxBytes` comes
 * back with its announced size and no data, unread.
 */
export async function readLocalFile(url, maxBytes) {
  const res = await fetch(url, { headers: rangeHeader(0, FIRST_CHUNK_BYTES) });
  // No byte of an empty file can be asked for; it is opened (and refused) as it is.
  if (res.status === 416) return { size: 0, data: new Uint8Array(0) };
  if (!res.ok) {
    const err = new Error(`reading ${url} failed with status ${res.status}`);
    err.status = res.status;
    // The host's text says why (it names the system's error); the opening tells the reader.
    err.detail = await res.text().catch(() => '');
    throw err;
  }
  const partial = res.status === 206;
  const size = partial ? announcedLength(res) : Number(res.headers.get('Content-Length'));
  if (size > maxBytes) {
    res.body?.cancel();
    return { size, data: null };
  }
  // Whatever the length said (or if it said nothing), reading stops past the limit.
  const bytes = await readUpTo(res, maxBytes);
  if (bytes === null) return { size: maxBytes + 1, data: null };
  if (!partial || !(size > bytes.byteLength)) return { size: bytes.byteLength, data: bytes };
  return { size, data: new LocalRangeTransport(url, size, bytes) };
}

/** The body of `res`, or null (and the rest left unread) once it runs past `maxBytes`. */
async function readUpTo(res, maxBytes) {
  const chunks = [];
  let size = 0;
  const reader = res.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      reader.cancel();
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return bytes;
}
