// The six values kept in local storage. Each reader validates what it finds: a value of the wrong
// shape (hand-edited, or written by another version) falls back to its default, so nothing stored
// can stop the page from starting. Writes that fail (storage full or off) are not reported.

export const STORAGE_KEYS = Object.freeze({
  sources: 'sc_sources',
  threshold: 'sc_threshold',
  theme: 'sc_theme',
  sortPreference: 'sc_sort_preference',
  thumbnailSize: 'sc_thumbnail_size',
  libraryPathOverrides: 'sc_library_path_overrides',
});

export const DEFAULT_THRESHOLD = 9;
export const THEMES = Object.freeze(['dark', 'light']);
export const SORT_PREFERENCES = Object.freeze(['default', 'wasted', 'count']);
export const THUMBNAIL_SIZES = Object.freeze([96, 120, 144, 300]);
export const DEFAULT_THUMBNAIL_SIZE = 144;
export const LIBRARY_OVERRIDE_TYPES = Object.freeze(['lightroom_classic', 'lightroom_cc', 'photos_app']);

export function readText(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key, value) {
  try {
    window.localStorage.setItem(key, String(value));
  } catch {
    // not reported
  }
}

function parseJson(text) {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// sc_sources: a JSON list of texts; anything else gives the empty list.
export function parseSources(text) {
  const value = parseJson(text);
  if (!Array.isArray(value) || !value.every((p) => typeof p === 'string')) return [];
  return value;
}

// sc_threshold: a decimal integer from 1 to 13; anything else gives 9.
export function parseThreshold(text) {
  if (typeof text !== 'string' || !/^\s*[+-]?\d+\s*$/.test(text)) return DEFAULT_THRESHOLD;
  const n = Number.parseInt(text, 10);
  return n >= 1 && n <= 13 ? n : DEFAULT_THRESHOLD;
}

// sc_theme: "dark" or "light"; anything else is the dark default. The theme switch tells an unknown
// value apart from "dark" itself, so this keeps only the two known values.
export function parseTheme(text) {
  return THEMES.includes(text) ? text : 'dark';
}

// sc_sort_preference: one of the three orders; anything else gives "default".
export function parseSortPreference(text) {
  return SORT_PREFERENCES.includes(text) ? text : 'default';
}

// sc_thumbnail_size: one of the four edge lengths; anything that does not parse as one is 144.
export function parseThumbnailSize(text) {
  const n = typeof text === 'string' ? Number.parseInt(text, 10) : Number.NaN;
  return THUMBNAIL_SIZES.includes(n) ? n : DEFAULT_THUMBNAIL_SIZE;
}

// sc_library_path_overrides: an object of texts keyed by library type; entries of other shapes are
// dropped, and a text that is not such an object gives the empty object.
export function parseLibraryPathOverrides(text) {
  const value = parseJson(text);
  const out = {};
  if (!value || typeof value !== 'object' || Array.isArray(value)) return out;
  for (const [type, path] of Object.entries(value)) {
    if (LIBRARY_OVERRIDE_TYPES.includes(type) && typeof path === 'string') out[type] = path;
  }
  return out;
}

export const readSources = () => parseSources(readText(STORAGE_KEYS.sources));
export const writeSources = (folders) => writeText(STORAGE_KEYS.sources, JSON.stringify(folders));
export const readThreshold = () => parseThreshold(readText(STORAGE_KEYS.threshold));
export const writeThreshold = (value) => writeText(STORAGE_KEYS.threshold, String(value));
export const readTheme = () => parseTheme(readText(STORAGE_KEYS.theme));
export const writeTheme = (value) => writeText(STORAGE_KEYS.theme, value);
export const readSortPreference = () => parseSortPreference(readText(STORAGE_KEYS.sortPreference));
export const writeSortPreference = (value) => writeText(STORAGE_KEYS.sortPreference, value);
export const readThumbnailSize = () => parseThumbnailSize(readText(STORAGE_KEYS.thumbnailSize));
export const writeThumbnailSize = (value) => writeText(STORAGE_KEYS.thumbnailSize, String(value));
export const readLibraryPathOverrides = () =>
  parseLibraryPathOverrides(readText(STORAGE_KEYS.libraryPathOverrides));
export const writeLibraryPathOverrides = (overrides) =>
  writeText(STORAGE_KEYS.libraryPathOverrides, JSON.stringify(overrides));
