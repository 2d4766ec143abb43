// System Scan selection screen: the source list, the scan mode and the threshold slider.
import { openDialog } from '../bridge/bridge.js';
import { scanState } from '../state/scan-state.js';
import { writeSources, writeThreshold } from '../state/storage.js';
import { byId, el, hide, show } from '../ui/dom.js';
import { showNotify } from '../ui/notify.js';
import { mergeSourceFolder } from './source-rules.js';
import { startSystemScan } from './system-run.js';
import { RECOMMENDED_THRESHOLD, normalizeThreshold } from './threshold.js';

export { isSameOrInsideFolder, normalizeSourcePath } from './source-rules.js';

const EMPTY_LIST_TOOLTIP = 'Add at least one folder to start scanning.';

// Merges `path` into the source list (in place); neither stores nor redraws.
export function addSourceFolder(path) {
  return mergeSourceFolder(scanState.sourceFolders, path);
}

export function saveSourceFolders() {
  writeSources(scanState.sourceFolders);
}

export function updateThresholdVisibility() {
  const control = byId('scan-threshold-control');
  const select = byId('scan-mode-select');
  if (!control || !select) return;
  (select.value === 'similar' ? show : hide)(control);
}

function removeSourceAt(index) {
  if (!Number.isInteger(index) || index < 0 || index >= scanState.sourceFolders.length) return;
  scanState.sourceFolders.splice(index, 1);
  saveSourceFolders();
  renderSourceList();
}

function sourceRow(path, index) {
  const remove = el('button', { className: 'btn-remove', type: 'button', text: '✕', dataset: { index } });
  remove.addEventListener('click', () => removeSourceAt(Number.parseInt(remove.dataset.index, 10)));
  return el('div', { className: 'source-item' }, [el('span', { className: 'path', text: path, title: path }), remove]);
}

// Redraws the list and the controls that depend on it. Start Scan stays enabled: an empty list is
// answered by the run's own notice.
export function renderSourceList() {
  const container = byId('source-list-container');
  const list = byId('source-list');
  const actions = byId('scan-actions');
  if (!container || !list || !actions) return;
  const start = byId('btn-start-scan');
  show(actions);
  if (scanState.sourceFolders.length === 0) {
    hide(container);
    if (byId('scan-threshold-control')) updateThresholdVisibility();
    if (start) start.title = EMPTY_LIST_TOOLTIP;
    return;
  }
  show(container);
  start?.removeAttribute('title');
  updateThresholdVisibility();
  list.replaceChildren(...scanState.sourceFolders.map(sourceRow));
}

// Sets the threshold the next similar scan sends, and the slider, number and mark that show it.
// Every change of the threshold comes through here. Does not store.
export function showScanThreshold(value) {
  const threshold = normalizeThreshold(value);
  scanState.scanThreshold = threshold;
  const slider = byId('scan-similarity-slider');
  if (slider) slider.value = String(threshold);
  const number = byId('threshold-value-display');
  if (number) number.textContent = String(threshold);
  const mark = byId('threshold-recommended');
  if (mark) (threshold === RECOMMENDED_THRESHOLD ? show : hide)(mark);
}

async function browse() {
  let chosen;
  try {
    chosen = await openDialog({ directory: true, multiple: false });
  } catch (error) {
    console.error('Browse failed:', error);
    return;
  }
  if (typeof chosen !== 'string' || chosen === '') return;
  scanState.currentScanType = undefined;
  scanState.pendingScanType = undefined;
  const result = addSourceFolder(chosen);
  if (result.success) {
    saveSourceFolders();
    renderSourceList();
    if (result.removed.length > 0) {
      showNotify('info', 'Folders Merged',
        `Added "${chosen}"\nRemoved ${result.removed.length} subfolder(s) that were already covered.`);
    }
  } else if (result.isDuplicate) {
    const cover = result.message.slice(result.message.indexOf('"'));
    showNotify('info', 'Already Covered', `This folder is already covered by:\n${cover}`);
  }
}

export function initSourceManagement() {
  const browseButton = byId('btn-browse');
  const start = byId('btn-start-scan');
  const select = byId('scan-mode-select');
  if (!browseButton || !start || !select || !byId('source-list-container') || !byId('source-list')) {
    console.error('Source management elements not found');
    return;
  }
  select.value = 'similar';
  updateThresholdVisibility();
  renderSourceList();
  select.addEventListener('change', updateThresholdVisibility);
  browseButton.addEventListener('click', browse);
  start.addEventListener('click', () => startSystemScan(select.value));
}

export function initThresholdSlider() {
  const slider = byId('scan-similarity-slider');
  if (!slider) return;
  showScanThreshold(scanState.scanThreshold);
  slider.addEventListener('input', () => {
    showScanThreshold(Number.parseInt(slider.value, 10));
    writeThreshold(scanState.scanThreshold);
  });
}
