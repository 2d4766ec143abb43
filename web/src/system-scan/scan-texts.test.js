import { describe, expect, it } from 'vitest';
import {
  CATALOG_TEXTS, SYSTEM_TEXTS, classifyCatalogError, formatElapsed, hashProgressText, skippedSummary, withElapsed,
} from './scan-texts.js';
import { normalizeThreshold } from './threshold.js';

const n = (v) => (v).toLocaleString();

describe('the System Scan progress lines', () => {
  it.each([
    ['scan-progress, one folder', SYSTEM_TEXTS.scanProgress,
      { current_folder: '/home/u/Trips', folder_index: 1, total_folders: 1, images_found: 1234 },
      { progress: `Found ${n(1234)} images`, detail: 'Scanning: Trips' }],
    ['scan-progress, nothing found yet', SYSTEM_TEXTS.scanProgress,
      { current_folder: '/a/B/', folder_index: 2, total_folders: 3, images_found: 0 },
      { progress: undefined, detail: 'Folder 2/3 \u2022 Scanning: /a/B/' }],
    ['walk done', SYSTEM_TEXTS.foldersDone, { images_found: 2500, cloud_skipped: 0 },
      { status: 'Computing fingerprints...', progress: `Found ${n(2500)} images`, detail: 'Analyzing image signatures.' }],
    ['hash-progress', SYSTEM_TEXTS.hashProgress, { processed: 50, total: 400, percentage: 12.5 }, { progress: '50 / 400 (13%)' }],
    ['hash-progress, plain digits', SYSTEM_TEXTS.hashProgress, { processed: 1200, total: 5000, percentage: 24.4 },
      { progress: '1200 / 5000 (24%)' }],
    ['loading', SYSTEM_TEXTS.similarity, { phase: 'loading', percentage: 0 },
      { status: 'Finding similar photos...', progress: 'Loading photos...', detail: 'Preparing data for comparison.' }],
    ['computing', SYSTEM_TEXTS.similarity, { phase: 'computing', percentage: 42 },
      { status: 'Finding similar photos...', progress: 'Comparing photos: 42%', detail: 'Detecting visual similarities...' }],
    ['saving', SYSTEM_TEXTS.similarity, { phase: 'saving', percentage: 95 },
      { status: 'Saving results...', progress: 'Organizing into groups...', detail: 'Almost done...' }],
    ['complete', SYSTEM_TEXTS.similarity, { phase: 'complete', percentage: 100 },
      { progress: 'Similarity analysis complete', detail: 'Ready to view results.' }],
    ['an unknown phase', SYSTEM_TEXTS.similarity, { phase: 'grouping', percentage: 1 }, {}],
    ['failed', SYSTEM_TEXTS.failed, 'disk I/O error',
      { status: 'Scan Failed', progress: 'disk I/O error', detail: 'An error occurred during scanning.' }],
  ])('%s', (_, entry, payload, lines) => {
    expect(entry(payload)).toEqual(lines);
  });
});

describe('the catalogue progress lines', () => {
  it.each([
    ['start', CATALOG_TEXTS.start, 'Main', {
      status: 'Reading catalog...', progress: 'Loading Main...', detail: 'Extracting photo information from catalog.' }],
    ['reading', CATALOG_TEXTS.catalogProgress, { phase: 'reading', total: 0 }, { progress: 'Reading catalog database...' }],
    ['processing', CATALOG_TEXTS.catalogProgress, { phase: 'processing', total: 12480 }, {
      status: 'Processing photos...', progress: `Verifying ${n(12480)} photos...`, detail: 'Checking files and extracting metadata.' }],
    ['processing nothing', CATALOG_TEXTS.catalogProgress, { phase: 'processing', total: 0 }, {
      status: 'Processing photos...', progress: undefined, detail: 'Checking files and extracting metadata.' }],
    ['saving, all there', CATALOG_TEXTS.catalogProgress, { phase: 'saving', verified: 1500, missing: 0, cloud_skipped: 0 },
      { progress: `Found ${n(1500)} photos`, detail: 'All files verified.' }],
    ['saving, some skipped', CATALOG_TEXTS.catalogProgress, { phase: 'saving', verified: 3, missing: 1200, cloud_skipped: 2 },
      { progress: 'Found 3 photos', detail: 'Skipped: 1200 missing, 2 cloud-only' }],
    ['imported', CATALOG_TEXTS.imported, { images_found: 4, missing_count: 0, cloud_skipped: 0 },
      { progress: 'Found 4 photos', detail: 'All catalog files verified.' }],
    ['imported, cloud skipped', CATALOG_TEXTS.imported, { images_found: 4, missing_count: 0, cloud_skipped: 1 },
      { progress: 'Found 4 photos', detail: 'Skipped: 1 cloud-only' }],
    ['computing', CATALOG_TEXTS.similarity, { phase: 'computing', percentage: 7 },
      { status: 'Finding similar photos...', progress: 'Comparing photos: 7%', detail: 'Comparing image fingerprints.' }],
    ['saving shows the grouping texts', CATALOG_TEXTS.similarity, { phase: 'saving', percentage: 95 },
      { status: 'Organizing results...', progress: 'Grouping similar photos...', detail: 'Building similarity groups.' }],
    ['complete changes nothing', CATALOG_TEXTS.similarity, { phase: 'complete', percentage: 100 }, {}],
  ])('%s', (_, entry, payload, lines) => {
    expect(entry(payload)).toEqual(lines);
  });

  it('completes with the count and the library name', () => {
    expect(CATALOG_TEXTS.complete(1234, 'Main')).toEqual({
      status: 'Scan Complete!', progress: `Processed ${n(1234)} photos from Main`, detail: 'Redirecting to results...' });
  });
});

