// The page's surroundings behind one small object. The host injects
// `window.velleafHost` before any page script runs; it is the only sign that
// the page runs inside Velleaf. Everything the page asks of its surroundings
// goes through `host` below, whose browser branch stands in with local
// storage, the file input and the Fullscreen API.

export const IN_HOST = !!window.velleafHost;
const bridge = window.velleafHost;
const STORE_KEY = 'ombrel:store';

export const host = IN_HOST
  ? {
      readStore: () => bridge.invoke('load_data'),
      writeStore: (text) => bridge.invoke('save_data', { content: text }),
      takeLaunchPdf: () => bridge.invoke('take_launch_pdf'),
      takeBrokenDataPath: () => bridge.invoke('take_broken_data_path'),
      /** The files named at launch that are not opened, each {path, reason}; taken once. */
      takeLaunchRefusals: () => bridge.invoke('take_launch_refusals'),
      /** Keeps a picture of the view on show as the view of the book at `path`. */
      saveViewSnapshot: (path, fields) => bridge.invoke('save_view_snapshot', { path, fields }),
      /** Ends the picture shown early at launch; answers the keys pressed meanwhile. */
      viewReady: () => bridge.invoke('view_ready'),
      fileUrl: (path) => bridge.fileUrl(path),
      openDialog: (options) => bridge.openDialog(options),
      setFullscreen: (on) => bridge.setFullscreen(on),
      isFullscreen: () => bridge.isFullscreen(),
      /** Opens an http(s) or mailto address in the desktop's default handler. */
      openUri: (uri) => bridge.openUri(uri),
      /** Watches the open book's file for changes ("" for none). */
      watchFile: (path) => bridge.watchFile(path),
      /** Names the open book in the window's title ("" for none). */
      setTitle: (title) => bridge.setTitle(title),
      /** Prints the open book through the host's print dialog; answers {outcome, pages}. */
      print: (page) => bridge.print(page),
      /** The desktop's double-click time in milliseconds, by which the clicks' `detail` counts. */
      doubleClickTime: () => bridge.doubleClickTime(),
      /**
       * Writes `content` to a file the reader chooses in the save dialog, offered
       * as `name`; answers the chosen file's name, or null when they cancelled.
       */
      saveTextFile: (name, content) => bridge.saveText(name, content),
      /** Subscribes to a host event; the subscription is never ended. */
      listen: (event, handler) => {
        bridge.listen(event, handler);
      },
    }
  : {
      readStore: async () => localStorage.getItem(STORE_KEY),
      writeStore: async (text) => localStorage.setItem(STORE_KEY, text),
      takeLaunchPdf: async () => null,
      takeBrokenDataPath: async () => null,
      takeLaunchRefusals: async () => [],
      saveViewSnapshot: async () => {},
      viewReady: async () => [],
      // A browser gives the page no paths: files come as file objects instead.
      fileUrl: () => {
        throw new Error('local paths can be opened only inside the Velleaf host');
      },
      openDialog: async () => {
        throw new Error('no native open dialog outside the Velleaf host');
      },
      async setFullscreen(on) {
        if (on && !document.fullscreenElement) await document.documentElement.requestFullscreen();
        else if (!on && document.fullscreenElement) await document.exitFullscreen();
      },
      isFullscreen: async () => !!document.fullscreenElement,
      // A new tab that cannot reach back into the reader.
      openUri: async (uri) => {
        window.open(uri, '_blank', 'noopener');
      },
      // A browser gives the page no paths, so there is no file to watch.
      watchFile: async () => {},
      setTitle: async (title) => {
        document.title = title ? `${title} — Velleaf` : 'Velleaf';
      },
      // Printing is the host's: a browser would print the page's own drawing.
      print: async () => ({ outcome: 'unavailable' }),
      // A browser does not say; the reader keeps its own.
      doubleClickTime: async () => null,
      // The browser's own download: it asks where, or puts the file in the downloads folder.
      async saveTextFile(name, content) {
        const url = URL.createObjectURL(new Blob([content], { type: 'text/markdown;charset=utf-8' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
        return name;
      },
      listen: () => {},
    };
