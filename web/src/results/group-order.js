// The "Sort by" select: the load order, recoverable space or photo count.
import { resultsState } from '../state/results-state.js';
import { readSortPreference, writeSortPreference } from '../state/settings-state.js';
import { byId } from '../ui/dom.js';
import { groupSortComparators } from './group-rules.js';
import { releaseAllThumbnails } from './thumbnails.js';
import { layoutResultsList, renderResultsList } from './virtual-list.js';

function comparatorFor(key) {
  const comparators = groupSortComparators(resultsState.groupIndexByKey);
  return Object.hasOwn(comparators, key) ? comparators[key] : undefined;
}

// Puts currentGroups in the stored order.
export function sortLoadedGroups() {
  const compare = comparatorFor(readSortPreference());
  if (compare && resultsState.currentGroups.length > 0) resultsState.currentGroups.sort(compare);
}

// Change handler of the select: stores the order, sorts, and draws the list again from the top.
export function applyGroupSort() {
  const select = byId('group-sort');
  if (!select) return;
  writeSortPreference(select.value);
  const compare = comparatorFor(select.value);
  if (compare) resultsState.currentGroups.sort(compare);
  const container = byId('results-virtualizer');
  if (container) container.scrollTop = 0;
  releaseAllThumbnails();
  resultsState.virtualListState.rangeStart = 0;
  resultsState.virtualListState.rangeEnd = -1;
  layoutResultsList();
  requestAnimationFrame(() => renderResultsList(true));
}

export function initGroupSort() {
  const select = byId('group-sort');
  if (!select) return;
  select.value = readSortPreference();
  select.addEventListener('change', applyGroupSort);
}
