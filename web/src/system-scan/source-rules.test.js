import { describe, expect, it } from 'vitest';
import { folderDisplayName, foldersLabel, isSameOrInsideFolder, mergeSourceFolder } from './source-rules.js';

describe('the source merge rule', () => {
  it.each([
    // listed, added, list afterwards, result
    [[], '/p/a', ['/p/a'], { success: true, added: '/p/a', removed: [], message: 'Added "/p/a"' }],
    [['/p/a'], '/p/ab', ['/p/a', '/p/ab'], { success: true, added: '/p/ab', removed: [], message: 'Added "/p/ab"' }],
    [['/p/ab'], '/p/a', ['/p/ab', '/p/a'], { success: true, added: '/p/a', removed: [], message: 'Added "/p/a"' }],
    // case-sensitive: a name differing only in case is another folder
    [['/users/me/pictures'], '/Users/Me/Pictures/', ['/users/me/pictures', '/Users/Me/Pictures/'],
      { success: true, added: '/Users/Me/Pictures/', removed: [], message: 'Added "/Users/Me/Pictures/"' }],
    [['/Users/Me/Pictures'], '/Users/Me/Pictures/', ['/Users/Me/Pictures'],
      { success: false, isDuplicate: true, message: 'This folder is already covered by "/Users/Me/Pictures"' }],
    [['/p/a/'], '/p/a/b', ['/p/a/'],
      { success: false, isDuplicate: true, message: 'This folder is already covered by "/p/a/"' }],
    // a backslash is part of a name, not a separator
    [['/p/a'], '/p/a\\b', ['/p/a', '/p/a\\b'], { success: true, added: '/p/a\\b', removed: [], message: 'Added "/p/a\\b"' }],
    [['/Users/Me/Pictures', '/Users/Me/Desktop/Raw', '/Users/Other'], '/Users/Me', ['/Users/Other', '/Users/Me'],
      { success: true, added: '/Users/Me', removed: ['/Users/Me/Desktop/Raw', '/Users/Me/Pictures'],
        message: 'Added "/Users/Me" and removed 2 subfolder(s)' }],
    [['/a', '/b/c'], '/', ['/'], { success: true, added: '/', removed: ['/b/c', '/a'], message: 'Added "/" and removed 2 subfolder(s)' }],
    [['/'], '/x', ['/'], { success: false, isDuplicate: true, message: 'This folder is already covered by "/"' }],
    [['/p/<b>"q"'], '/p/<b>"q"/r', ['/p/<b>"q"'],
      { success: false, isDuplicate: true, message: 'This folder is already covered by "/p/<b>"q""' }],
    [['/p'], '', ['/p'], { success: false, message: 'No folder selected' }],
    [['/p'], undefined, ['/p'], { success: false, message: 'No folder selected' }],
    // an empty stored entry covers nothing
    [[''], '/p', ['', '/p'], { success: true, added: '/p', removed: [], message: 'Added "/p"' }],
  ])('%j + %j -> %j', (listed, added, after, result) => {
    const folders = [...listed];
    expect(mergeSourceFolder(folders, added)).toEqual(result);
    expect(folders).toEqual(after);
  });

  it.each([
    ['/Users/a/Photos2', '/Users/a/Photos', false],
    ['/Users/a/Photos/x', '/Users/a/Photos/', true],
    ['/anything', '/', true],
    ['/', '/', true],
    ['//', '/', true],
    ['/P/a', '/p', false],
  ])('%s inside %s: %s', (path, folder, inside) => {
    expect(isSameOrInsideFolder(path, folder)).toBe(inside);
  });
});

describe('the folders label', () => {
  it.each([
    [['/home/u/Trips'], 'Scanning: Trips'],
    [['/x/A', '/y/B'], 'Scanning: A, B'],
    [['/x/A', '/y/B', '/z/C'], 'Scanning: A + 2 more'],
    [['/x/Trips', '/1', '/2', '/3', '/4'], 'Scanning: Trips + 4 more'],
    [['/home/u/Trips/'], 'Scanning: /home/u/Trips/'],
    [['/'], 'Scanning: /'],
    [['/a\\b'], 'Scanning: a\\b'],
  ])('%j -> %s', (folders, label) => {
    expect(foldersLabel(folders)).toBe(label);
  });

  it('names a folder by its last part, or its whole path when that is empty', () => {
    expect(['/a/b', 'b', '/a/b/', ''].map(folderDisplayName)).toEqual(['b', 'b', '/a/b/', '']);
  });
});
