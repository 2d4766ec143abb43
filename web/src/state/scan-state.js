// Shared state of the sources and the scan runs (System Scan and catalogue scans). Created once
// when the page script is evaluated; the source list and the threshold come from local storage.
import { readSources, readThreshold } from './storage.js';

export const scanState = {
  sourceFolders: [], // the System Scan source list
  scanThreshold: 9, // 1 to 13, the threshold the next similar scan sends
  scanMode: 'similar', // mode of the scan being run or last loaded
  currentScanType: undefined, // scan type of the shown results
  pendingScanType: undefined, // scan type the next System Scan hands to compute_hashes
  scanCancelRequested: false,
  scanInProgress: false,
};

// Puts the state back to its initial values and reads the stored ones again.
export function initScanState() {
  Object.assign(scanState, {
    sourceFolders: readSources(),
    scanThreshold: readThreshold(),
    scanMode: 'similar',
    currentScanType: undefined,
    pendingScanType: undefined,
    scanCancelRequested: false,
    scanInProgress: false,
  });
}
