import { describe, expect, it } from 'vitest';
import { makeGroups } from '../../test/results-fixtures.js';
import {
  captionText, computeRecoverableBytes, formatCount, formatScanTime, groupKey, groupSortComparators,
  groupsLeftEmpty, nearestPhotos, photoTooltip, removePathsFromGroups, showMoreText,
} from './group-rules.js';

const photo = (fields) => ({
  path: '/p/a.jpg', name: 'a.jpg', size: 1536, date_taken: null, date_created: null, width: 0, height: 0,
  selected: false, ...fields,
});

describe('counts and sizes', () => {
  it.each([
    [9999, (9999).toLocaleString()],
    [10000, '10k'],
    [12345, '12.3k'],
    [999949, '999.9k'],
    [1500000, '1.5M'],
    [2000000, '2M'],
  ])('formatCount(%d) is %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });

  it.each([
    [[5, 3, 3], 6],
    [[4, 4], 4],
    [[7], 0],
    [[], 0],
  ])('sizes %j leave %d recoverable bytes', (sizes, bytes) => {
    expect(computeRecoverableBytes({ photos: sizes.map((size) => ({ size })) })).toBe(bytes);
  });
});

describe('scan time', () => {
  const now = new Date(2024, 2, 4, 18, 0);
  it.each([
    [0, '—'],
    [null, '—'],
  ])('%j reads %s', (seconds, text) => {
    expect(formatScanTime(seconds, now)).toBe(text);
  });
  it('says Today on the same day, else the month and day', () => {
    const time = (d) => d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
    const today = new Date(2024, 2, 4, 9, 5);
    const earlier = new Date(2024, 1, 29, 23, 59);
    expect(formatScanTime(today.getTime() / 1000, now)).toBe(`Today, ${time(today)}`);
    expect(formatScanTime(earlier.getTime() / 1000, now))
      .toBe(`${earlier.toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}, ${time(earlier)}`);
  });
});

describe('slot texts', () => {
  it.each([
    ['eighteen chars.jpg', 'eighteen chars.jpg'],
    ['nineteen chars.jpeg', 'nineteen chars.…'],
  ])('the caption of %s starts with %s', (name, shown) => {
    expect(captionText(photo({ name })).split('\n')).toEqual([shown, '1.5 KB', 'N/A']);
  });

  it('takes the name from the path when the record has none, and "Unknown" when neither has one', () => {
    expect(captionText(photo({ name: '', path: 'C:\\pics\\x.png' })).split('\n')[0]).toBe('x.png');
    expect(captionText(photo({ name: '', path: '/pics/' })).split('\n')[0]).toBe('Unknown');
  });

  it('writes the seven tooltip lines', () => {
    const taken = 1700000000;
    const text = photoTooltip(photo({ width: 640, height: 480, date_taken: taken }));
    expect(text.split('\n')).toEqual([
      'Name: a.jpg', 'Type: JPG', 'Size: 1.5 KB', 'Dimensions: 640 x 480',
      `Date Taken: ${new Date(taken * 1000).toLocaleString()}`, 'Date Created: N/A', 'Location: /p/a.jpg',
    ]);
  });

  it.each([
    ['/p/x.cr2', true],
    ['/p/x.NEF', true],
    ['/p/x.raf', false],
  ])('the tooltip of %s carries the RAW note: %s', (path, note) => {
    const lines = photoTooltip(photo({ path, name: 'x' })).split('\n');
    expect(lines.at(-1) === 'Note: RAW formats may show preview dimensions').toBe(note);
    expect(lines[3]).toBe('Dimensions: Unknown');
  });

  it.each([
    [26, 25, 'Show 1 more (1 remaining)'],
    [80, 25, 'Show 25 more (55 remaining)'],
    [80, 50, 'Show 25 more (30 remaining)'],
    [80, 75, 'Show 5 more (5 remaining)'],
    [80, 80, null],
    [3, 3, null],
  ])('%d photos with %d shown: %s', (count, shown, text) => {
    expect(showMoreText(count, shown)).toBe(text);
  });
});

describe('sort orders', () => {
  const groups = () => [
    { photos: [{ path: 'a', size: 1 }, { path: 'a2', size: 1 }], _wastedCache: 1 },
    { photos: [{ path: 'b', size: 5 }, { path: 'b2', size: 5 }, { path: 'b3', size: 5 }], _wastedCache: 10 },
    { photos: [{ path: 'c', size: 1 }, { path: 'c2', size: 1 }], _wastedCache: 1 },
    { photos: [{ path: 'd', size: 9 }, { path: 'd2', size: 9 }], _wastedCache: 9 },
  ];
  const keys = (list) => list.map(groupKey);
  const index = new Map(groups().map((g, i) => [groupKey(g), i]));

  it.each([
    ['wasted', false, ['b', 'd', 'a', 'c']],
    ['count', false, ['b', 'a', 'c', 'd']],
    ['default', true, ['a', 'b', 'c', 'd']],
  ])('%s (from the load order reversed: %s) gives %j, equal groups keeping their order', (key, reversed, order) => {
    const list = reversed ? groups().reverse() : groups();
    list.sort(groupSortComparators(index)[key]);
    expect(keys(list)).toEqual(order);
  });

  it('sorts a group whose first photo is gone as the first of the load', () => {
    const list = groups();
    list[3].photos.shift();
    list.sort(groupSortComparators(index).default);
    expect(keys(list)).toEqual(['a', 'd2', 'b', 'c']);
  });
});

describe('removePathsFromGroups', () => {
  it('drops handled photos, recomputes the recoverable bytes and keeps groups of two or more', () => {
    const groups = makeGroups(3, { photosOf: (i) => [2, 3, 2][i], sizeOf: (i, j) => 10 * (j + 1) });
    const handled = new Set(['/photos/g0/p1.jpg', '/photos/g1/p2.jpg']);
    const left = removePathsFromGroups(groups, handled);
    expect(left.map((g) => g.photos.map((p) => p.path))).toEqual([
      ['/photos/g1/p0.jpg', '/photos/g1/p1.jpg'],
      ['/photos/g2/p0.jpg', '/photos/g2/p1.jpg'],
    ]);
    expect(left.map((g) => g._wastedCache)).toEqual([10, undefined]);
  });

  it('takes every photo of 10,000 groups out in one pass', () => {
    const groups = makeGroups(10000);
    const handled = new Set(groups.flatMap((g) => g.photos.map((p) => p.path)));
    expect(removePathsFromGroups(groups, handled)).toEqual([]);
  });
});

describe('groupsLeftEmpty', () => {
  // Groups of 3, 2 and 1 photos, as left after earlier actions; the last two share a photo.
  const groups = () => [
    ...makeGroups(2, { photosOf: (i) => [3, 2][i] }),
    { photos: [{ path: '/photos/g1/p1.jpg' }] },
    { photos: [] },
  ];
  const P = (g, p) => `/photos/g${g}/p${p}.jpg`;
  it.each([
    ['nothing', 0, []],
    ['all but one photo of the groups of 3 and 2, so the one-photo group', 1, [P(0, 1), P(0, 2), P(1, 1)]],
    ['every photo of the first group', 1, [P(0, 0), P(0, 1), P(0, 2)]],
    ['a photo shared by two groups, with the rest of one', 2, [P(1, 0), P(1, 1)]],
    ['every photo, in another order and twice', 3, [P(1, 1), P(0, 2), P(1, 0), P(0, 0), P(0, 1), P(0, 0)]],
    ['paths that are in no group', 0, ['/elsewhere/a.jpg']],
  ])('%s: %i', (_, count, paths) => {
    expect(groupsLeftEmpty(groups(), paths)).toBe(count);
  });
});

describe('the photos nearest to one that leaves the list', () => {
  const GROUPS = [['a0', 'a1'], ['b0', 'b1', 'b2', 'b3'], ['c0', 'c1']];
  const all = GROUPS.flat();
  const without = (...gone) => new Set(all.filter((path) => !gone.includes(path)));

  it.each([
    ['the ones after it in its group, then those before it, closest first', 'b1', without('b1'),
      ['b2', 'b3', 'b0', 'c0', 'c1', 'a1', 'a0']],
    ['the last of its group: the one before it first', 'b3', without('b3'), ['b2', 'b1', 'b0', 'c0', 'c1', 'a1', 'a0']],
    ['a group gone with it: the next group, then the one before from its last back', 'a0', without('a0', 'a1'),
      ['b0', 'b1', 'b2', 'b3', 'c0', 'c1']],
    ['the last group gone: the groups before, from the last photo back', 'c1', without('c0', 'c1'),
      ['b3', 'b2', 'b1', 'b0', 'a1', 'a0']],
    ['nothing left', 'a0', new Set(), []],
    ['a path not shown', 'z', without(), []],
  ])('%s', (_, origin, listed, expected) => {
    expect(nearestPhotos(GROUPS, origin, listed)).toEqual(expected);
  });
});
