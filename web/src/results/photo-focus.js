// The focus on a photo's control when the photo leaves the list: it goes to the nearest photo the
// user sees, else to the results toolbar. Left alone, the window drops it on the page body, from
// which the next Tab starts again at the title bar.
import { resultsState } from '../state/results-state.js';
import { byId } from '../ui/dom.js';
import { isSeen, tabbables } from '../ui/focus-trap.js';
import { nearestPhotos } from './group-rules.js';

const listedPaths = () => resultsState.currentGroups.map((group) => (group.photos ?? []).map((photo) => photo.path));

// To be called before the photos `handled` leave the list; answers what to call once it has
// redrawn. Does nothing unless the focus is on a control of one of them.
export function keepPhotoFocus(handled) {
  const slot = document.activeElement?.closest?.('#results-list .thumbnail-card');
  const origin = slot?.dataset.path;
  if (origin === undefined || !handled.has(origin)) return () => {};
  const before = listedPaths();
  return () => {
    const list = byId('results-list');
    const boxes = new Map();
    for (const node of list ? tabbables(list) : []) {
      if (node.matches('.thumbnail-checkbox')) boxes.set(node.closest('.thumbnail-card').dataset.path, node);
    }
    const photos = nearestPhotos(before, origin, new Set(listedPaths().flat()))
      .map((path) => boxes.get(path)).filter(Boolean);
    const toolbar = byId('action-toolbar');
    const others = toolbar ? tabbables(toolbar) : [];
    (photos.find(isSeen) ?? photos[0] ?? others.find(isSeen) ?? others[0])?.focus();
  };
}
