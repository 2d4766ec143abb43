// The pointer rules of the overlays that cover the page (the dialogs, About, the large preview):
//
// 1. A click that continues the one that opened an overlay never answers it. The browser counts
//    the clicks of a multi-click in MouseEvent.detail, with the platform's double-click interval and
//    distance; a press with detail 1 starts a sequence and each press with detail > 1 continues it.
//    A continuing press on an overlay that was shown after its sequence began (by the first click
//    itself, or by anything else meanwhile) is swallowed for that overlay with its release, its click
//    and its dblclick: no button acts, the backdrop does not close, the focus does not move. A
//    sequence that begins inside the overlay (a double click on About's text) is the user's own, and
//    the keyboard's clicks (detail 0, no press) are never touched.
// 2. Only a click on the backdrop closes what it covers: a pointer click whose target is the overlay
//    element itself reaches the page only when both its press and its release were on it (a press
//    inside the card released over the backdrop has the overlay as its target too).
// 3. A press on the backdrop moves no focus: a dialog that stays open keeps it on its control.
import { isShown } from './dom.js';

export const GUARDED_SELECTOR = '.modal-overlay, .lightbox-overlay';

// Whether a press with this click count begins a new sequence (a press made up by a script has 0).
export function startsSequence(detail) {
  return !(detail > 1);
}

// Whether a press with click count `detail`, in sequence number `sequence`, continues the click that
// showed an overlay last shown during sequence `shownIn` (undefined: not since the guard started).
export function isContinuation(detail, shownIn, sequence) {
  return detail > 1 && shownIn === sequence;
}

// Whether a click on `overlay` is one on its backdrop: pressed and released on the overlay itself.
export function isBackdropClick(overlay, pressTarget, releaseTarget) {
  return !!overlay && pressTarget === overlay && releaseTarget === overlay;
}

// Whether a class attribute's earlier value (a MutationRecord's oldValue) had the class "hidden".
export function wasHidden(oldClass) {
  return String(oldClass ?? '').split(/\s+/).includes('hidden');
}

// The guard of `overlays`. Its handlers are to be listened to in the capture phase on the window,
// before any other; `noteShown` is called whenever an overlay goes from hidden to shown.
export function createClickGuard(overlays) {
  const guarded = new Set(overlays);
  const shownIn = new Map();
  let sequence = 0;
  // The last press: its target and overlay, its release's target, whether it is swallowed and
  // whether its click has come. A click with no press waiting for it is the keyboard's or a script's.
  let press = null;

  const overlayOf = (node) => {
    const overlay = node instanceof Element ? node.closest(GUARDED_SELECTOR) : null;
    return overlay && guarded.has(overlay) && isShown(overlay) ? overlay : null;
  };

  function swallow(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function noteShown(overlay) {
    if (guarded.has(overlay)) shownIn.set(overlay, sequence);
  }

  function onMouseDown(event) {
    if (startsSequence(event.detail)) sequence += 1;
    const overlay = overlayOf(event.target);
    const swallowed = !!overlay && isContinuation(event.detail, shownIn.get(overlay), sequence);
    press = { target: event.target, release: null, swallowed, clicked: false };
    if (swallowed) swallow(event);
    else if (overlay && event.target === overlay) event.preventDefault();
  }

  function onMouseUp(event) {
    if (!press) return;
    press.release = event.target;
    if (press.swallowed) swallow(event);
  }

  function onClick(event) {
    if (!press || press.clicked || !(event.detail > 0)) return;
    press.clicked = true;
    if (press.swallowed) {
      swallow(event);
      return;
    }
    const target = event.target;
    if (guarded.has(target) && !isBackdropClick(target, press.target, press.release)) swallow(event);
  }

  function onDoubleClick(event) {
    if (press?.swallowed) swallow(event);
  }

  return { noteShown, onMouseDown, onMouseUp, onClick, onDoubleClick };
}

// Guards every overlay of the page; they must be in the document already.
export function installClickGuard(doc = document) {
  const overlays = [...doc.querySelectorAll(GUARDED_SELECTOR)];
  const guard = createClickGuard(overlays);
  const observer = new MutationObserver((records) => {
    for (const { target, oldValue } of records) {
      if (wasHidden(oldValue) && isShown(target)) guard.noteShown(target);
    }
  });
  for (const overlay of overlays) {
    observer.observe(overlay, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
    if (isShown(overlay)) guard.noteShown(overlay);
  }
  const view = doc.defaultView;
  view.addEventListener('mousedown', guard.onMouseDown, true);
  view.addEventListener('mouseup', guard.onMouseUp, true);
  view.addEventListener('click', guard.onClick, true);
  view.addEventListener('dblclick', guard.onDoubleClick, true);
  return guard;
}