describe('the elapsed suffix', () => {
  it.each([[0, '0s'], [59, '59s'], [59.9, '59s'], [61, '1m 1s'], [65, '1m 5s'], [3600, '60m 0s']])('%d s -> %s', (s, text) => {
    expect(formatElapsed(s)).toBe(text);
  });

  it.each([
    ['Finding images...', 3, 'Finding images... \u2022 3s elapsed'],
    ['Finding images... \u2022 3s elapsed', 4, 'Finding images... \u2022 4s elapsed'],
    ['Verifying 12,480 photos...', 65, 'Verifying 12,480 photos... \u2022 1m 5s elapsed'],
    ['a \u2022 b \u2022 c', 1, 'a \u2022 1s elapsed'],
  ])('%j at %d s', (text, s, result) => {
    expect(withElapsed(text, s)).toBe(result);
  });
});

describe('a failed catalogue scan', () => {
  const NO_PHOTOS = {
    lines: { status: 'No Photos Found', progress: 'Library scan completed.', detail: 'No photos were found in this library.' },
    notice: ['info', 'No Photos in This Library', 'The library scan completed, but no photos were found. The library '
      + 'may be empty or the catalog may not list local files yet.'],
  };
  const failed = (text, notice = text) => ({
    lines: { status: 'Scan Failed', progress: text, detail: 'An error occurred during scanning.' },
    notice: ['error', 'Scan Failed', notice],
  });
  it.each([
    ['No photos found in catalog.', NO_PHOTOS],
    ['No photos found in Lightroom catalog. The catalog may be empty or use an unsupported format.', NO_PHOTOS],
    ['No photos found. The Photos library format may be unsupported for this macOS version.', NO_PHOTOS],
    ['No photos could be matched to the Photos library.', NO_PHOTOS],
    ['there are no items in Item table', NO_PHOTOS],
    ['the database is empty', NO_PHOTOS],
    ['no photos found', failed('no photos found')],
    ['Lightroom catalog not found: /x/a.lrcat', failed('Lightroom catalog not found: /x/a.lrcat')],
    ['Photos database not found at: /p/L.photoslibrary/database/Photos.sqlite',
      failed('Photos database not found at: /p/L.photoslibrary/database/Photos.sqlite')],
    ['Database is locked. Please close the application and try again.',
      failed('Database is locked. Please close the application and try again.')],
    ['Failed to query Lightroom catalog. Error: no such table: AgLibraryFile. The catalog format may be incompatible or corrupted.',
      failed('Failed to query Lightroom catalog. Error: no such table: AgLibraryFile. The catalog format may be incompatible or corrupted.')],
    ['Lightroom CC database not found. Make sure Lightroom CC is installed and has synced photos locally.',
      failed('Lightroom CC database not found. Make sure Lightroom CC is installed and has synced photos locally.')],
    ['Unable to read Lightroom CC library. The local cache may not contain synced photos.',
      failed('Unable to read Lightroom CC library. The local cache may not contain synced photos.')],
    ['Unable to open database file: /x/Main.lrcat', failed('Unable to open database file: /x/Main.lrcat')],
    ['Failed to open database: unable to open database file', failed('Failed to open database: unable to open database file')],
    ['Failed to set timeout: out of memory', failed('Failed to set timeout: out of memory')],
    ['Error: No locally available photos found in catalog.', failed('Error: No locally available photos found in catalog.')],
    ['', failed('', 'Catalog scan failed. Please check that the library is accessible.')],
  ])('%j', (text, shown) => {
    expect(classifyCatalogError(text)).toEqual(shown);
  });
});

describe('small helpers', () => {
  it.each([[9, 9], [1, 1], [13, 13], [0, 9], [14, 9], [7.5, 9], ['5', 5], ['5px', 9], [undefined, 9], [null, 9], [Number.NaN, 9]])(
    'threshold %j -> %d', (value, threshold) => {
      expect(normalizeThreshold(value)).toBe(threshold);
    },
  );

  it('writes skipped counts and hash progress in plain digits', () => {
    expect([skippedSummary(0, 0), skippedSummary(1234, 0), hashProgressText({ processed: 1, total: 2, percentage: 50 })])
      .toEqual(['', 'Skipped: 1234 missing', '1 / 2 (50%)']);
  });
});
