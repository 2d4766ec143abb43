// The Results header (scan time, type, mode, threshold) and the footer's three statistics.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { scanState } from '../state/scan-state.js';
import { el } from '../ui/dom.js';
import { formatBytes, scanModeLabel, scanTypeLabel } from '../ui/format.js';
import { formatCount, formatScanTime, wastedBytes } from './group-rules.js';

const DASH = '—';

function metaValue(itemId) {
  return document.querySelector(`#${itemId} .meta-value`);
}

function setMeta(itemId, text) {
  const value = metaValue(itemId);
  if (value) value.textContent = text;
}

// Fills the header from a ScanMetadata record, or dashes without one. The scanned threshold is
// asked without waiting; its answer is shown only while `isCurrent()` holds (the load that asked
// is still the latest).
export function renderScanHeader(meta, isCurrent = () => true) {
  const threshold = document.getElementById('threshold-badge-value');
  if (!meta || typeof meta !== 'object') {
    for (const id of ['meta-scan-time', 'meta-scan-type', 'meta-scan-mode']) setMeta(id, DASH);
    if (threshold) threshold.textContent = DASH;
    return;
  }
  setMeta('meta-scan-time', formatScanTime(meta.scan_date));
  setMeta('meta-scan-type', scanTypeLabel(meta.scan_type));
  setMeta('meta-scan-mode', scanModeLabel(meta.scan_mode));
  const item = document.getElementById('meta-threshold');
  if (meta.scan_mode !== 'similar') {
    if (item) item.style.display = 'none';
    return;
  }
  if (item) item.style.display = 'flex';
  const show = (value) => {
    if (isCurrent() && threshold) threshold.textContent = String(value ?? scanState.scanThreshold);
  };
  invokeCommand(COMMANDS.getScannedThreshold).then(show, () => show(null));
}

function statItem(label, value) {
  return el('div', { className: 'stat-item' }, [
    el('span', { className: 'label', text: label }),
    el('span', { className: 'value', text: value }),
  ]);
}

// Total groups, redundant photos and wasted space of `groups`.
export function renderResultsStats(element, groups) {
  if (!element) return;
  let photos = 0;
  let wasted = 0;
  for (const group of groups) {
    photos += group.photos.length;
    wasted += wastedBytes(group);
  }
  element.replaceChildren(
    statItem('Total Groups', formatCount(groups.length)),
    statItem('Redundant Photos', formatCount(photos - groups.length)),
    statItem('Wasted Space', formatBytes(wasted)),
  );
}
