// The scanning screen, shared by the System Scan and the catalogue scan: its three lines, the
// folders and mode labels, the Cancel button and the elapsed timer. Each run brings its own texts.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { resetResultsView } from '../results/load.js';
import { refreshPhotoCount } from '../shell/photo-count.js';
import { scanState } from '../state/scan-state.js';
import { byId, hide, show } from '../ui/dom.js';
import { withElapsed } from './scan-texts.js';

const LINE_IDS = { status: 'scan-status', progress: 'scan-progress', detail: 'scan-detail' };
const TICK_MS = 1000;

let elapsedTimer = null;

// Writes the given lines; a line that is undefined keeps its text.
export function setLines(lines) {
  for (const [key, id] of Object.entries(LINE_IDS)) {
    const node = byId(id);
    if (node && lines[key] !== undefined) node.textContent = lines[key];
  }
}

// The labels under the lines: what is scanned (with a tooltip) and in which mode.
export function setMeta({ label, tooltip, mode }) {
  const folders = byId('scan-folders');
  if (folders) {
    folders.textContent = label;
    folders.title = tooltip ?? '';
  }
  const modeLabel = byId('scan-mode');
  if (modeLabel) modeLabel.textContent = `Mode: ${mode === 'exact' ? 'Exact' : 'Similar'}`;
}

export function showScanningScreen() {
  hide(byId('selection-screen'));
  show(byId('scanning-screen'));
}

export function showSelectionScreen() {
  hide(byId('scanning-screen'));
  show(byId('selection-screen'));
}

export function hideScanningScreen() {
  hide(byId('scanning-screen'));
}

// Enables Cancel and gives it this run's action, replacing any earlier run's.
export function armCancel() {
  const button = byId('btn-cancel-scan');
  if (!button) return;
  button.disabled = false;
  button.textContent = 'Cancel Scan';
  button.onclick = requestCancel;
}

export function enableCancel() {
  const button = byId('btn-cancel-scan');
  if (button) button.disabled = false;
}

// The user's Cancel: the page flag, the button, the detail line and the native flag. The running
// command then answers "CANCELLED" and the run cleans up; nothing else happens here.
function requestCancel() {
  scanState.scanCancelRequested = true;
  const button = byId('btn-cancel-scan');
  button.disabled = true;
  button.textContent = 'Canceling...';
  setLines({ detail: 'Canceling scan...' });
  Promise.resolve()
    .then(() => invokeCommand(COMMANDS.cancelScan))
    .catch(() => {});
}

// Every second, the progress line gets the time since `start` as its suffix.
export function startElapsed(start = Date.now()) {
  stopElapsed();
  elapsedTimer = setInterval(() => {
    const line = byId('scan-progress');
    if (line) line.textContent = withElapsed(line.textContent, (Date.now() - start) / 1000);
  }, TICK_MS);
}

export function stopElapsed() {
  if (elapsedTimer !== null) clearInterval(elapsedTimer);
  elapsedTimer = null;
}

const CANCELLED_DELAY_MS = 800;

// The end of a cancelled run, folder or catalogue: the store is emptied, Results forgets its groups,
// the run's own cancelled line shows and, after a pause, `returnTo` brings back the run's first screen.
export async function finishCancelledRun(run, texts, returnTo) {
  stopElapsed();
  scanState.scanInProgress = false;
  await invokeCommand(COMMANDS.clearDatabase);
  await refreshPhotoCount();
  resetResultsView();
  setLines(texts.cancelled());
  run.later(CANCELLED_DELAY_MS, returnTo);
}
