// Shared state of the Results view: the loaded groups, the thumbnails and the selection.
export const resultsState = {
  currentGroups: [], // DuplicateGroup records in display order
  groupIndexByKey: new Map(), // first photo's path -> position in the order the native side returned
  photoByPath: new Map(), // path -> the photo record inside currentGroups (the same object)
  thumbnailUrlByPath: new Map(), // path -> object URL of its loaded thumbnail
  thumbnailObjectUrls: new Set(), // every thumbnail object URL not yet revoked
  visibleThumbnailPaths: new Set(), // paths of the shown slots of all bound cards
  thumbnailLoadGeneration: 0,
  bulkSelectionActive: false,
  groupCardPool: { cards: [], built: false },
  virtualListState: newVirtualListState(),
  loadingThumbnailPaths: new Set(), // paths whose thumbnails are being asked for right now
  fastScrollActive: false, // set by a scroll step of more than 80 px; delayed batches wait for it
};

export function newVirtualListState() {
  return {
    heights: [],
    positions: [],
    totalHeight: 0,
    overscanPx: 600,
    rangeStart: 0,
    rangeEnd: -1,
    isMeasuring: false,
  };
}

export function initResultsState() {
  Object.assign(resultsState, {
    currentGroups: [],
    groupIndexByKey: new Map(),
    photoByPath: new Map(),
    thumbnailUrlByPath: new Map(),
    thumbnailObjectUrls: new Set(),
    visibleThumbnailPaths: new Set(),
    thumbnailLoadGeneration: 0,
    bulkSelectionActive: false,
    groupCardPool: { cards: [], built: false },
    virtualListState: newVirtualListState(),
    loadingThumbnailPaths: new Set(),
    fastScrollActive: false,
  });
}

const LOCK_TOOLTIP = 'Disabled after bulk selection';

// Locks or frees every "Select All But One" control; called whenever bulkSelectionActive changes.
export function setBulkSelectionLock(flag, root = document) {
  for (const button of root.querySelectorAll('button.auto-select')) {
    button.classList.toggle('disabled', flag);
    button.disabled = flag;
    if (flag) button.title = LOCK_TOOLTIP;
    else button.removeAttribute('title');
  }
}
