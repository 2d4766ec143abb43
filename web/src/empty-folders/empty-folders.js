// Empty folder cleaner: list folders, find the empty folders below them, delete the chosen ones,
// then offer to look again for parents that became empty. Everything lives in page memory.
import { invokeCommand, openDialog } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { byId, el, hide, isShown, plural, show } from '../ui/dom.js';
import { tabbables, topOverlay } from '../ui/focus-trap.js';
import { askModal } from '../ui/modal.js';
import { showNotify } from '../ui/notify.js';
import {
  allSelected, cutErrorText, deleteButtonLabel, deleteModalTexts, failedDeletions,
  mergeParentFolders, resultsTitle, toggleSelectAll,
} from './rules.js';

export const emptyCleanerState = {
  emptyFolderRoots: [], // the folders to search, in the order added
  foundEmptyFolders: [], // the empty folders found, in display order
  selectedEmptyFolders: new Set(), // the ticked folders, in the order ticked
  activeSearch: null, // the search running now: { cancelled }
};

const state = emptyCleanerState;

// --- Screens

export function showEmptyLoading(title, text, cancellable = true) {
  byId('empty-loading-title').textContent = title;
  byId('empty-loading-text').textContent = text;
  (cancellable ? show : hide)(byId('btn-cancel-empty-scan'));
  hide(byId('empty-cleaner-selection'));
  hide(byId('empty-cleaner-results'));
  show(byId('empty-cleaner-loading'));
}

export function hideEmptyLoading() {
  hide(byId('empty-cleaner-loading'));
}

export function updateViewResultsButton() {
  (state.foundEmptyFolders.length > 0 ? show : hide)(byId('btn-view-empty-results'));
}

function showSelectionScreen() {
  hide(byId('empty-cleaner-results'));
  show(byId('empty-cleaner-selection'));
  updateViewResultsButton();
}

function showResultsScreen() {
  hide(byId('empty-cleaner-selection'));
  show(byId('empty-cleaner-results'));
  renderEmptyResults();
}

// The screen to return to when no answer is awaited: the results while there are any.
function showRestingScreen() {
  if (state.foundEmptyFolders.length > 0) showResultsScreen();
  else showSelectionScreen();
}

// --- Folder list

export function renderEmptySources() {
  updateViewResultsButton();
  const container = byId('empty-source-list-container');
  const scan = byId('btn-scan-empty');
  if (!state.emptyFolderRoots.length) {
    hide(container);
    hide(scan);
    return;
  }
  show(container);
  show(scan);
  byId('empty-source-list').replaceChildren(...state.emptyFolderRoots.map((path, index) => {
    const remove = el('button', { className: 'source-remove', type: 'button', text: '✕', dataset: { index } });
    remove.addEventListener('click', () => {
      state.emptyFolderRoots.splice(Number.parseInt(remove.dataset.index, 10), 1);
      renderEmptySources();
    });
    return el('div', { className: 'source-row' }, [el('span', { className: 'source-path', text: path }), remove]);
  }));
}

async function addPaths() {
  let chosen;
  try {
    chosen = await openDialog({ directory: true, multiple: true, title: 'Select folders to scan for empty directories' });
  } catch {
    return;
  }
  if (chosen === null || chosen === undefined) return;
  for (const path of Array.isArray(chosen) ? chosen : [chosen]) {
    if (typeof path === 'string' && path !== '' && !state.emptyFolderRoots.includes(path)) state.emptyFolderRoots.push(path);
  }
  renderEmptySources();
}

// --- Results

export function updateEmptySelectionCount() {
  const k = state.selectedEmptyFolders.size;
  byId('empty-selected-count').textContent = `${k} selected`;
  const button = byId('btn-delete-empty');
  button.disabled = k === 0;
  button.textContent = deleteButtonLabel(k);
  byId('btn-empty-select-all').textContent = allSelected(state.foundEmptyFolders, state.selectedEmptyFolders)
    ? 'Deselect All' : 'Select All';
}

