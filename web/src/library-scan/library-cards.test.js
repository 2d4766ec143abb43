import { describe, expect, it } from 'vitest';
import { buildCardRecords, getCatalogConsolidationMessage, shortenPath } from './library-cards.js';

const TYPES = ['lightroom_classic', 'lightroom_cc', 'photos_app'];
const card = (library_type, name, path, detected, isOverridden = false) => ({ library_type, name, path, detected, isOverridden });

describe('library cards', () => {
  it.each([
    ['nothing detected, defaults named', [
      { library_type: 'lightroom_classic', name: 'Adobe Lightroom Classic', path: '', detected: false },
      { library_type: 'lightroom_cc', name: 'Adobe Lightroom CC', path: '/h/Library/Group Containers/com.adobe.lightroomCC', detected: false },
      { library_type: 'photos_app', name: 'Photos Library', path: '/h/Pictures/Photos Library.photoslibrary', detected: false },
    ], {}, [
      card('lightroom_classic', 'Adobe Lightroom Classic', '', false),
      card('lightroom_cc', 'Adobe Lightroom CC', '/h/Library/Group Containers/com.adobe.lightroomCC', false),
      card('photos_app', 'Photos Library', '/h/Pictures/Photos Library.photoslibrary', false),
    ]],
    ['detected libraries are ready', [
      { library_type: 'lightroom_classic', name: 'Main', path: '/h/Pictures/Lightroom/Main.lrcat', detected: true },
      { library_type: 'photos_app', name: '', path: '/h/P.photoslibrary', detected: true },
    ], {}, [
      card('lightroom_classic', 'Main', '/h/Pictures/Lightroom/Main.lrcat', true),
      card('lightroom_cc', 'Adobe Lightroom CC', '', false),
      card('photos_app', 'Photos Library', '/h/P.photoslibrary', true),
    ]],
    ['an override makes a card ready and keeps the detected name', [
      { library_type: 'lightroom_classic', name: 'Adobe Lightroom Classic', path: '', detected: false },
    ], { lightroom_classic: '/x/Other.lrcat', photos_app: '' }, [
      card('lightroom_classic', 'Adobe Lightroom Classic', '/x/Other.lrcat', true, true),
      card('lightroom_cc', 'Adobe Lightroom CC', '', false),
      card('photos_app', 'Photos Library', '', false),
    ]],
    ['no libraries in the reply: overrides alone', undefined, { photos_app: '/p/L.photoslibrary' }, [
      card('lightroom_classic', 'Adobe Lightroom Classic', '', false),
      card('lightroom_cc', 'Adobe Lightroom CC', '', false),
      card('photos_app', 'Photos Library', '/p/L.photoslibrary', true, true),
    ]],
    ['the first record of a type counts; detected without a path is not ready', [
      { library_type: 'lightroom_cc', name: 'First', path: '', detected: true },
      { library_type: 'lightroom_cc', name: 'Second', path: '/c', detected: true },
    ], {}, [
      card('lightroom_classic', 'Adobe Lightroom Classic', '', false),
      card('lightroom_cc', 'First', '', false),
      card('photos_app', 'Photos Library', '', false),
    ]],
  ])('%s', (_, libraries, overrides, cards) => {
    expect(buildCardRecords(libraries, overrides, TYPES)).toEqual(cards);
  });

  it.each([
    ['/a/b', '/a/b'],
    ['/a/b/c', '.../a/b/c'],
    ['/Users/me/Pictures/Lightroom/Main.lrcat', '.../Pictures/Lightroom/Main.lrcat'],
    ['a/b/c', 'a/b/c'],
    ['/a/b\\c\\d', '/a/b\\c\\d'],
  ])('path %s shows as %s', (path, shown) => {
    expect(shortenPath(path)).toBe(shown);
  });

  it.each([
    ['lightroom_classic', 'Lightroom Classic:\nGo to Library → Find Missing Photos to update your catalog and remove '
      + 'references to moved or deleted files.'],
    ['LIGHTROOM_CC', 'Lightroom CC:\nUse Find Missing Photos or sync to update your catalog after moving or deleting files.'],
    ['photos_app', null],
    ['system_scan', null],
    ['', null],
    [undefined, null],
  ])('catalogue tip for %j', (type, tip) => {
    expect(getCatalogConsolidationMessage(type)).toBe(tip);
  });
});
