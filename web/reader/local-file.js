// Local files reach PDF.js through the host's file URLs in the byte ranges it
// asks for, not whole: a big book's first page needs only its cross-reference
// data and that page's objects, and reading every byte first costs seconds.

import { PDFDataRangeTransport } from '../vendor/pdfjs/pdf.min.mjs';
import { byteText, hasPdfHeader } from './pdf-check.js';

// The first answer brings this much: a small book arrives whole in it, a big
// one's header and first objects come with it.
export const FIRST_CHUNK_BYTES = 1024 * 1024;
// Where a big file's trailer is looked for first: its end, with room for junk
// appended after it. PDF.js searches backwards from the end for it too, and
// through ranges that costs it a fresh search from the end for every 64 KiB
// missing, so a trailer further in is found here, in big steps, instead.
export const TAIL_BYTES = 1024 * 1024;
const TRAILER = 'startxref';
// From a trailer to its end-of-file mark: an offset and a line or two.
const TRAILER_END_BYTES = 1024;
// What PDF.js may read before the document is parsed: the cross-reference
// data and the catalogue, a few megabytes in the biggest books. It asks for
// more only to rebuild a broken cross-reference from every byte of the file,
// minutes of work and gigabytes on a big file of junk; that file is refused.
export const PARSE_READ_LIMIT = 32 * 1024 * 1024;

/** A local file that cannot be a PDF; the opening reports it as a broken file. */
export class NotAPdfError extends Error {
  name = 'NotAPdfError';
}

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
    this.readLimit = PARSE_READ_LIMIT;
  }

  /** The document is parsed: from now on its pages may read any part of the file. */
  parsed() {
    this.readLimit = Infinity;
  }

  requestDataRange(begin, end) {
    if (this.aborted) return;
    this.readLimit -= end - begin;
    if (this.readLimit < 0) {
      this.aborted = true;
      this.onError(new NotAPdfError(`parsing asked for more than ${PARSE_READ_LIMIT} bytes: a broken cross-reference rebuilt from the whole file`));
      return;
    }
    readRange(this.url, begin, end)
      .then((bytes) => {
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
  // A file without a header is refused from its first bytes, unsearched.
  const end = hasPdfHeader(bytes) ? await pdfEnd(url, size) : size;
  // A small PDF with junk after it came whole in the first answer; PDF.js,
  // handed more first bytes than the length it is told, waits for ever.
  if (end <= bytes.byteLength) return { size, data: bytes.subarray(0, end) };
  return { size, data: new LocalRangeTransport(url, end, bytes) };
}

/** Bytes `begin` to `end` of the file behind `url`. */
async function readRange(url, begin, end) {
  const res = await fetch(url, { headers: rangeHeader(begin, end) });
  if (res.status !== 206) throw new Error(`reading bytes ${begin}-${end - 1} failed with status ${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

/**
 * Where the PDF in the file ends for PDF.js: the file's end when its last
 * trailer is near it; else just after the last trailer, which the host seeks
 * (reading 200 MB here would take seconds), so that what follows it (junk,
 * zeros) is never read. A file with no trailer at all is no PDF this reader
 * can open in good time.
 */
async function pdfEnd(url, size) {
  const tail = byteText(await readRange(url, Math.max(0, size - TAIL_BYTES), size));
  if (tail.includes(TRAILER)) return size;
  const res = await fetch(`${url}?trailer`);
  if (!res.ok) throw new Error(`seeking the trailer of ${url} failed with status ${res.status}`);
  const { at } = await res.json();
  if (!Number.isSafeInteger(at) || at < 0 || at >= size) throw new NotAPdfError('no trailer anywhere in the file');
  // Past the offset that follows, and the end-of-file mark after that.
  const after = byteText(await readRange(url, at, Math.min(size, at + TRAILER_END_BYTES)));
  const eof = after.indexOf('%%EOF');
  return Math.min(size, at + (eof >= 0 ? eof + 5 : TRAILER_END_BYTES));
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
