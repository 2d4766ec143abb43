import { describe, expect, it } from 'vitest';
import {
  cutErrorText, deleteButtonLabel, deleteModalTexts, failedDeletions, mergeParentFolders, resultsTitle,
  sortDeepestFirst, toggleSelectAll,
} from './rules.js';

describe('counted texts', () => {
  it.each([
    [0, 'Found 0 empty folders', 'Delete 0 empty folders?', '0 folders will be permanently deleted. This cannot be undone.', 'Delete Selected'],
    [1, 'Found 1 empty folder', 'Delete 1 empty folder?', '1 folder will be permanently deleted. This cannot be undone.', 'Delete Selected (1)'],
    [3, 'Found 3 empty folders', 'Delete 3 empty folders?', '3 folders will be permanently deleted. This cannot be undone.', 'Delete Selected (3)'],
  ])('%d', (n, title, modalTitle, modalText, button) => {
    expect(resultsTitle(n)).toBe(title);
    expect(deleteModalTexts(n)).toEqual({ title: modalTitle, text: modalText });
    expect(deleteButtonLabel(n)).toBe(button);
  });
});

describe('toggleSelectAll', () => {
  const found = ['/a', '/b', '/c'];
  it.each([
    ['nothing selected', [], ['/a', '/b', '/c']],
    ['some selected keep their order first', ['/c', '/a'], ['/c', '/a', '/b']],
    ['all selected by hand: cleared', ['/b', '/c', '/a'], []],
  ])('%s', (_, selected, after) => {
    expect([...toggleSelectAll(found, new Set(selected))]).toEqual(after);
  });
  it('with nothing found selects nothing', () => {
    expect([...toggleSelectAll([], new Set())]).toEqual([]);
  });
});

describe('merging the search for emptied parents', () => {
  it.each([
    ['new parents join, deepest first, ties in order',
      ['/r/x/y/z', '/r/q'], ['/r/x/y', '/r/q', '/r/x/y/z', '/r/p'],
      ['/r/x/y/z', '/r/x/y', '/r/q', '/r/p'], 2],
    ['nothing new', ['/r/a/b', '/r/c'], ['/r/c', '/r/a/b'], ['/r/a/b', '/r/c'], 0],
    ['Windows separators count as depth', ['/r/a'], ['C:\\r\\a\\b\\c'], ['C:\\r\\a\\b\\c', '/r/a'], 1],
    ['a folder found twice (overlapping roots) is listed twice, as a first search lists it', ['/r/a/b'], ['/r/z', '/r/z'], ['/r/a/b', '/r/z', '/r/z'], 2],
  ])('%s', (_, found, answer, folders, added) => {
    expect(mergeParentFolders(found, answer)).toEqual({ folders, added });
  });

  it('sortDeepestFirst is stable', () => {
    expect(sortDeepestFirst(['/a/1', '/b', '/a/2', '/c/d/e', '/a/3'])).toEqual(['/c/d/e', '/a/1', '/a/2', '/a/3', '/b']);
  });
});

describe('cutErrorText', () => {
  const TAIL = '\n… (truncated; see console for full details)';
  it.each([
    [800, 800, ''],
    [801, 800, TAIL],
    [5000, 800, TAIL],
    [0, 0, ''],
  ])('%d characters show %d and %j', (length, kept, tail) => {
    const text = 'x'.repeat(length);
    expect(cutErrorText(text)).toBe(text.slice(0, kept) + tail);
  });
});

describe('failedDeletions', () => {
  const sent = ['/t/a', '/t/b', '/t/a b', '/t/gone'];
  it.each([
    ['the paths named in the error lines',
      'Deleted 2 folders. Errors:\n/t/b: Directory not empty\n/t/a b: Permission denied', ['/t/b', '/t/a b']],
    ['one line', 'Deleted 0 folders. Errors:\n/t/a: Directory not empty', ['/t/a']],
  ])('%s', (_, error, failed) => {
    expect([...failedDeletions(sent, error)]).toEqual(failed);
  });
  it.each([
    ['another error', 'invalid type: null, expected a sequence'],
    ['a look-alike inside another text', 'oops Deleted 1 folders. Errors:\n/t/a: x'],
    ['no error text', undefined],
  ])('%s tells nothing', (_, error) => {
    expect(failedDeletions(sent, error)).toBeNull();
  });
});
