// Results loading: the scan header, the groups, the skeleton, empty and error states, and the
// updates after a cancelled scan, a cleared store or a file action.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { resultsState, setBulkSelectionLock } from '../state/results-state.js';
import { scanState } from '../state/scan-state.js';
import { writeThreshold } from '../state/storage.js';
import { showScanThreshold } from '../system-scan/sources.js';
import { byId, el } from '../ui/dom.js';
import { computeRecoverableBytes, groupKey, removePathsFromGroups } from './group-rules.js';
import { sortLoadedGroups } from './group-order.js';
import { renderResultsStats, renderScanHeader } from './header.js';
import { keepPhotoFocus } from './photo-focus.js';
import { refreshSelectionToolbar } from './selection.js';
import { releaseAllThumbnails } from './thumbnails.js';
import { freeAllCards, layoutResultsList, renderResultsList } from './virtual-list.js';

export { initGroupSort } from './group-order.js';
export { initThumbnailSizeSelect } from './display-size.js';

const RESET_THRESHOLD = 9;
const SKELETON_DELAY_MS = 100;
const SKELETON_GROUPS = 3;
const SKELETON_THUMBS = 4;

// Every load takes a new token; an answer that comes back after a newer load (or a reset) began is
// dropped, so an older, slower answer can never replace newer results.
let loadToken = 0;
let skeletonTimer;

// One of the message blocks above the list, made on first need just before the list.
function stateBlock(id) {
  let block = byId(id);
  if (block) return block;
  const container = byId('results-virtualizer');
  if (!container) return null;
  block = el('div', { id });
  const list = byId('results-list');
  if (list && list.parentNode === container) container.insertBefore(block, list);
  else container.append(block);
  return block;
}

function emptyBlock(id) {
  byId(id)?.replaceChildren();
}

function setSpacerHeight(px) {
  const spacer = byId('results-spacer');
  if (spacer) spacer.style.height = `${px}px`;
}

function skeletonGroup() {
  const thumbs = [];
  for (let i = 0; i < SKELETON_THUMBS; i += 1) {
    thumbs.push(el('div', { className: 'skeleton-thumb-card' }, [
      el('div', { className: 'skeleton-thumb' }),
      el('div', { className: 'skeleton-meta' }),
    ]));
  }
  return el('div', { className: 'skeleton-group' }, [
    el('div', { className: 'skeleton-header' }, [
      el('div', { className: 'skeleton-badge' }),
      el('div', { className: 'skeleton-button' }),
    ]),
    el('div', { className: 'skeleton-thumbnails' }, thumbs),
  ]);
}

function showSkeleton() {
  const groups = [];
  for (let i = 0; i < SKELETON_GROUPS; i += 1) groups.push(skeletonGroup());
  stateBlock('skeleton-container')?.replaceChildren(...groups);
}

function stopSkeleton() {
  clearTimeout(skeletonTimer);
  skeletonTimer = undefined;
}

function showEmptyMessage(cardClass, heading, text) {
  stateBlock('empty-results-message')?.replaceChildren(el('div', { className: 'empty-results' }, [
    el('div', { className: cardClass }, [
      el('div', { className: 'empty-results-icon', text: '✨' }),
      el('h3', { text: heading }),
      el('p', { text }),
    ]),
  ]));
}

function askGroups() {
  if (scanState.scanMode === 'exact') return invokeCommand(COMMANDS.getExactDuplicates);
  return invokeCommand(COMMANDS.getSimilarPhotos, { threshold: scanState.scanThreshold });
}

function takeGroups(answer) {
  const groups = Array.isArray(answer) ? answer : [];
  const indexByKey = new Map();
  groups.forEach((group, i) => indexByKey.set(groupKey(group), i));
  resultsState.groupIndexByKey = indexByKey;
  resultsState.currentGroups = groups;
  for (const group of groups) group._wastedCache = computeRecoverableBytes(group);
  sortLoadedGroups();
  const photoByPath = new Map();
  for (const group of groups) {
    for (const photo of group.photos) photoByPath.set(photo.path, photo);
  }
  resultsState.photoByPath = photoByPath;
}

