// Small text helpers shared by the views.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// The markup-safe form of a text, for the few places where markup cannot be avoided; everywhere
// else paths, names and native error texts are set as text nodes or attribute values.
export function escapeHtml(text) {
  if (text === undefined || text === null || text === '') return '';
  return String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// Writes hundredths as the shortest decimal text: 150 -> "1.5", 100 -> "1", 11774 -> "117.74".
function hundredthsText(hundredths) {
  const whole = hundredths / 100n;
  const cents = hundredths % 100n;
  if (cents === 0n) return whole.toString();
  return `${whole}.${cents.toString().padStart(2, '0').replace(/0$/, '')}`;
}

// A byte count as a short text: "0 B", "1023 B", "1.5 KB", "117.74 MB". Rounded to two decimals,
// halves away from zero, in exact integer arithmetic (1152 bytes are 1.125 KB, written "1.13 KB").
// The units stop at TB, so 1024 TB and more stay in TB ("1024 TB") instead of naming no unit.
export function formatBytes(n) {
  const value = Number(n);
  if (!Number.isFinite(value) || value <= 0) return '0 B';
  const bytes = BigInt(Math.round(value));
  if (bytes === 0n) return '0 B';
  let index = 0;
  while (index < BYTE_UNITS.length - 1 && bytes >= 1024n ** BigInt(index + 1)) index += 1;
  const divisor = 1024n ** BigInt(index);
  const hundredths = (bytes * 200n + divisor) / (divisor * 2n);
  return `${hundredthsText(hundredths)} ${BYTE_UNITS[index]}`;
}

const SCAN_TYPE_LABELS = {
  system_scan: 'System Scan',
  lightroom_classic: 'Lightroom Classic',
  lightroom_cc: 'Lightroom CC',
  windows_photos: 'Windows Photos',
  photos_app: 'Photos.app',
};

// Display label of a stored scan type; an unknown type is shown as received.
export function scanTypeLabel(type) {
  if (type === undefined || type === null || type === '') return '—';
  return SCAN_TYPE_LABELS[String(type).toLowerCase()] ?? type;
}

const SCAN_MODE_LABELS = { exact: 'Exact', similar: 'Similar' };

export function scanModeLabel(mode) {
  if (mode === undefined || mode === null || mode === '') return '—';
  return SCAN_MODE_LABELS[String(mode).toLowerCase()] ?? mode;
}
