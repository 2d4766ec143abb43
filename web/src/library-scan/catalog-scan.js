// Catalogue scan run from a Library Scan card: import, fingerprints, grouping, then Results; or the
// cancel clean-up, the failure notice, or the start-failure notice, each back to Library Scan.
// Published on the window as startCatalogScan when the page script is evaluated.
import { invokeCommand, invokeWithProgress, isCancellation } from '../bridge/bridge.js';
import { COMMANDS, EVENTS } from '../bridge/names.js';
import { clickTab } from '../shell/navigation.js';
import { refreshPhotoCount } from '../shell/photo-count.js';
import { scanState } from '../state/scan-state.js';
import { byId, hide, show } from '../ui/dom.js';
import { showNotify } from '../ui/notify.js';
import { confirmFreshScan } from '../system-scan/consent.js';
import { computeHashesArgs } from '../system-scan/hash-args.js';
import { beginRun } from '../system-scan/run-lock.js';
import {
  armCancel, finishCancelledRun, hideScanningScreen, setLines, setMeta, startElapsed, stopElapsed,
} from '../system-scan/scan-screen.js';
import { CATALOG_TEXTS as T, classifyCatalogError, errorText } from '../system-scan/scan-texts.js';
import { openResultsView } from '../system-scan/system-run.js';
import { normalizeMode, normalizeThreshold } from '../system-scan/threshold.js';

const RESULTS_DELAY_MS = 1000;

function returnToLibraryScan() {
  hideScanningScreen();
  clickTab('library-scan');
}

// The scanning screen of the System Scan view, opened from the Library Scan view.
function showCatalogScreen() {
  show(byId('dashboard-view'));
  hide(byId('library-scan-view'));
  hide(byId('selection-screen'));
  show(byId('scanning-screen'));
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('active', item.dataset.tab === 'dashboard');
  }
}

// Every failure of the run that is not a cancel answered at once. A failure in here reaches the
// start-failure handling through the caller.
async function handleFailure(error, run) {
  stopElapsed();
  scanState.scanInProgress = false;
  if (isCancellation(error, scanState.scanCancelRequested)) {
    await finishCancelledRun(run, T, returnToLibraryScan);
    return;
  }
  console.error('Catalog scan failed:', error);
  const { lines, notice } = classifyCatalogError(errorText(error));
  setLines(lines);
  // A failed run may already have changed the store: the import empties it first.
  await refreshPhotoCount();
  await showNotify(...notice);
  returnToLibraryScan();
}

async function handleStartFailure(error) {
  stopElapsed();
  scanState.scanInProgress = false;
  console.error('Catalog scan initialization failed:', error);
  await refreshPhotoCount();
  await showNotify('error', 'Scan Failed',
    `Unable to start catalog scan: ${errorText(error)}. Please check that the catalog is accessible.`);
  returnToLibraryScan();
}

// Sends one command of the run with its progress events; a failure is answered as { failed }.
async function step(name, args, listeners) {
  try {
    return { value: (await invokeWithProgress(name, args, listeners)) ?? {} };
  } catch (error) {
    return { failed: error };
  }
}

// Import, fingerprints and grouping. Answers undefined when the run completed, or the command
// failure that ended it.
async function importAndGroupSteps({ libraryType, catalogPath, libraryName, mode, threshold }, run) {
  setLines(T.start(libraryName));
  const imported = await step(COMMANDS.scanCatalog, { libraryType, catalogPath },
    [[EVENTS.catalogScanProgress, (event) => setLines(T.catalogProgress(event.payload ?? {}))]]);
  if ('failed' in imported) return imported;
  const found = imported.value;
  stopElapsed();
  if (!(Number(found.images_found) > 0)) throw new Error('No locally available photos found in catalog.');
  setLines(T.imported(found));

  setLines(T.fingerprints());
  const hashed = await step(COMMANDS.computeHashes, computeHashesArgs({ mode, threshold, scanType: libraryType }), [
    [EVENTS.hashProgress, (event) => setLines(T.hashProgress(event.payload ?? {}))],
    [EVENTS.similarityProgress, (event) => setLines(T.similarity(event.payload ?? {}))],
  ]);
  if ('failed' in hashed) return hashed;

  scanState.scanInProgress = false;
  setLines(T.complete(found.images_found, libraryName));
  await refreshPhotoCount();
  run.later(RESULTS_DELAY_MS, () => {
    hideScanningScreen();
    openResultsView();
  });
  return undefined;
}

async function importAndGroup(options, run) {
  showCatalogScreen();
  scanState.scanCancelRequested = false;
  scanState.scanInProgress = true;
  setMeta({ label: `Scanning: ${options.libraryName}`, tooltip: options.catalogPath, mode: options.mode });
  armCancel();
  startElapsed();

  let failure;
  try {
    const ended = await importAndGroupSteps(options, run);
    if (!ended) return;
    failure = ended.failed;
    // The command's own "CANCELLED", or the user's Cancel: clean up; a clean-up that fails goes
    // through the failure handling like any other error.
    if (failure === 'CANCELLED' || scanState.scanCancelRequested) {
      try {
        await finishCancelledRun(run, T, returnToLibraryScan);
        return;
      } catch (cleanupError) {
        failure = cleanupError;
      }
    }
  } catch (error) {
    failure = error;
  }
  // A failure inside the failure handling reaches the start-failure handling.
  await handleFailure(failure, run);
}

async function run(options, handle) {
  scanState.scanMode = options.mode;
  try {
    if (await invokeCommand(COMMANDS.hasScanResults)) {
      if (!(await confirmFreshScan())) return;
    }
    await importAndGroup(options, handle);
  } catch (error) {
    await handleStartFailure(error);
  }
}

// Scans one photo library and ends in Results. Settles when the run has ended; never rejects.
// Refused while another scan holds the run lock. The previous results are not cleared here: the
// import clears them as its first step.
export async function startCatalogScan(libraryType, catalogPath, libraryName, mode, threshold) {
  const handle = beginRun();
  if (!handle) {
    console.warn('A scan is already running; this start is ignored.');
    return;
  }
  const options = {
    libraryType,
    catalogPath,
    libraryName,
    mode: normalizeMode(mode || 'similar'),
    threshold: normalizeThreshold(threshold),
  };
  try {
    await run(options, handle);
  } catch (error) {
    console.error('Catalog scan run failed:', error);
  } finally {
    handle.finish();
  }
}
