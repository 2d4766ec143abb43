// Every native command and event name the page uses, in one place. A test checks each command
// against the native command table (native-commands.json, itself checked against the table by a
// native test), so a misspelt name fails a test instead of failing at run time.

export const COMMANDS = Object.freeze({
  scanFolders: 'scan_folders',
  scanCatalog: 'scan_catalog',
  computeHashes: 'compute_hashes',
  cancelScan: 'cancel_scan',
  hasScanResults: 'has_scan_results',
  clearDatabase: 'clear_database',
  getScanMetadata: 'get_scan_metadata',
  getScannedThreshold: 'get_scanned_threshold',
  getExactDuplicates: 'get_exact_duplicates',
  getSimilarPhotos: 'get_similar_photos',
  getThumbnailsBatch: 'get_thumbnails_batch',
  getThumbnail: 'get_thumbnail',
  getFullImage: 'get_full_image',
  toggleSelection: 'toggle_selection',
  toggleSelectionBatch: 'toggle_selection_batch',
  clearSelectionsInDb: 'clear_selections_in_db',
  applySelectionRule: 'apply_selection_rule',
  deleteFiles: 'delete_files',
  moveFiles: 'move_files',
  addPhotosToDuplicatesAlbum: 'add_photos_to_duplicates_album',
  openFile: 'open_file',
  revealInExplorer: 'reveal_in_explorer',
  detectLibraries: 'detect_libraries_command',
  extractLibraryPaths: 'extract_library_paths_command',
  getDefaultExclusions: 'get_default_exclusions',
  getExcludedPaths: 'get_excluded_paths',
  setExcludedPaths: 'set_excluded_paths',
  getActionHistory: 'get_action_history',
  deleteActionHistoryItem: 'delete_action_history_item',
  clearActionHistory: 'clear_action_history',
  checkForUpdates: 'check_for_updates',
  scanEmptyFolders: 'scan_empty_folders',
  deleteEmptyFolders: 'delete_empty_folders',
  getPhotoCount: 'get_photo_count',
  windowMinimize: 'window_minimize',
  windowToggleMaximize: 'window_toggle_maximize',
  windowClose: 'window_close',
});

// The progress events the page subscribes to ("file-op-complete" is never listened for).
export const EVENTS = Object.freeze({
  scanProgress: 'scan-progress',
  catalogScanProgress: 'catalog-scan-progress',
  hashProgress: 'hash-progress',
  similarityProgress: 'similarity-progress',
  fileOpProgress: 'file-op-progress',
});
