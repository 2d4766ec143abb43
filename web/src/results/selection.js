// Photo selection: checkboxes, "Select All But One", the bulk rules and "Deselect All".
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { resultsState, setBulkSelectionLock } from '../state/results-state.js';
import { scanState } from '../state/scan-state.js';
import { byId, hide, isShown, show } from '../ui/dom.js';
import { showNotify } from '../ui/notify.js';
import { offersPhotosAlbum } from '../ui/platform.js';
import { pathsToMark } from './selection-rules.js';
import { renderResultsList } from './virtual-list.js';

const SELECT_ALL_BUT_ONE = 'Select All But One';
const ACTION_BUTTONS = ['btn-deselect-all', 'btn-fix-duplicates', 'btn-move-selected', 'btn-recycle-selected',
  'btn-delete-selected'];

// The marks of one photo go to the store one after another, so the store ends with the last click.
// `confirmed` is the store's value as far as the answers tell.
const markChains = new Map(); // path -> { tail, pending, confirmed }

export function isPhotosLibraryMode() {
  return offersPhotosAlbum() && scanState.currentScanType === 'photos_app';
}

function setShown(node, shown) {
  if (node) node.classList.toggle('hidden', !shown);
}

// Recounts the marks and brings the toolbar and the drawn thumbnails in line with them.
export function refreshSelectionToolbar() {
  const toolbar = byId('action-toolbar');
  const count = byId('selection-count');
  const view = byId('results-view');
  if (!toolbar || !count || !view || !isShown(view)) return;

  let n = 0;
  for (const group of resultsState.currentGroups) {
    for (const photo of group.photos ?? []) if (photo.selected === true) n += 1;
  }
  count.textContent = String(n);
  for (const id of ACTION_BUTTONS) {
    const button = byId(id);
    if (button) button.disabled = n === 0;
  }
  const album = isPhotosLibraryMode();
  setShown(byId('btn-fix-duplicates'), album);
  for (const id of ['btn-move-selected', 'btn-recycle-selected', 'btn-delete-selected']) setShown(byId(id), !album);
  const bulk = byId('btn-auto-select');
  if (bulk) {
    bulk.disabled = false;
    show(bulk);
  }

  const list = byId('results-list');
  if (!list) return;
  for (const img of list.querySelectorAll('.thumbnail img')) {
    const path = img.dataset.path;
    if (path === undefined) continue;
    const marked = resultsState.photoByPath.get(path)?.selected === true;
    const box = img.closest('.thumbnail');
    box.classList.toggle('selected', marked);
    const checkbox = box.closest('.thumbnail-card')?.querySelector('.thumbnail-checkbox');
    if (checkbox) {
      checkbox.classList.toggle('checked', marked);
      checkbox.setAttribute('aria-pressed', marked ? 'true' : 'false');
    }
  }
}

// A click on a slot's checkbox (the list's delegated listener has already prevented the default).
// Answers a promise that settles once this click's mark has been answered.
export function toggleThumbnailSelection(slot) {
  if (resultsState.bulkSelectionActive) return Promise.resolve();
  const path = slot?.dataset?.path;
  const photo = path === undefined ? undefined : resultsState.photoByPath.get(path);
  if (!photo) return Promise.resolve();
  const previous = photo.selected === true;
  const next = !previous;
  photo.selected = next;

  let chain = markChains.get(path);
  if (!chain) {
    chain = { tail: Promise.resolve(), pending: 0, confirmed: previous };
    markChains.set(path, chain);
  }
  chain.pending += 1;
  const step = chain.tail.then(async () => {
    let failed = false;
    try {
      await invokeCommand(COMMANDS.toggleSelection, { path, selected: next });
      chain.confirmed = next;
    } catch (error) {
      failed = true;
      console.error('Failed to toggle selection:', error);
    }
    chain.pending -= 1;
    if (chain.pending === 0) {
      markChains.delete(path);
      // A later click still on its way decides the mark; only the last answer may put it back.
      if (failed) photo.selected = chain.confirmed;
    }
    refreshSelectionToolbar();
  });
  chain.tail = step;
  return step;
}

// A click on a card's "Select All But One" button.
export async function selectAllButOne(button) {
  if (!button || button.disabled || resultsState.bulkSelectionActive) return;
  const label = button.querySelector('.auto-select-label') ?? button;
  button.disabled = true;
  label.textContent = 'Selecting...';
  try {
    const group = resultsState.currentGroups[Number.parseInt(button.dataset.groupIndex, 10)];
    const photos = group?.photos ?? [];
    if (photos.length < 2) return;
    let kept = photos[0];
    for (const photo of photos) if ((photo.size ?? 0) > (kept.size ?? 0)) kept = photo;
    const marked = [];
    for (const photo of photos) {
      photo.selected = photo !== kept;
      if (photo !== kept) marked.push(photo.path);
    }
    refreshSelectionToolbar();
    renderResultsList(true);
    try {
      await invokeCommand(COMMANDS.toggleSelectionBatch, { paths: marked, selected: true });
      await invokeCommand(COMMANDS.toggleSelection, { path: kept.path, selected: false });
    } catch (error) {
      console.error('Batch selection failed:', error);
    }
  } finally {
    button.disabled = resultsState.bulkSelectionActive;
    label.textContent = SELECT_ALL_BUT_ONE;
  }
}

// Applies a keep rule to the page's records: every photo unmarked, then all but the kept one of
// each group marked. An unknown rule marks nothing.
export function applySelectionRuleLocally(rule) {
  for (const group of resultsState.currentGroups) {
    for (const photo of group.photos ?? []) photo.selected = false;
  }
  for (const path of pathsToMark(resultsState.currentGroups, rule)) {
    const photo = resultsState.photoByPath.get(path);
    if (photo) photo.selected = true;
  }
}

async function applyBulkRule(rule) {
  const modal = byId('bulk-select-modal');
  const content = byId('bulk-select-content');
  if (!content || content.classList.contains('loading')) return;
  content.classList.add('loading');
  const loading = byId('bulk-select-loading');
  if (loading) loading.textContent = 'Applying selection... please wait';
  try {
    await invokeCommand(COMMANDS.applySelectionRule, { groups: resultsState.currentGroups, rule });
    applySelectionRuleLocally(rule);
    resultsState.bulkSelectionActive = true;
    setBulkSelectionLock(true);
    refreshSelectionToolbar();
    hide(modal);
  } catch (error) {
    console.error('Bulk selection failed:', error);
    await showNotify('error', 'Selection Failed', `Failed to apply bulk selection rule: ${error}`);
  } finally {
    content.classList.remove('loading');
  }
}

// Installs the handlers of the "Bulk Selection" dialog.
export function installBulkSelectionDialog() {
  const opener = byId('btn-auto-select');
  const modal = byId('bulk-select-modal');
  if (!opener || !modal) return;
  opener.addEventListener('click', () => show(modal));
  byId('btn-bulk-cancel')?.addEventListener('click', () => {
    if (!byId('bulk-select-content')?.classList.contains('loading')) hide(modal);
  });
  for (const button of modal.querySelectorAll('.rule-option')) {
    button.addEventListener('click', () => applyBulkRule(button.dataset.rule));
  }
}

// "Deselect All": the store first; the page changes only once the store has answered.
export async function deselectAll() {
  try {
    await invokeCommand(COMMANDS.clearSelectionsInDb);
  } catch {
    return;
  }
  for (const group of resultsState.currentGroups) {
    for (const photo of group.photos ?? []) photo.selected = false;
  }
  resultsState.bulkSelectionActive = false;
  setBulkSelectionLock(false);
  refreshSelectionToolbar();
}
