// The view preferences kept in local storage: theme, group sort order, thumbnail size and the
// library path overrides. Read each time they are needed, never cached, so every reader sees the
// last write.
export {
  readTheme, writeTheme,
  readSortPreference, writeSortPreference,
  readThumbnailSize, writeThumbnailSize,
  readLibraryPathOverrides, writeLibraryPathOverrides,
} from './storage.js';
