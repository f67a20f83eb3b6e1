// Started before the page's modules, which take a few hundred milliseconds to load and run
// before they could start anything: PDF.js's worker, whose script is the largest the page
// has and loads in a thread of its own meanwhile, and, inside the host, the ask for the
// file the reader was launched with. The modules take both over from `window.velleafBoot`.
(() => {
  'use strict';

  const boot = {};
  try {
    const worker = new Worker('vendor/pdfjs/pdf.worker.min.mjs', { type: 'module' });
    boot.worker = worker;
    // Its first word says it has loaded (and when: a milestone for the opening benchmark). A
    // script that fails to load says so with an error instead; the opening then starts PDF.js's
    // own worker, which can still fall back to the page's thread, as a port handed over cannot.
    boot.workerLoaded = new Promise((resolve, reject) => {
      worker.addEventListener('message', () => resolve(performance.now()), { once: true });
      worker.addEventListener('error', reject, { once: true });
    });
    boot.workerLoaded.catch(() => {});
  } catch (err) {
    // The opening starts its own worker.
    console.error(err);
  }
  if (window.velleafHost) {
    // Once the launch file is taken, a later launch hands its file over as an event, which
    // the modules would not hear before they have run: heard from here on, the latest is
    // held until the opening takes over.
    const handOffs = { latest: null, handler: null };
    boot.handOffs = handOffs;
    window.velleafHost.listen('open-pdf', (e) => {
      if (handOffs.handler) handOffs.handler(e);
      else handOffs.latest = e;
    });
    boot.launchPdf = window.velleafHost.invoke('take_launch_pdf');
    // Its failure is the launch opening's to report, once the modules have run.
    boot.launchPdf.catch(() => {});
  }
  Object.defineProperty(window, 'velleafBoot', { value: boot });
})();