function resultRow(path) {
  const selected = state.selectedEmptyFolders.has(path);
  const box = el('input', { type: 'checkbox', checked: selected });
  const row = el('label', { className: selected ? 'empty-folder-item selected' : 'empty-folder-item', dataset: { path } }, [
    box, el('span', { className: 'empty-folder-path', text: path }),
  ]);
  // A click anywhere on the label reaches the box once, as one change.
  box.addEventListener('change', () => {
    if (box.checked) state.selectedEmptyFolders.add(path);
    else state.selectedEmptyFolders.delete(path);
    row.classList.toggle('selected', box.checked);
    updateEmptySelectionCount();
  });
  return row;
}

export function renderEmptyResults() {
  byId('empty-results-title').textContent = resultsTitle(state.foundEmptyFolders.length);
  byId('empty-folder-list').replaceChildren(...state.foundEmptyFolders.map(resultRow));
  updateEmptySelectionCount();
  updateViewResultsButton();
}

function selectAll() {
  state.selectedEmptyFolders = toggleSelectAll(state.foundEmptyFolders, state.selectedEmptyFolders);
  renderEmptyResults();
}

function clearAndStartOver() {
  state.foundEmptyFolders = [];
  state.selectedEmptyFolders = new Set();
  state.emptyFolderRoots = [];
  showSelectionScreen();
  renderEmptySources();
}

// --- Searching

// Starts a search of the listed folders; answers its record and the command's promise. Cancel marks
// the record of the search running at that moment, and that search's answer is then ignored.
function startSearch(title, text) {
  const search = { cancelled: false };
  state.activeSearch = search;
  showEmptyLoading(title, text, true);
  const answer = invokeCommand(COMMANDS.scanEmptyFolders, { paths: [...state.emptyFolderRoots] });
  answer.finally(() => {
    if (state.activeSearch === search) state.activeSearch = null;
  }).catch(() => {});
  return { search, answer };
}

function cancelSearch() {
  if (state.activeSearch) state.activeSearch.cancelled = true;
  state.activeSearch = null;
  hideEmptyLoading();
  showRestingScreen();
}

// The folders a search found, or null when it was cancelled or failed; a failure is shown over
// the screen that `fallback` brings back.
async function searchAnswer({ search, answer }, fallback) {
  try {
    const found = await answer;
    return search.cancelled ? null : found;
  } catch (error) {
    console.error('Scan failed:', error);
    if (search.cancelled) return null;
    hideEmptyLoading();
    fallback();
    showNotify('error', 'Scan Failed', `Failed to scan for empty folders: ${error}`);
    return null;
  }
}

async function scanForEmptyFolders() {
  if (!state.emptyFolderRoots.length) return;
  const found = await searchAnswer(
    startSearch('Scanning for empty folders...', 'This may take a moment for large directory trees.'),
    showSelectionScreen);
  if (!found) return;
  state.selectedEmptyFolders = new Set();
  hideEmptyLoading();
  if (!found.length) {
    state.foundEmptyFolders = [];
    showSelectionScreen();
    showNotify('info', 'Scan Complete', 'No empty folders found in the selected paths.');
    return;
  }
  state.foundEmptyFolders = [...found];
  showResultsScreen();
}

export function askRescanForParents() {
  return askModal(byId('rescan-empty-modal'), byId('btn-rescan-empty-yes'), byId('btn-rescan-empty-no'));
}

