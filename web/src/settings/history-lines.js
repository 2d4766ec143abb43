// The texts of one action-history row: its icon, its action line and its relative time. Pure
// functions; the view builds the row from them with text nodes.
import { plural } from '../ui/dom.js';
import { scanModeLabel, scanTypeLabel } from '../ui/format.js';

const ICONS = {
  move: '📁',
  recycle: '♻️',
  delete: '🗑️',
  photos_album: '📁',
};
const OTHER_ICON = '📄';
const ALBUM_NAME = 'Duplicates by MarlowQuint';
const DESTINATION_MAX = 30;
const DESTINATION_TAIL = 27;

export function historyIcon(actionType) {
  return Object.hasOwn(ICONS, actionType) ? ICONS[actionType] : OTHER_ICON;
}

function present(value) {
  return value !== undefined && value !== null && value !== '';
}

// A long destination keeps its end, where the folder's own name is.
function shortDestination(destination) {
  if (!present(destination)) return 'folder';
  const text = String(destination);
  return text.length > DESTINATION_MAX ? `...${text.slice(-DESTINATION_TAIL)}` : text;
}

// " · System Scan · Similar", or "" when the entry names neither a scan type nor a mode.
export function historyScanContext(scanType, scanMode) {
  const labels = [];
  if (present(scanType)) labels.push(scanTypeLabel(scanType));
  if (present(scanMode)) labels.push(scanModeLabel(scanMode));
  return labels.length ? ` · ${labels.join(' · ')}` : '';
}

// The action line in three parts: the text, the destination shown after it (null when the action
// has none) and the scan context ("" when there is none).
export function historyActionText(entry) {
  const n = entry.success_count;
  const counted = `${n} ${plural(n, 'file')}`;
  let text;
  let dest = null;
  switch (entry.action_type) {
    case 'move':
      text = `Moved ${counted} `;
      dest = `→ ${shortDestination(entry.destination)}`;
      break;
    case 'recycle':
      text = `Recycled ${counted}`;
      break;
    case 'delete':
      text = `Deleted ${counted} permanently`;
      break;
    case 'photos_album':
      text = `Added ${counted} to album `;
      dest = ALBUM_NAME;
      break;
    default:
      text = `${entry.action_type} ${counted}`;
  }
  return { text, dest, context: historyScanContext(entry.scan_type, entry.scan_mode) };
}

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

// "Just now", "5m ago", "3h ago", "6d ago", or the short local date ("Mar 4") from a week on.
export function formatRelativeTime(timestamp, now = Date.now()) {
  const elapsed = now - timestamp * 1000;
  const minutes = Math.floor(elapsed / MINUTE_MS);
  const hours = Math.floor(elapsed / HOUR_MS);
  const days = Math.floor(elapsed / DAY_MS);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 7) return `${days}d ago`;
  return new Date(timestamp * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}
