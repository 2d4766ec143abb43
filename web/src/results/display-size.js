// The "Display Size" select: one custom property on the view sizes every tile, slot and skeleton.
import { resultsState } from '../state/results-state.js';
import { readThumbnailSize, writeThumbnailSize } from '../state/settings-state.js';
import { byId } from '../ui/dom.js';
import { updateScrollArrows } from './group-card.js';
import { layoutResultsList, renderResultsList } from './virtual-list.js';

const ARROWS_DELAY_MS = 50;

// 96, 120, 144 or 300; 144 for anything else stored.
export function getThumbnailDisplaySize() {
  return readThumbnailSize();
}

export function applyThumbnailDisplaySize(px) {
  byId('results-view')?.style.setProperty('--thumbnail-size', `${px}px`);
}

// Sets the select to the stored size, applies it, and wires the select. Thumbnails are kept.
export function initThumbnailSizeSelect() {
  const select = byId('thumbnail-size');
  const size = getThumbnailDisplaySize();
  applyThumbnailDisplaySize(size);
  if (!select) return;
  select.value = String(size);
  select.addEventListener('change', () => {
    const px = Number.parseInt(select.value, 10);
    writeThumbnailSize(px);
    applyThumbnailDisplaySize(px);
    if (byId('results-virtualizer') && resultsState.currentGroups.length > 0) {
      layoutResultsList();
      requestAnimationFrame(() => renderResultsList(true));
      setTimeout(updateScrollArrows, ARROWS_DELAY_MS);
    }
  });
}
