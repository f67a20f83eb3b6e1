#!/usr/bin/env node
// Serves the reader page over HTTP for an ordinary browser, the way the page
// tests see it: web/ at the root, PDF.js under vendor/pdfjs/ straight from
// node_modules (with its image decoders and colour profile), and the generated test PDFs under fixtures/.
//
//   node scripts/serve-page.mjs     then open the printed address, for example
//                                   with ?file=fixtures/pages10.pdf
import { startServer } from '../tests/page/helpers.mjs';

const server = await startServer();
console.log(`Velleaf page at ${server.url}  (try ${server.url}?file=fixtures/pages10.pdf; Ctrl+C stops)`);
