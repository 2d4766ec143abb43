// The page's only road to the native side. Every view calls these five operations; nothing else
// touches the host's page API.
//
// Wire form (the host side is described in src/shell/bridge_protocol.h):
//   The host injects `window.__MARLOWQUINT__` into the window's top frame before any page script runs:
//     invoke(name, args)            -> Promise: resolves with the command's JSON value, rejects with
//                                      its error text (a plain string, exactly as the native side wrote it)
//     transformCallback(fn)         -> number: keeps `fn` for repeated calls (event delivery)
//     registerListener(event, eventId, handlerId) / unregisterListener(event, eventId)
//                                   -> the page-side record that event delivery checks first
//     convertFileSrc(path)          -> URL under the local asset origin (asset://localhost/...)
//     dialog.open(options)          -> Promise of null, one path or a list of paths
//     opener.openUrl(address)       -> Promise; rejects when the address is refused
//   Platform services are commands named "plugin:SERVICE|OPERATION"; the host grants
//   plugin:event|listen {event, handler} -> event id, plugin:event|unlisten {event, eventId},
//   plugin:dialog|open {options}, plugin:opener|open_url {url}, and refuses any other with
//   "Command plugin:... not allowed by ACL". Outside the application window the object is absent.

function host() {
  const api = typeof window === 'undefined' ? undefined : window.__MARLOWQUINT__;
  if (!api) throw new Error('The MarlowQuint host is not available');
  return api;
}

// True inside the application window.
export function hasHost() {
  return typeof window !== 'undefined' && !!window.__MARLOWQUINT__;
}

// Calls a native command; an omitted argument object is sent as {}.
export function invokeCommand(name, args = {}) {
  return host().invoke(name, args ?? {});
}

// Subscribes `handler` to a native event; resolves with the unsubscribe function.
export async function listenEvent(name, handler) {
  const api = host();
  const handlerId = api.transformCallback(handler);
  const eventId = await api.invoke('plugin:event|listen', { event: name, handler: handlerId });
  api.registerListener(name, eventId, handlerId);
  return () => {
    // Drop the page-side record first, so an event already on its way is not delivered.
    api.unregisterListener(name, eventId);
    return api.invoke('plugin:event|unlisten', { event: name, eventId }).catch(() => {});
  };
}

// The native file or folder chooser. Resolves with null (cancelled), a path, or a list of paths.
export function openDialog(options = {}) {
  return host().dialog.open({ ...options });
}

// Opens a web address in the default browser; falls back to a new window and never rejects.
// The host opens no second web view, so the fallback shows nothing in the application window; the
// host opener, with its allow-list of http, https, mailto and tel, is the road that matters.
export async function openExternalUrl(address) {
  try {
    await host().opener.openUrl(address);
  } catch {
    try {
      window.open(address, '_blank');
    } catch {
      // nothing more to try
    }
  }
}

// The URL that stands for a local file under the asset origin. Throws outside the application window.
export function toWebViewUrl(path) {
  return host().convertFileSrc(path);
}

// Runs one long command with its progress events: every subscription is in force before the
// command is sent (earlier events are lost, nothing is buffered) and all of them end as soon as the
// command settles, before the caller sees the result or the error. `listeners` is a list of
// [event name, handler] pairs.
export async function invokeWithProgress(name, args, listeners) {
  const unsubscribers = [];
  const endAll = () => {
    for (const unsubscribe of unsubscribers.splice(0)) unsubscribe();
  };
  try {
    for (const [event, handler] of listeners) unsubscribers.push(await listenEvent(event, handler));
  } catch (error) {
    endAll();
    throw error;
  }
  try {
    return await invokeCommand(name, args);
  } finally {
    endAll();
  }
}

// A run's error counts as a cancellation when it says so, or when the user asked to cancel.
export function isCancellation(error, cancelRequested = false) {
  if (cancelRequested) return true;
  return String(error ?? '').includes('CANCELLED');
}