// The entry step of the Results tab: reads the scan header and the groups again. Never rejects.
export async function loadResults() {
  loadToken += 1;
  const token = loadToken;
  const isCurrent = () => token === loadToken;

  resultsState.bulkSelectionActive = false;
  setBulkSelectionLock(false);
  showScanThreshold(RESET_THRESHOLD);
  writeThreshold(RESET_THRESHOLD);
  releaseAllThumbnails();
  freeAllCards();
  stopSkeleton();
  skeletonTimer = setTimeout(() => {
    if (isCurrent()) showSkeleton();
  }, SKELETON_DELAY_MS);
  setSpacerHeight(0);

  try {
    const meta = await invokeCommand(COMMANDS.getScanMetadata);
    if (!isCurrent()) return;
    renderScanHeader(meta, isCurrent);
    if (meta && typeof meta === 'object') {
      if (meta.scan_type !== null && meta.scan_type !== undefined) scanState.currentScanType = meta.scan_type;
      if (meta.scan_mode !== null && meta.scan_mode !== undefined) scanState.scanMode = meta.scan_mode;
    }
  } catch (error) {
    if (!isCurrent()) return;
    console.error('Failed to fetch scan metadata:', error);
    renderScanHeader(null);
  }

  let answer;
  try {
    answer = await askGroups();
  } catch (error) {
    if (!isCurrent()) return;
    console.error('Failed to load results:', error);
    stopSkeleton();
    emptyBlock('skeleton-container');
    freeAllCards();
    stateBlock('results-error-message')?.replaceChildren(el('div', { className: 'error', text: String(error) }));
    return;
  }
  if (!isCurrent()) return;

  stopSkeleton();
  takeGroups(answer);
  emptyBlock('skeleton-container');
  emptyBlock('results-error-message');
  if (resultsState.currentGroups.length === 0) {
    freeAllCards();
    showEmptyMessage('empty-results-card glass-card', `No ${scanState.scanMode} duplicates found`,
      'Your library looks clean. Try adjusting the strictness if needed.');
    byId('results-stats')?.replaceChildren();
    refreshSelectionToolbar();
    return;
  }
  emptyBlock('empty-results-message');
  renderResultsStats(byId('results-stats'), resultsState.currentGroups);
  layoutResultsList();
  renderResultsList(true);
  refreshSelectionToolbar();
}

// Empties the view after a cancelled scan or a cleared store; a load still under way is dropped.
export function resetResultsView() {
  loadToken += 1;
  stopSkeleton();
  resultsState.currentGroups = [];
  resultsState.photoByPath.clear();
  releaseAllThumbnails();
  freeAllCards();
  emptyBlock('empty-results-message');
  emptyBlock('skeleton-container');
  emptyBlock('results-error-message');
  setSpacerHeight(0);
  byId('results-stats')?.replaceChildren();
  refreshSelectionToolbar();
}

// Takes the photos a file action has dealt with out of the groups, the indexes, the stats and the
// list. The scroll position stays.
export function removeHandledPhotos(paths) {
  const handled = new Set(paths);
  const restoreFocus = keepPhotoFocus(handled);
  for (const path of handled) {
    resultsState.photoByPath.delete(path);
    resultsState.groupIndexByKey.delete(path);
  }
  resultsState.currentGroups = removePathsFromGroups(resultsState.currentGroups, handled);
  renderResultsStats(byId('results-stats'), resultsState.currentGroups);
  if (resultsState.currentGroups.length > 0) {
    emptyBlock('empty-results-message');
    layoutResultsList();
    renderResultsList(true);
    refreshSelectionToolbar();
    restoreFocus();
    return;
  }
  releaseAllThumbnails();
  freeAllCards();
  showEmptyMessage('empty-results-card', 'All duplicates handled!', 'No more similar photos to review.');
  setSpacerHeight(0);
  const vls = resultsState.virtualListState;
  vls.rangeStart = 0;
  vls.rangeEnd = -1;
  vls.totalHeight = 0;
  refreshSelectionToolbar();
  restoreFocus();
}
