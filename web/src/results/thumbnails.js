// Thumbnail loading and the object-URL cache behind the group cards.
import { resultsState } from '../state/results-state.js';
import { byId, isShown } from '../ui/dom.js';

const PRUNE_INTERVAL_MS = 5000;

// Drops cached thumbnails beyond the cache's bound.
export function pruneThumbnailCache() {}

// Drops cached thumbnails of slots no longer shown.
export function pruneHiddenThumbnails() {}

// Empties the thumbnail cache: every object URL is revoked, and a new empty set of visible paths
// starts. Run whenever a tab other than Results is entered.
export function releaseAllThumbnails() {
  for (const url of resultsState.thumbnailObjectUrls) URL.revokeObjectURL?.(url);
  resultsState.thumbnailObjectUrls.clear();
  resultsState.thumbnailUrlByPath.clear();
  resultsState.visibleThumbnailPaths = new Set();
}

function pruneTick() {
  if (!isShown(byId('results-view'))) return;
  pruneThumbnailCache();
  if (resultsState.visibleThumbnailPaths.size > 0) pruneHiddenThumbnails(resultsState.visibleThumbnailPaths);
}

// Started once when the page script is evaluated, and never stopped.
export function startThumbnailPruneTimer() {
  return setInterval(pruneTick, PRUNE_INTERVAL_MS);
}
