// A library without a catalogue scan (Windows Photos): its photo paths are read by the native side,
// reduced to their folders and handed to the System Scan source list, where the user reviews them
// and starts an ordinary folder scan.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { clickTab } from '../shell/navigation.js';
import { scanState } from '../state/scan-state.js';
import {
  addSourceFolder, renderSourceList, saveSourceFolders, showScanThreshold, updateThresholdVisibility,
} from '../system-scan/sources.js';
import { NO_PHOTOS_NOTICE_TEXT } from '../system-scan/scan-texts.js';
import { byId, formatCount, hide, show } from '../ui/dom.js';
import { showNotify } from '../ui/notify.js';
import { getLibraryScanSettings, noticeOrAlert } from './library-scan.js';

const WINDOWS_11_TEXT = 'Windows 11 Photos app stores photos in OneDrive cloud and does not maintain a local '
  + 'database index. Use "Add Folder" to scan your Pictures folder, or System Scan to find photos on your computer.';

// Notices for a failed extraction, first matching row wins (case-sensitive substring tests).
const EXTRACTION_ERRORS = [
  [['no items in Item table', 'database is empty'], 'info', 'No Photos in This Library', WINDOWS_11_TEXT],
  [['No photos found', 'No photos could be matched'], 'info', 'No Photos in This Library', NO_PHOTOS_NOTICE_TEXT],
  [['database is locked'], 'error', 'Scan Failed',
    'The library database is locked. Please close the application (Lightroom, Photos) and try again.'],
  [['not found'], 'error', 'Scan Failed', 'Library database not found. The library may have been moved or deleted.'],
  [['Failed to prepare query', 'no such table'], 'error', 'Scan Failed',
    'Unable to read library format. The database structure may be incompatible.'],
  [['Windows 11 compatibility issue'], 'info', 'Windows 11 Photos App', WINDOWS_11_TEXT],
];

// The notice [kind, title, text] for an extraction's error text.
export function classifyExtractionError(text) {
  for (const [markers, kind, title, notice] of EXTRACTION_ERRORS) {
    if (markers.some((marker) => text.includes(marker))) return [kind, title, notice];
  }
  return ['error', 'Scan Failed', `Failed to scan library: ${text}`];
}

// The folders holding the photos, each once, in the order first seen. A path without a "/" past
// its first character has no folder.
export function parentFolders(paths) {
  const folders = [];
  const seen = new Set();
  for (const path of paths) {
    const text = String(path);
    const cut = text.lastIndexOf('/');
    if (cut <= 0) continue;
    const folder = text.slice(0, cut);
    if (seen.has(folder)) continue;
    seen.add(folder);
    folders.push(folder);
  }
  return folders;
}

// The extraction whose panel is shown (0: none). A cancelled or superseded extraction's answer is
// dropped; its failure is still reported.
let extractionSeq = 0;
let shownExtraction = 0;

function showPanel(libraryName) {
  hide(byId('library-selection-screen'));
  show(byId('library-extraction-progress'));
  const title = byId('extraction-title');
  if (title) title.textContent = `Scanning ${libraryName}`;
  const status = byId('extraction-status');
  if (status) status.textContent = 'Reading library catalog...';
}

function closePanel() {
  hide(byId('library-extraction-progress'));
  show(byId('library-selection-screen'));
}

// The panel's Cancel: the page forgets the running extraction; the native command is not stopped.
export function cancelExtraction() {
  shownExtraction = 0;
  closePanel();
}

export async function runLibraryPathExtraction(libraryType, path, libraryName, onLibraryScanned) {
  extractionSeq += 1;
  const token = extractionSeq;
  shownExtraction = token;
  showPanel(libraryName);
  let reply;
  try {
    reply = await invokeCommand(COMMANDS.extractLibraryPaths, { libraryType, path });
  } catch (error) {
    if (shownExtraction === token) {
      shownExtraction = 0;
      closePanel();
    }
    console.error('[LibraryScan] Failed to scan library:', error);
    noticeOrAlert(...classifyExtractionError(error === undefined || error === null ? '' : String(error)));
    return;
  }
  if (shownExtraction !== token) return;
  shownExtraction = 0;
  const paths = Array.isArray(reply?.paths) ? reply.paths : [];
  if (paths.length === 0) {
    closePanel();
    noticeOrAlert('info', 'No Photos in This Library', NO_PHOTOS_NOTICE_TEXT);
    return;
  }
  if (typeof onLibraryScanned === 'function') {
    onLibraryScanned({ paths, count: reply.count, libraryType, libraryName });
  }
  closePanel();
}

// Replaces the System Scan source list with the folders of the photos, carries the Library Scan's
// mode and threshold over, and opens System Scan; nothing is scanned until the user starts.
export function handleLibraryPathsExtracted({ paths, count, libraryType, libraryName } = {}) {
  console.log(`[Library Scan] Received ${count} photo paths from ${libraryName}`);
  if (!Array.isArray(paths) || paths.length === 0) {
    showNotify('info', 'No Photos in This Library', NO_PHOTOS_NOTICE_TEXT);
    return;
  }
  const folders = parentFolders(paths);
  console.log(`[Library Scan] Found ${folders.length} unique directories containing photos`);
  scanState.sourceFolders.length = 0;
  for (const folder of folders) {
    const result = addSourceFolder(folder);
    if (result.success && result.removed.length > 0) {
      console.log(`[Library Scan] Merged ${result.removed.length} subfolders into ${folder}`);
    }
  }
  console.log(`[Library Scan] Final source count: ${scanState.sourceFolders.length} folders`);
  saveSourceFolders();
  renderSourceList();
  scanState.currentScanType = libraryType || undefined;
  scanState.pendingScanType = libraryType || undefined;
  try {
    const { mode, threshold } = getLibraryScanSettings();
    const select = byId('scan-mode-select');
    if (select) select.value = mode;
    showScanThreshold(threshold);
    updateThresholdVisibility();
  } catch {
    // the source list is already replaced; the settings stay as they were
  }
  clickTab('dashboard');
  const n = formatCount(paths.length);
  const c = scanState.sourceFolders.length;
  const folderWord = `folder${c === 1 ? '' : 's'}`;
  if (libraryType === 'windows_photos') {
    showNotify('success', 'Windows Photos',
      `Extracted ${n} photos in ${c} ${folderWord}. Review the paths below and click Start Scan when ready.`);
  } else {
    showNotify('success', 'Paths Loaded', `Extracted paths from ${libraryName} (${n} photos in ${c} ${folderWord}). `
      + 'Review the paths below and click Start Scan when ready.');
  }
}
