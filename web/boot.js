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
    // Once this launch's file is taken, a later launch's file comes as an open-pdf event. The
    // subscription is made first, so none is lost while the modules load: until the opening
    // takes over (`onHandOver`), they wait here in order.
    boot.handOvers = [];
    boot.onHandOver = null;
    window.velleafHost.listen('open-pdf', (e) => (boot.onHandOver ? boot.onHandOver(e) : boot.handOvers.push(e)));
    boot.launchPdf = window.velleafHost.invoke('take_launch_pdf');
    // Its failure is the launch opening's to report, once the modules have run.
    boot.launchPdf.catch(() => {});
  }
  Object.defineProperty(window, 'velleafBoot', { value: boot });
})();
