// System Scan selection screen: the source list, the scan mode and the threshold slider.
// Wired by the start-up sequence; the source list and slider are filled in with that view.
import { scanState } from '../state/scan-state.js';

// Wires the selection screen (source list, Browse, Start Scan).
export function initSourceManagement() {}

// Wires the threshold slider; runs after initSourceManagement.
export function initThresholdSlider() {}

// The only way the threshold changes, so the slider always shows what the next similar scan sends.
export function showScanThreshold(value) {
  scanState.scanThreshold = value;
}
