// Started before the page's modules, which take a few hundred milliseconds to load and run
// before they could start anything: PDF.js's worker, whose script is the largest the page
// has and loads in a thread of its own meanwhile, and, inside the host, the ask for the
// file the reader was launched with. The modules take both over from `window.velleafBoot`.
(() => {
  'use strict';

  const boot = {};
  try {
    boot.worker = new Worker('vendor/pdfjs/pdf.worker.min.mjs', { type: 'module' });
    // Its first word says it has loaded: a milestone for the opening benchmark.
    boot.worker.addEventListener('message', () => performance.mark('velleaf:worker ready'), { once: true });
  } catch (err) {
    // The opening starts its own worker.
    console.error(err);
  }
  if (window.velleafHost) {
    boot.launchPdf = window.velleafHost.invoke('take_launch_pdf');
    // Its failure is the launch opening's to report, once the modules have run.
    boot.launchPdf.catch(() => {});
  }
  Object.defineProperty(window, 'velleafBoot', { value: boot });
})();
