// The host bridge, injected by the Velleaf host before any script of the page's own
// documents runs. It is the page's only way to the host: every call goes as one JSON text
// through the `velleaf` message handler, and the host's reply, {ok, value} or {ok, error},
// settles the call's promise. Host events arrive through the dispatcher defined last.
(() => {
  'use strict';

  const channel = window.webkit.messageHandlers.velleaf;
  const listeners = new Map();

  const call = (message) =>
    channel.postMessage(JSON.stringify(message)).then((text) => {
      // WebKit answers a call the host never replied to (its window went while the call was
      // under way) with undefined.
      if (typeof text !== 'string') throw 'the host gave no reply';
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });

  const subscribe = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    // A wrapper per subscription, so the same handler twice is two subscriptions.
    const entry = (message) => handler(message);
    listeners.get(event).add(entry);
    return () => listeners.get(event).delete(entry);
  };

  // Settles when every handler has finished what it started: the host waits on this where
  // it needs the page done (a flush before closing).
  const dispatch = ({ event, payload }) => {
    const running = [];
    for (const entry of [...(listeners.get(event) ?? [])]) {
      try {
        running.push(entry({ event, payload }));
      } catch (err) {
        console.error(err);
      }
    }
    return Promise.allSettled(running).then(() => null);
  };

  const velleafHost = Object.freeze({
    invoke: (command, args) => call({ op: 'invoke', command, args: args ?? null }),
    listen: (event, handler) => call({ op: 'listen', event }).then(() => subscribe(event, handler)),
    fileUrl: (path) => 'velleaf-file://local/' + encodeURIComponent(path),
    openDialog: (options) => call({ op: 'open_dialog', options: options ?? {} }),
    setFullscreen: (on) => call({ op: 'set_fullscreen', on: !!on }).then(() => undefined),
    isFullscreen: () => call({ op: 'is_fullscreen' }),
    openUri: (uri) => call({ op: 'open_uri', uri: String(uri) }).then(() => undefined),
    watchFile: (path) => call({ op: 'watch_file', path: String(path ?? '') }).then(() => undefined),
    saveText: (name, content) =>
      call({ op: 'save_text', name: String(name ?? ''), content: String(content ?? '') }),
    setTitle: (title) => call({ op: 'set_title', title: String(title ?? '') }).then(() => undefined),
    print: (page) => call({ op: 'print', page }),
    doubleClickTime: () => call({ op: 'double_click_time' }),
  });

  // Neither can be replaced or deleted by the page.
  Object.defineProperty(window, 'velleafHost', { value: velleafHost, enumerable: true });
  Object.defineProperty(window, '__velleafHostDispatch', { value: dispatch });
})();
