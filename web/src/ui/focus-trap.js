// Keyboard focus stays inside the overlay drawn on top (a dialog, the large preview, the context
// menu): the rest of the page is inert, Tab and Shift+Tab cycle within the overlay, and closing it
// gives focus back to where it was. Overlays open and close only by the class "hidden", so the traps
// follow that class rather than every place that shows or hides one.
import { isShown } from './dom.js';
import { focusStandIn } from './focus-return.js';

export const OVERLAY_SELECTOR = '.modal-overlay, .lightbox-overlay, .context-menu';

// The drawing layers of the overlays, lowest first, as the style sheets stack them (menus.css,
// modals.css, lightbox.css); within a layer the later in the page is drawn above the earlier.
const LAYERS = ['.context-menu', '.modal-overlay', '.lightbox-overlay'];

// A menu closes when anything opens over it, as a native menu does.
const CLOSES_WHEN_COVERED = '.context-menu';

function layerOf(node) {
  return LAYERS.findIndex((selector) => node.matches(selector));
}

// Negative when `a` is drawn beneath `b`, positive when above.
export function paintOrder(a, b) {
  if (a === b) return 0;
  const byLayer = layerOf(a) - layerOf(b);
  if (byLayer !== 0) return byLayer;
  return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}

// The shown overlay drawn above every other, or null.
export function topOverlay(doc = document) {
  const shown = [...doc.querySelectorAll(OVERLAY_SELECTOR)].filter(isShown);
  return shown.reduce((top, node) => (top && paintOrder(top, node) > 0 ? top : node), null);
}

// Whether `node` is the overlay the user sees on top, the one that may answer keys.
export function isTopOverlay(node) {
  return !!node && node.isConnected && topOverlay(node.ownerDocument) === node;
}

const CONTROL = 'a[href], button, input, select, textarea, [tabindex], [contenteditable=""], [contenteditable="true"]';

function isUndisplayed(node) {
  if (node.classList.contains('hidden') || node.hidden || node.hasAttribute('inert')) return true;
  const view = node.ownerDocument.defaultView;
  return view?.getComputedStyle(node).display === 'none' || node.style.display === 'none';
}

// Whether Tab may stop on `node`: an enabled control left in the tab order, with nothing between
// it and `root` (included) hidden or inert.
export function isTabbable(node, root) {
  if (!(node instanceof Element) || !node.matches(CONTROL) || node.disabled) return false;
  if (node.matches('input[type="hidden"]')) return false;
  const tabindex = node.getAttribute('tabindex');
  if (tabindex !== null && Number.parseInt(tabindex, 10) < 0) return false;
  for (let n = node; n; n = n === root ? null : n.parentElement) {
    if (isUndisplayed(n)) return false;
  }
  return true;
}

// Whether the window draws `node` where it stands: not scrolled out of view, not covered. Without
// layout (outside a window) every control counts as seen.
export function isSeen(node) {
  const doc = node.ownerDocument;
  if (typeof doc.elementFromPoint !== 'function') return true;
  const r = node.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) return false;
  const hit = doc.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  return !!hit && (hit === node || node.contains(hit));
}

// The elements of `root` that Tab stops on, in document order.
export function tabbables(root) {
  return [...root.querySelectorAll(CONTROL)].filter((node) => isTabbable(node, root));
}

// The index Tab (or Shift+Tab, `backwards`) moves to from `current` among `count` stops, wrapping
// at both ends; from outside the list (-1) Tab goes to the first stop and Shift+Tab to the last.
export function nextIndex(current, count, backwards) {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return backwards ? count - 1 : 0;
  return (current + (backwards ? count - 1 : 1)) % count;
}

