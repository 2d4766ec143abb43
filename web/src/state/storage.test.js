import { describe, expect, it } from 'vitest';
import {
  parseLibraryPathOverrides, parseSortPreference, parseSources, parseTheme, parseThreshold, parseThumbnailSize,
} from './storage.js';

describe('stored values are validated', () => {
  it.each([
    [parseSources, null, []],
    [parseSources, '["/a","/b c"]', ['/a', '/b c']],
    [parseSources, '["/a",3]', []],
    [parseSources, '{"0":"/a"}', []],
    [parseSources, '"/a"', []],
    [parseSources, '[', []],
    [parseThreshold, null, 9],
    [parseThreshold, '5', 5],
    [parseThreshold, '13', 13],
    [parseThreshold, '1', 1],
    [parseThreshold, '0', 9],
    [parseThreshold, '14', 9],
    [parseThreshold, '7.5', 9],
    [parseThreshold, '5px', 9],
    [parseThreshold, 'NaN', 9],
    [parseTheme, null, 'dark'],
    [parseTheme, 'light', 'light'],
    [parseTheme, 'Light', 'dark'],
    [parseTheme, 'purple', 'dark'],
    [parseSortPreference, 'wasted', 'wasted'],
    [parseSortPreference, 'count', 'count'],
    [parseSortPreference, 'size', 'default'],
    [parseThumbnailSize, null, 144],
    [parseThumbnailSize, '96', 96],
    [parseThumbnailSize, '300', 300],
    [parseThumbnailSize, '200', 144],
    [parseThumbnailSize, 'big', 144],
    [parseLibraryPathOverrides, null, {}],
    [parseLibraryPathOverrides, '{"photos_app":"/p","lightroom_cc":"/c"}', { photos_app: '/p', lightroom_cc: '/c' }],
    [parseLibraryPathOverrides, '{"photos_app":3,"lightroom_classic":"/l.lrcat","x":"/y"}', { lightroom_classic: '/l.lrcat' }],
    [parseLibraryPathOverrides, '["/p"]', {}],
    [parseLibraryPathOverrides, 'null', {}],
    [parseLibraryPathOverrides, '{', {}],
  ])('%o(%j) -> %j', (parse, text, value) => {
    expect(parse(text)).toEqual(value);
  });
});
