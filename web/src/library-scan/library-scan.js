// Library Scan view: detected photo libraries and their cards, path overrides, the view's own mode
// and threshold, and the catalogue tips.
import { invokeCommand, openDialog } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { readLibraryPathOverrides, writeLibraryPathOverrides } from '../state/settings-state.js';
import { RECOMMENDED_THRESHOLD } from '../system-scan/threshold.js';
import { byId, el, hide, show } from '../ui/dom.js';
import { offersMacLibraries } from '../ui/platform.js';
import { cancelExtraction, runLibraryPathExtraction } from './hand-over.js';
import {
  CATALOG_TIPS_TEXT, CATALOG_TYPES, buildCardRecords, cardTypes, displayName, libraryCard,
} from './library-cards.js';

export { getCatalogConsolidationMessage } from './library-cards.js';

const view = { onLibraryScanned: undefined };

// Each detection carries its own number: only the latest one's answer reaches the cards.
let detectionToken = 0;

function hasNotify() {
  return typeof window.showNotify === 'function';
}

// A notice that is skipped until the page has published showNotify.
function noticeIfReady(kind, title, text) {
  if (hasNotify()) window.showNotify(kind, title, text);
}

// A notice that falls back to the browser's alert until the page has published showNotify.
export function noticeOrAlert(kind, title, text) {
  if (hasNotify()) window.showNotify(kind, title, text);
  else window.alert(`${title}\n\n${text}`);
}

export function getLibraryScanSettings() {
  const select = byId('library-scan-mode-select');
  const slider = byId('library-scan-threshold-slider');
  const mode = select && select.value ? select.value : 'similar';
  const threshold = slider ? Number.parseInt(slider.value, 10) : RECOMMENDED_THRESHOLD;
  return { mode, threshold };
}

function loadingBlock() {
  return el('div', { className: 'libraries-loading' }, [el('div', { className: 'spinner-small' }), 'Detecting libraries...']);
}

function errorBlock() {
  return el('div', { className: 'libraries-error' }, [el('p', { text: 'Failed to detect libraries. Please try again.' })]);
}

function onScanClick(button) {
  const { type, path, name } = button.dataset;
  if (CATALOG_TYPES.includes(type)) {
    const { mode, threshold } = getLibraryScanSettings();
    window.startCatalogScan(type, path, name, mode, threshold);
  } else {
    runLibraryPathExtraction(type, path, name, view.onLibraryScanned);
  }
}

// Runs one detection and renders the cards. A detection started later supersedes this one, whose
// answer is then dropped: an override changed during a detection shows at once.
export async function refreshLibraries() {
  const grid = byId('libraries-grid');
  if (!grid) return;
  detectionToken += 1;
  const token = detectionToken;
  grid.replaceChildren(loadingBlock());
  let reply;
  try {
    reply = await invokeCommand(COMMANDS.detectLibraries);
  } catch (error) {
    console.error('[LibraryScan] Failed to detect libraries:', error);
    if (token === detectionToken) grid.replaceChildren(errorBlock());
    return;
  }
  if (token !== detectionToken) return;
  const cards = buildCardRecords(reply?.libraries, readLibraryPathOverrides(), cardTypes());
  grid.replaceChildren(...cards.map(libraryCard));
  for (const button of grid.querySelectorAll('.library-scan-btn')) {
    button.addEventListener('click', () => onScanClick(button));
  }
  for (const button of grid.querySelectorAll('.library-reset-default-btn')) {
    button.addEventListener('click', () => resetLibraryPathOverride(button.dataset.libraryType));
  }
}

function logDetached(promise) {
  promise.catch((error) => console.error('[LibraryScan] Refresh failed:', error));
}

export function setLibraryPathOverride(type, path) {
  const overrides = readLibraryPathOverrides();
  overrides[type] = path;
  writeLibraryPathOverrides(overrides);
  logDetached(refreshLibraries());
  noticeIfReady('success', 'Path updated', `"${displayName(type)}" will use the selected path. Scan works as before.`);
}

export function resetLibraryPathOverride(type) {
  const overrides = readLibraryPathOverrides();
  delete overrides[type];
  writeLibraryPathOverrides(overrides);
  logDetached(refreshLibraries());
  noticeIfReady('success', 'Reset to default', `"${displayName(type)}" will use the default location again.`);
}

const CHOOSERS = [
  {
    id: 'btn-add-lrcat',
    type: 'lightroom_classic',
    options: { directory: false, multiple: false, filters: [{ name: 'Lightroom Catalog', extensions: ['lrcat'] }] },
    failure: ['[LibraryScan] Set catalog path failed:', 'Could not open file dialog.'],
  },
  {
    id: 'btn-add-lrcc',
    type: 'lightroom_cc',
    options: { directory: true, multiple: false },
    failure: ['[LibraryScan] Set Lightroom CC path failed:', 'Could not open folder dialog.'],
  },
  {
    id: 'btn-add-photos-library',
    type: 'photos_app',
    options: { directory: true, multiple: false },
    failure: ['[LibraryScan] Set Photos library path failed:', 'Could not open folder dialog.'],
    accept: (path) => path.includes('.photoslibrary'),
  },
];

async function choosePath({ type, options, failure, accept }) {
  let chosen;
  try {
    chosen = await openDialog(options);
  } catch (error) {
    console.error(failure[0], error);
    noticeIfReady('error', 'Error', failure[1]);
    return;
  }
  if (typeof chosen !== 'string' || chosen === '') return;
  if (accept && !accept(chosen)) {
    noticeIfReady('warning', 'Invalid folder', 'Please select your Photos library folder (ending in .photoslibrary).');
    return;
  }
  setLibraryPathOverride(type, chosen);
}

function showHelp() {
  noticeOrAlert('info', 'Post-move catalog tips', CATALOG_TIPS_TEXT);
}

// Wires the view once; detection starts when the tab is first opened.
export function initLibraryScan(options = {}) {
  view.onLibraryScanned = options.onLibraryScanned;
  if (!byId('libraries-grid')) {
    console.warn('[LibraryScan] DOM elements not found - module not initialized');
    return;
  }
  const select = byId('library-scan-mode-select');
  const control = byId('library-scan-threshold-control');
  const slider = byId('library-scan-threshold-slider');
  const number = byId('library-threshold-value-display');
  const applyMode = () => {
    if (control && select) (select.value === 'similar' ? show : hide)(control);
  };
  if (select) {
    select.value = 'similar';
    select.addEventListener('change', applyMode);
  }
  if (slider) {
    slider.value = String(RECOMMENDED_THRESHOLD);
    if (number) number.textContent = String(RECOMMENDED_THRESHOLD);
    slider.addEventListener('input', () => {
      if (number) number.textContent = slider.value;
    });
  }
  applyMode();
  byId('btn-library-help')?.addEventListener('click', showHelp);
  byId('btn-refresh-libraries')?.addEventListener('click', () => logDetached(refreshLibraries()));
  byId('btn-cancel-extraction')?.addEventListener('click', cancelExtraction);
  if (offersMacLibraries()) show(byId('btn-add-photos-library'));
  for (const chooser of CHOOSERS) byId(chooser.id)?.addEventListener('click', () => choosePath(chooser));
  console.log('[LibraryScan] Module initialized');
}