// After a deletion: looks again for folders that became empty.
async function searchForEmptiedParents() {
  const remaining = state.foundEmptyFolders.length > 0;
  const found = await searchAnswer(
    startSearch('Checking for empty parents...', 'Scanning for newly empty folders.'), showRestingScreen);
  if (!found) return;
  hideEmptyLoading();
  if (!remaining) {
    if (found.length) {
      state.foundEmptyFolders = [...found];
      showResultsScreen();
      await showNotify('info', 'Found Empty Folders', `Found ${found.length} newly empty ${plural(found.length, 'folder')}.`);
    } else {
      showSelectionScreen();
      await showNotify('success', 'All Clean', 'No more empty folders found.');
    }
    return;
  }
  const { folders, added } = mergeParentFolders(state.foundEmptyFolders, found);
  state.foundEmptyFolders = folders;
  if (added) await showNotify('info', 'Found Empty Folders', `Found ${added} newly empty parent ${plural(added, 'folder')}.`);
  else await showNotify('info', 'No New Folders', 'No newly empty parent folders found.');
  showResultsScreen();
}

// --- Deleting

// The deletion's notices and question follow one another while no screen of the view is shown, so
// the control they came from is hidden when they close and the focus strays out of the view. Once
// the screen the flow ends on is shown, the focus goes back to the delete button or, when that is
// hidden or disabled, to the first control of the screen, from which Tab goes on in the view.
function focusBackInView() {
  const view = byId('empty-cleaner-view');
  const controls = view ? tabbables(view) : [];
  if (!isShown(view) || topOverlay() || controls.includes(document.activeElement)) return;
  const origin = byId('btn-delete-empty');
  const screen = [byId('empty-cleaner-results'), byId('empty-cleaner-selection')].find(isShown);
  (controls.includes(origin) ? origin : (screen && tabbables(screen)[0]) ?? controls[0])?.focus();
}

function dropFolders(removed) {
  state.foundEmptyFolders = state.foundEmptyFolders.filter((path) => !removed.has(path));
  state.selectedEmptyFolders = new Set([...state.selectedEmptyFolders].filter((path) => !removed.has(path)));
}

async function deleteSelected() {
  const k = state.selectedEmptyFolders.size;
  if (k === 0) return;
  const { title, text } = deleteModalTexts(k);
  byId('delete-empty-modal-title').textContent = title;
  byId('delete-empty-modal-text').textContent = text;
  const confirmed = await askModal(byId('delete-empty-modal'), byId('btn-delete-empty-yes'), byId('btn-delete-empty-no'));
  if (!confirmed) return;
  const paths = [...state.selectedEmptyFolders];
  showEmptyLoading('Deleting folders...', 'Removing selected empty folders.', false);
  let count;
  try {
    count = await invokeCommand(COMMANDS.deleteEmptyFolders, { paths });
  } catch (error) {
    console.error('Delete failed:', error);
    // The folders that were removed before the failures leave the list; the others stay as they were.
    const failed = failedDeletions(paths, error);
    if (failed) dropFolders(new Set(paths.filter((path) => !failed.has(path))));
    hideEmptyLoading();
    showResultsScreen();
    await showNotify('error', 'Delete Failed', `Failed to delete folders: ${cutErrorText(error)}`);
    focusBackInView();
    return;
  }
  dropFolders(new Set(paths));
  state.selectedEmptyFolders = new Set();
  hideEmptyLoading();
  await showNotify('success', 'Folders Deleted', `Successfully deleted ${count} ${plural(count, 'folder')}.`);
  if (await askRescanForParents()) await searchForEmptiedParents();
  else showRestingScreen();
  focusBackInView();
}

// Wires every control of the view; does nothing when the view's markup is missing.
export function initEmptyFolderCleaner() {
  if (!byId('btn-empty-browse')) return;
  const on = (id, handler) => byId(id).addEventListener('click', handler);
  on('btn-empty-browse', addPaths);
  on('btn-scan-empty', scanForEmptyFolders);
  on('btn-cancel-empty-scan', cancelSearch);
  on('btn-view-empty-results', () => showResultsScreen());
  on('btn-empty-back', () => showSelectionScreen());
  on('btn-empty-select-all', selectAll);
  on('btn-empty-clear', clearAndStartOver);
  on('btn-delete-empty', deleteSelected);
}
