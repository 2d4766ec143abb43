import { describe, expect, it } from 'vitest';
import { formatRelativeTime, historyActionText, historyIcon, historyScanContext } from './history-lines.js';

const entry = (fields) => ({ id: 1, success_count: 2, failed_count: 0, destination: null, timestamp: 0, ...fields });
const line = (fields) => {
  const { text, dest, context } = historyActionText(entry(fields));
  return text + (dest ?? '') + context;
};

describe('historyIcon', () => {
  it.each([
    ['move', '📁'],
    ['recycle', '♻️'],
    ['delete', '🗑️'],
    ['photos_album', '📁'],
    ['rename', '📄'],
    ['', '📄'],
    [undefined, '📄'],
    ['toString', '📄'], // no inherited property counts as an action type
  ])('%j -> %s', (type, icon) => {
    expect(historyIcon(type)).toBe(icon);
  });
});

describe('historyActionText', () => {
  const path30 = `/${'a'.repeat(29)}`;
  const path31 = `/${'b'.repeat(25)}/tail`;
  it.each([
    [{ action_type: 'recycle', success_count: 1 }, 'Recycled 1 file', null],
    [{ action_type: 'recycle', success_count: 0 }, 'Recycled 0 files', null],
    [{ action_type: 'delete', success_count: 3 }, 'Deleted 3 files permanently', null],
    [{ action_type: 'delete', success_count: 1 }, 'Deleted 1 file permanently', null],
    [{ action_type: 'move', success_count: 1, destination: '/srv/sorted' }, 'Moved 1 file ', '→ /srv/sorted'],
    [{ action_type: 'move', destination: null }, 'Moved 2 files ', '→ folder'],
    [{ action_type: 'move', destination: '' }, 'Moved 2 files ', '→ folder'],
    [{ action_type: 'move', destination: path30 }, 'Moved 2 files ', `→ ${path30}`],
    [{ action_type: 'move', destination: path31 }, 'Moved 2 files ', `→ ...${path31.slice(-27)}`],
    [{ action_type: 'photos_album', success_count: 1, destination: '/ignored' }, 'Added 1 file to album ', 'Duplicates by MarlowQuint'],
    [{ action_type: 'rename', success_count: 4 }, 'rename 4 files', null],
  ])('%j', (fields, text, dest) => {
    const parts = historyActionText(entry(fields));
    expect(parts).toEqual({ text, dest, context: '' });
  });

  it('keeps a 31-character destination to "..." and its last 27 characters', () => {
    expect(path31).toHaveLength(31);
    expect(historyActionText(entry({ action_type: 'move', destination: path31 })).dest).toBe(`→ ...${'b'.repeat(22)}/tail`);
  });

  it.each([
    [{ scan_type: 'system_scan', scan_mode: 'similar' }, 'Recycled 2 files · System Scan · Similar'],
    [{ scan_type: 'photos_app', scan_mode: null }, 'Recycled 2 files · Photos.app'],
    [{ scan_type: '', scan_mode: 'EXACT' }, 'Recycled 2 files · Exact'],
    [{ scan_type: 'mystery', scan_mode: 'fuzzy' }, 'Recycled 2 files · mystery · fuzzy'],
    [{ scan_type: null, scan_mode: '' }, 'Recycled 2 files'],
    [{}, 'Recycled 2 files'],
  ])('scan context %j', (fields, text) => {
    expect(line({ action_type: 'recycle', ...fields })).toBe(text);
  });

  it('historyScanContext joins the labels after a middle dot', () => {
    expect(historyScanContext('lightroom_classic', 'exact')).toBe(' · Lightroom Classic · Exact');
    expect(historyScanContext(undefined, undefined)).toBe('');
  });
});

describe('formatRelativeTime', () => {
  const now = Date.UTC(2024, 5, 20, 12, 0, 0);
  const ago = (ms) => (now - ms) / 1000;
  const MIN = 60_000;
  const HOUR = 60 * MIN;
  const DAY = 24 * HOUR;
  it.each([
    ['a timestamp in the future', -5 * MIN, 'Just now'],
    ['0 s', 0, 'Just now'],
    ['59 s', 59_000, 'Just now'],
    ['60 s', MIN, '1m ago'],
    ['59 min', 59 * MIN, '59m ago'],
    ['60 min', HOUR, '1h ago'],
    ['23 h 59 min', DAY - MIN, '23h ago'],
    ['24 h', DAY, '1d ago'],
    ['6 d 23 h', 7 * DAY - HOUR, '6d ago'],
  ])('%s ago -> %s', (_, elapsed, text) => {
    expect(formatRelativeTime(ago(elapsed), now)).toBe(text);
  });

  it('from seven days on: the short local date without the year', () => {
    const timestamp = ago(7 * 24 * 3_600_000);
    const expected = new Date(timestamp * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
    expect(formatRelativeTime(timestamp, now)).toBe(expected);
    expect(expected).not.toMatch(/2024/);
  });
});
