// Pure rules of the Results view: group keys and sizes, counts and times, the sort orders, the
// texts of a thumbnail slot, and the removal of photos that a file action has dealt with.
import { formatBytes } from '../ui/format.js';

export const SLOTS_PER_STEP = 25;

const RAW_TYPES = new Set(['ARW', 'CR2', 'CR3', 'NEF', 'DNG', 'ORF', 'RW2', 'PEF', 'SRW', 'RAW']);
const CAPTION_MAX = 18;
const CAPTION_CUT = 15;

// The key under which a group's load position is kept: its first photo's path.
export function groupKey(group) {
  const first = group?.photos?.[0];
  return first ? first.path : JSON.stringify(group);
}

// Bytes freed by keeping only one largest photo of the group.
export function computeRecoverableBytes(group) {
  const photos = group?.photos ?? [];
  if (photos.length < 2) return 0;
  let total = 0;
  let largest = 0;
  for (const photo of photos) {
    const size = Number(photo.size) || 0;
    total += size;
    if (size > largest) largest = size;
  }
  return total - largest;
}

export function wastedBytes(group) {
  return group._wastedCache ?? computeRecoverableBytes(group);
}

function shortDecimal(value) {
  return value.toFixed(1).replace(/\.0$/, '');
}

// 9,999 / 10k / 12.3k / 1.5M.
export function formatCount(n) {
  if (n < 10000) return Number(n).toLocaleString();
  if (n < 1000000) return `${shortDecimal(n / 1000)}k`;
  return `${shortDecimal(n / 1000000)}M`;
}

// Formatters are made once: a fresh one per call costs more than a whole card's other work.
let formatters;
function fmt() {
  formatters ??= {
    time: new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }),
    monthDay: new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' }),
    dateTime: new Intl.DateTimeFormat(undefined, {
      year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
    }),
    date: new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' }),
  };
  return formatters;
}

// "Today, 14:05" on the day of the scan, else "Mar 4, 14:05"; "—" without a time.
export function formatScanTime(seconds, now = new Date()) {
  if (!seconds) return '—';
  const when = new Date(seconds * 1000);
  const time = fmt().time.format(when);
  if (when.toDateString() === now.toDateString()) return `Today, ${time}`;
  return `${fmt().monthDay.format(when)}, ${time}`;
}

function dateTimeText(seconds) {
  return seconds ? fmt().dateTime.format(new Date(seconds * 1000)) : 'N/A';
}

function dateText(seconds) {
  return seconds ? fmt().date.format(new Date(seconds * 1000)) : 'N/A';
}

export function displayName(photo) {
  if (photo.name) return photo.name;
  const last = String(photo.path ?? '').split(/[/\\]/).pop();
  return last || 'Unknown';
}

export function fileType(path) {
  const text = String(path ?? '');
  const dot = text.lastIndexOf('.');
  return dot < 0 ? '' : text.slice(dot + 1).toUpperCase();
}

export function photoTooltip(photo) {
  const type = fileType(photo.path);
  const lines = [
    `Name: ${displayName(photo)}`,
    `Type: ${type}`,
    `Size: ${formatBytes(photo.size)}`,
    `Dimensions: ${photo.width > 0 ? `${photo.width} x ${photo.height}` : 'Unknown'}`,
    `Date Taken: ${dateTimeText(photo.date_taken)}`,
    `Date Created: ${dateTimeText(photo.date_created)}`,
    `Location: ${photo.path}`,
  ];
  if (RAW_TYPES.has(type)) lines.push('', 'Note: RAW formats may show preview dimensions');
  return lines.join('\n');
}

export function captionText(photo) {
  const name = displayName(photo);
  const shown = name.length > CAPTION_MAX ? `${name.slice(0, CAPTION_CUT)}…` : name;
  return `${shown}\n${formatBytes(photo.size)}\n${dateText(photo.date_created)}`;
}

// The label of a card's show-more button, or null when every photo is shown.
export function showMoreText(photoCount, visibleCount) {
  const remaining = photoCount - visibleCount;
  if (remaining <= 0) return null;
  return `Show ${Math.min(SLOTS_PER_STEP, remaining)} more (${remaining} remaining)`;
}

// The three orders of the "Sort by" select; Array.prototype.sort is stable, so equal groups keep
// their order.
export function groupSortComparators(indexByKey) {
  const loadPosition = (group) => indexByKey.get(groupKey(group)) ?? 0;
  return {
    default: (a, b) => loadPosition(a) - loadPosition(b),
    wasted: (a, b) => (b._wastedCache ?? 0) - (a._wastedCache ?? 0),
    count: (a, b) => b.photos.length - a.photos.length,
  };
}

// Drops the handled paths from the groups (one set lookup per photo, whatever the number of paths)
// and answers the groups that still hold two photos or more, in their order.
export function removePathsFromGroups(groups, handled) {
  const remaining = [];
  for (const group of groups) {
    if (group.photos.some((photo) => handled.has(photo.path))) {
      group.photos = group.photos.filter((photo) => !handled.has(photo.path));
      group._wastedCache = computeRecoverableBytes(group);
    }
    if (group.photos.length >= 2) remaining.push(group);
  }
  return remaining;
}

// The number of groups that acting on `paths` would leave without a photo: those whose every
// remaining photo is among the paths.
export function groupsLeftEmpty(groups, paths) {
  const acted = new Set(paths);
  let count = 0;
  for (const group of groups) {
    const photos = group.photos ?? [];
    if (photos.length > 0 && photos.every((photo) => acted.has(photo.path))) count += 1;
  }
  return count;
}

// The photos to give the focus to when `origin` leaves the list, nearest first: the ones after it
// in its group, then those before it, closest first; then the photos of the next groups, then
// those of the groups before, from the last back. `groups` are the shown groups as lists of paths
// before the removal; only paths in `listed` (what the list holds after it) are answered.
export function nearestPhotos(groups, origin, listed) {
  const at = groups.findIndex((paths) => paths.includes(origin));
  if (at < 0) return [];
  const own = groups[at];
  const index = own.indexOf(origin);
  const order = [
    ...own.slice(index + 1),
    ...own.slice(0, index).reverse(),
    ...groups.slice(at + 1).flat(),
    ...groups.slice(0, at).flat().reverse(),
  ];
  return order.filter((path) => path !== origin && listed.has(path));
}
