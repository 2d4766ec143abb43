// One System Scan run: stored-results consent, the folder walk, fingerprints and grouping, then
// Results; or the cancel clean-up, the failed screen, or the start-failure notice.
import { invokeCommand, invokeWithProgress, isCancellation } from '../bridge/bridge.js';
import { COMMANDS, EVENTS } from '../bridge/names.js';
import { refreshPhotoCount } from '../shell/photo-count.js';
import { scanState } from '../state/scan-state.js';
import { byId, formatCount, show } from '../ui/dom.js';
import { showNotify } from '../ui/notify.js';
import { confirmFreshScan } from './consent.js';
import { computeHashesArgs } from './hash-args.js';
import { beginRun } from './run-lock.js';
import {
  armCancel, enableCancel, finishCancelledRun, hideScanningScreen, setLines, setMeta, showScanningScreen, showSelectionScreen,
  startElapsed, stopElapsed,
} from './scan-screen.js';
import { SYSTEM_TEXTS as T, errorText } from './scan-texts.js';
import { foldersLabel } from './source-rules.js';
import { normalizeMode, normalizeThreshold } from './threshold.js';

const RESULTS_DELAY_MS = 1000;

const EMPTY_LIST_TEXT = 'Please add at least one folder to scan. Use "Add Path" to choose directories.';

// Opens Results as a click on its sidebar item does; the Results view loads its groups on entry.
export function openResultsView() {
  const item = byId('nav-results');
  if (!item) return;
  show(item);
  item.click();
}

function cloudSkippedText(n) {
  const count = formatCount(n);
  return n === 1
    ? `${count} cloud-only file was skipped. Sync your cloud storage to include them.`
    : `${count} cloud-only files were skipped. Sync your cloud storage to include them.`;
}

// A failure once the scanning screen shows. A cancel clean-up that fails here reaches the
// start-failure handling through the caller.
async function handleRunFailure(error, run) {
  stopElapsed();
  scanState.scanInProgress = false;
  if (isCancellation(error, scanState.scanCancelRequested)) {
    await finishCancelledRun(run, T, showSelectionScreen);
    return;
  }
  console.error('Scan failed:', error);
  setLines(T.failed(errorText(error)));
  // A failed run may already have changed the store: the walk empties it first.
  await refreshPhotoCount();
}

// A command of the run failed: a cancellation is cleaned up (its own failure going through the run
// failure handling once), anything else is shown as failed.
async function endAfterError(error, run) {
  let failure = error;
  if (isCancellation(error, scanState.scanCancelRequested)) {
    try {
      await finishCancelledRun(run, T, showSelectionScreen);
      return;
    } catch (cleanupError) {
      failure = cleanupError;
    }
  }
  await handleRunFailure(failure, run);
}

async function handleStartFailure(error) {
  stopElapsed();
  scanState.scanInProgress = false;
  console.error('Scan initialization failed:', error);
  await refreshPhotoCount();
  await showNotify('error', 'Scan Failed',
    `Unable to start scan: ${errorText(error)}. Please check database permissions or restart the application.`);
  showSelectionScreen();
  enableCancel();
}

// Walk, fingerprints and grouping, on the scanning screen.
async function scanAndGroup(mode, run) {
  const folders = [...scanState.sourceFolders];
  showScanningScreen();
  scanState.scanCancelRequested = false;
  scanState.scanInProgress = true;
  setMeta({ label: foldersLabel(folders), tooltip: folders.join('\n'), mode });
  armCancel();
  startElapsed();
  setLines(T.start());

  let found;
  try {
    found = await invokeWithProgress(COMMANDS.scanFolders, { folders },
      [[EVENTS.scanProgress, (event) => setLines(T.scanProgress(event.payload ?? {}))]]);
  } catch (error) {
    await endAfterError(error, run);
    return;
  }
  found = found ?? {};
  stopElapsed();
  setLines(T.foldersDone(found));

  const listeners = [[EVENTS.hashProgress, (event) => setLines(T.hashProgress(event.payload ?? {}))]];
  if (mode === 'similar') {
    listeners.push([EVENTS.similarityProgress, (event) => setLines(T.similarity(event.payload ?? {}))]);
  }
  const args = computeHashesArgs({
    mode,
    threshold: normalizeThreshold(scanState.scanThreshold),
    scanType: scanState.pendingScanType,
  });
  try {
    await invokeWithProgress(COMMANDS.computeHashes, args, listeners);
  } catch (error) {
    await endAfterError(error, run);
    return;
  }

  setLines(T.complete());
  scanState.scanInProgress = false;
  await refreshPhotoCount();
  const cloud = Number(found.cloud_skipped) || 0;
  if (cloud > 0) showNotify('info', 'Cloud Files Skipped', cloudSkippedText(cloud));
  run.later(RESULTS_DELAY_MS, () => {
    hideScanningScreen();
    openResultsView();
  });
}

async function run(mode, handle) {
  if (scanState.sourceFolders.length === 0) {
    await showNotify('info', 'Select paths first', EMPTY_LIST_TEXT);
    return;
  }
  const runMode = normalizeMode(mode);
  scanState.scanMode = runMode;
  try {
    if (await invokeCommand(COMMANDS.hasScanResults)) {
      if (!(await confirmFreshScan())) return;
      await invokeCommand(COMMANDS.clearDatabase);
      await refreshPhotoCount();
    }
    await scanAndGroup(runMode, handle);
  } catch (error) {
    await handleStartFailure(error);
  }
}

// Starts a System Scan of the source list in `mode` ("similar" or "exact"). Settles when the run
// has taken its last step; never rejects. Refused while another scan holds the run lock.
export async function startSystemScan(mode) {
  const handle = beginRun();
  if (!handle) {
    console.warn('A scan is already running; this start is ignored.');
    return;
  }
  try {
    await run(mode, handle);
  } catch (error) {
    console.error('Scan run failed:', error);
  } finally {
    handle.finish();
  }
}
