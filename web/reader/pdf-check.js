// Cheap looks at a file's bytes before PDF.js gets it. PDF.js repairs what it can of a
// broken file by searching and rebuilding from every byte, which on a big file of junk
// takes minutes and gigabytes: what no reader could open is refused here at once.

// Where a PDF's header may stand: its first kilobyte, as Acrobat and PDFium (Chrome's
// reader) also require; PDF.js looks no further for it either.
const HEADER_WINDOW = 1024;

const latin1 = new TextDecoder('latin1');

/** The bytes as text, one character per byte, so that positions in it are byte positions. */
export const byteText = (bytes) => latin1.decode(bytes);

/** True when `head`, the start of a file, carries a PDF header. */
export function hasPdfHeader(head) {
  return byteText(head.subarray(0, HEADER_WINDOW)).includes('%PDF');
}
