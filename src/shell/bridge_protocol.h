#pragma once
// The wire between the page and the host (the page side is web/src/bridge/bridge.js).
//
// Two scripts are injected into the window's top frame only, before the page's own script runs:
//  - in the page's world, `window.__MARLOWQUINT__` (the page API: invoke, transformCallback,
//    registerListener, unregisterListener, convertFileSrc, dialog.open, opener.openUrl) and the
//    handling of elements marked `data-drag-region`;
//  - in the isolated world kWorld, the only holder of the message handler kHandler.
// Frames other than the top frame never get the handler, so no message can come from them; the
// host also refuses every message while the view shows anything but the application's own page.
//
// A call: the page world dispatches a DOM event "mq:call" whose detail is the JSON text
//   {"id": N, "cmd": NAME, "args": {...}}
// The isolated world posts that text to kHandler and dispatches "mq:reply" with the answer text
//   {"id": N, "ok": VALUE}   or   {"id": N, "err": TEXT}
// NAME is an application command, or a platform service "plugin:SERVICE|OPERATION":
//   plugin:event|listen {event, handler} -> subscription id     plugin:event|unlisten {event, eventId}
//   plugin:dialog|open {options}         -> null | path | [path] plugin:opener|open_url {url}
//   plugin:window|start_dragging, plugin:window|internal_toggle_maximize (the drag regions)
// Any other service is refused with "Command NAME not allowed by ACL".
// An event: the host evaluates, in the isolated world, a dispatch of "mq:event" with the detail
//   {"event": NAME, "ids": [subscription ids], "payload": VALUE}
// and the page world calls, for each id it still has a record of, the registered callback with
// {event, id, payload}.
#include <string>

namespace shell::bridge {

inline constexpr const char* kHandler = "mq";
inline constexpr const char* kWorld = "marlowquint";

// The isolated-world script: relays calls to the native side and answers back.
inline constexpr const char* kIsolatedScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.mq;
  const answer = (text) => document.dispatchEvent(new CustomEvent('mq:reply', { detail: text }));
  document.addEventListener('mq:call', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let id;
    try { id = JSON.parse(text).id; } catch { return; }
    handler.postMessage(text).then(
      (reply) => answer(String(reply)),
      (error) => answer(JSON.stringify({ id, err: String(error && error.message || error) })));
  });
})();)JS";

// The page-world script: the page API object and the drag regions.
inline constexpr const char* kPageScript = R"JS((() => {
  if (window.__MARLOWQUINT__) return;
  let nextCall = 1;
  let nextCallback = 1;
  const pending = new Map();
  const callbacks = new Map();
  const listeners = new Map();
  const key = (event, id) => event + '\u0000' + id;

  document.addEventListener('mq:reply', (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ('err' in message) call.reject(message.err); else call.resolve(message.ok);
  });

  document.addEventListener('mq:event', (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    for (const id of message.ids) {
      const handlerId = listeners.get(key(message.event, id));
      const fn = handlerId === undefined ? undefined : callbacks.get(handlerId);
      if (fn) fn({ event: message.event, id, payload: message.payload });
    }
  });

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('mq:call', {
      detail: JSON.stringify({ id, cmd, args: args === undefined || args === null ? {} : args }),
    }));
  });

  const api = Object.freeze({
    invoke,
    transformCallback(fn) { const id = nextCallback++; callbacks.set(id, fn); return id; },
    registerListener(event, eventId, handlerId) { listeners.set(key(event, eventId), handlerId); },
    unregisterListener(event, eventId) { listeners.delete(key(event, eventId)); },
    convertFileSrc(path) { return 'asset://localhost/' + encodeURIComponent(path); },
    dialog: Object.freeze({ open: (options) => invoke('plugin:dialog|open', { options: options || {} }) }),
    opener: Object.freeze({ openUrl: (url) => invoke('plugin:opener|open_url', { url }) }),
  });
  Object.defineProperty(window, '__MARLOWQUINT__', { value: api, enumerable: false });

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-drag-region]');
    if (!region || event.target.closest('button, a, input, select, textarea, [data-no-drag]')) return;
    event.preventDefault();
    const op = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    invoke('plugin:window|' + op, {}).catch(() => {});
  });
})();)JS";

}  // namespace shell::bridge