// A stack of traps in drawing order, whatever the order in which they opened: the overlay drawn on
// top holds the focus. `open` and `release` take the overlay element; both are no-ops when
// repeated. The key and focus handlers are to be listened to on the document.
export function createFocusTraps(doc = document) {
  const stack = [];
  let inerted = [];
  // Each way back's place in the page when it had the focus, for when it is gone by the time the
  // overlay closes.
  const trails = new WeakMap();
  let waiting = null;
  // The control the window last dropped the focus from to nothing, as it does from one that gets
  // disabled while focused: an overlay opening while nothing has the focus comes back to it.
  let dropped = null;

  function clearInert() {
    for (const node of inerted) node.removeAttribute('inert');
    inerted = [];
  }

  // Everything outside the top overlay: at each level from it up to the body, its siblings.
  function applyInert() {
    clearInert();
    const top = stack.at(-1);
    if (!top) return;
    for (let node = top.overlay; node.parentElement && node !== doc.body; node = node.parentElement) {
      for (const sibling of node.parentElement.children) {
        if (sibling === node || sibling.hasAttribute('inert')) continue;
        sibling.setAttribute('inert', '');
        inerted.push(sibling);
      }
    }
  }

  function focusInto(overlay, backwards = false) {
    const stops = tabbables(overlay);
    const target = stops.length > 0 ? stops[backwards ? stops.length - 1 : 0] : overlay;
    target.focus();
  }

  function canTakeFocus(node, within, disabledToo = false) {
    if (!node || !node.isConnected || (node.disabled && !disabledToo)) return false;
    if (within && !within.contains(node)) return false;
    for (let n = node; n && n !== doc.body; n = n.parentElement) {
      if (isUndisplayed(n)) return false;
    }
    return true;
  }

  function open(overlay) {
    if (stack.some((entry) => entry.overlay === overlay)) return;
    const active = doc.activeElement;
    const droppedHere = dropped?.isConnected && !dropped.closest(OVERLAY_SELECTOR) ? dropped : null;
    const entry = { overlay, returnTo: active && active !== doc.body ? active : droppedHere };
    if (entry.returnTo) trails.set(entry.returnTo, trailOf(entry.returnTo));
    let index = stack.findIndex((other) => paintOrder(overlay, other.overlay) < 0);
    if (index < 0) index = stack.length;
    stack.splice(index, 0, entry);
    // Focusable from code (and by a click on its backdrop) even with no control inside.
    if (!overlay.hasAttribute('tabindex')) overlay.setAttribute('tabindex', '-1');
    if (index < stack.length - 1) {
      // Opened beneath what is shown: it waits there, inert, until what covers it closes. It takes
      // over the way back of the overlay just above, which hands focus to it when it closes.
      const above = stack[index + 1];
      entry.returnTo = above.returnTo;
      above.returnTo = null;
      applyInert();
      return;
    }
    for (const below of stack.slice(0, -1)) {
      if (!below.overlay.matches(CLOSES_WHEN_COVERED)) continue;
      below.overlay.classList.add('hidden');
      release(below.overlay);
    }
    applyInert();
    if (!overlay.contains(doc.activeElement)) focusInto(overlay);
  }

  function trailOf(node) {
    const trail = [];
    for (let n = node; n; n = n === doc.body ? null : n.parentElement) trail.push(n);
    return trail;
  }

  function stopWaiting() {
    waiting?.disconnect();
    waiting = null;
  }

  // The way back cannot take the focus: it goes to the control standing in for it. A way back that
  // is only disabled for now (its flow still running) takes it back once enabled again, unless the
  // user has pressed a key or the pointer by then, or an overlay is open.
  function focusStandInFor(origin) {
    stopWaiting();
    focusStandIn(origin, trails.get(origin) ?? [origin], tabbables(doc.body), isSeen)?.focus();
    if (!canTakeFocus(origin, null, true)) return;
    const holder = doc.activeElement;
    const observer = new MutationObserver(() => {
      if (stack.length > 0 || doc.activeElement !== holder) stopWaiting();
      else if (canTakeFocus(origin)) {
        stopWaiting();
        origin.focus();
      }
    });
    observer.observe(origin, { attributes: true, attributeFilter: ['disabled'] });
    waiting = observer;
    for (const type of ['keydown', 'pointerdown', 'mousedown']) {
      doc.addEventListener(type, stopWaiting, { capture: true, once: true });
    }
  }

  function release(overlay) {
    const index = stack.findIndex((entry) => entry.overlay === overlay);
    if (index < 0) return;
    const [entry] = stack.splice(index, 1);
    if (index < stack.length) {
      // Closed under another overlay: the one above it now gives focus back to where this one would.
      const above = stack[index];
      if (!above.returnTo || overlay.contains(above.returnTo)) above.returnTo = entry.returnTo;
      applyInert();
      return;
    }
    applyInert();
    const top = stack.at(-1)?.overlay;
    if (canTakeFocus(entry.returnTo, top)) entry.returnTo.focus();
    else if (!top && entry.returnTo) focusStandInFor(entry.returnTo);
    if (top && !top.contains(doc.activeElement)) focusInto(top);
    else if (!top && overlay.contains(doc.activeElement)) doc.activeElement.blur();
  }

  function onKeydown(event) {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const top = stack.at(-1)?.overlay;
    if (!top || !top.isConnected) return;
    event.preventDefault();
    const stops = tabbables(top);
    if (stops.length === 0) {
      top.focus();
      return;
    }
    stops[nextIndex(stops.indexOf(doc.activeElement), stops.length, event.shiftKey)].focus();
  }

  // Only a drop from a disabled control counts: a click beside the controls also leaves the focus
  // to nothing, and the user has moved on then.
  function onFocusOut(event) {
    dropped = !event.relatedTarget && event.target.disabled === true ? event.target : null;
  }

  // Where inert is not honoured, focus that lands behind the top overlay is taken back into it.
  function onFocusIn(event) {
    const top = stack.at(-1)?.overlay;
    if (top && top.isConnected && event.target instanceof Node && !top.contains(event.target)) focusInto(top);
  }

  return {
    open,
    release,
    onKeydown,
    onFocusIn,
    onFocusOut,
    openOverlays: () => stack.map((entry) => entry.overlay),
  };
}

// Traps focus in every overlay of the page while it is shown. The overlays must be in the document
// already (the context menu is created by its installer before this runs).
export function installFocusTraps(doc = document) {
  const traps = createFocusTraps(doc);
  const observer = new MutationObserver((records) => {
    for (const { target } of records) {
      if (isShown(target)) traps.open(target);
      else traps.release(target);
    }
  });
  for (const overlay of doc.querySelectorAll(OVERLAY_SELECTOR)) {
    observer.observe(overlay, { attributes: true, attributeFilter: ['class'] });
    if (isShown(overlay)) traps.open(overlay);
  }
  doc.addEventListener('keydown', traps.onKeydown, true);
  doc.addEventListener('focusin', traps.onFocusIn, true);
  doc.addEventListener('focusout', traps.onFocusOut, true);
  return traps;
}
