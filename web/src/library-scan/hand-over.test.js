import { afterEach, describe, expect, it, vi } from 'vitest';
import { flush, isHidden, notice, startPage } from '../../test/page.js';
import { removeFakeHost } from '../../test/fake-host.js';
import { classifyExtractionError, parentFolders } from './hand-over.js';

const byId = (id) => document.getElementById(id);

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

const WINDOWS_11 = 'Windows 11 Photos app stores photos in OneDrive cloud and does not maintain a local database index. '
  + 'Use "Add Folder" to scan your Pictures folder, or System Scan to find photos on your computer.';
const NO_PHOTOS = 'The library scan completed, but no photos were found. The library may be empty or the catalog may not '
  + 'list local files yet.';

describe('folders of the extracted paths', () => {
  it.each([
    [['/p/a/1.jpg', '/p/a/2.jpg', '/p/b/3.jpg', '/p/4.jpg'], ['/p/a', '/p/b', '/p']],
    [['/1.jpg', 'loose.jpg', '/q/5.jpg'], ['/q']],
    [['/p/a\\b/1.jpg', '/p/a\\b.jpg'], ['/p/a\\b', '/p']],
    [['/p/a/1.jpg', '/p/b/2.jpg', '/p/a/3.jpg'], ['/p/a', '/p/b']],
  ])('%j -> %j', (paths, folders) => {
    expect(parentFolders(paths)).toEqual(folders);
  });
});

describe('extraction errors', () => {
  it.each([
    ['sqlite: no items in Item table', ['info', 'No Photos in This Library', WINDOWS_11]],
    ['database is empty; No photos found', ['info', 'No Photos in This Library', WINDOWS_11]],
    ['No photos found in catalog.', ['info', 'No Photos in This Library', NO_PHOTOS]],
    ['No photos could be matched', ['info', 'No Photos in This Library', NO_PHOTOS]],
    ['database is locked (not found)', ['error', 'Scan Failed',
      'The library database is locked. Please close the application (Lightroom, Photos) and try again.']],
    ['Database is locked. Please close the application and try again.', ['error', 'Scan Failed',
      'Failed to scan library: Database is locked. Please close the application and try again.']],
    ['Windows Photos database not found. Searched: /a, /b', ['error', 'Scan Failed',
      'Library database not found. The library may have been moved or deleted.']],
    ['Failed to prepare query: no such table: Item', ['error', 'Scan Failed',
      'Unable to read library format. The database structure may be incompatible.']],
    ['Windows 11 compatibility issue', ['info', 'Windows 11 Photos App', WINDOWS_11]],
    ['Windows Photos only available on Windows', ['error', 'Scan Failed',
      'Failed to scan library: Windows Photos only available on Windows']],
    ['', ['error', 'Scan Failed', 'Failed to scan library: ']],
  ])('%j', (text, shown) => {
    expect(classifyExtractionError(text)).toEqual(shown);
  });
});

async function page(storage = {}) {
  const { host } = await startPage({ storage });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const { scanState } = await import('../state/scan-state.js');
  const handOver = await import('./hand-over.js');
  host.calls.length = 0;
  return { host, scanState, handOver };
}

describe('the hand-over', () => {
  it('replaces the source list with the merged folders and carries mode and threshold over', async () => {
    const { scanState, handOver } = await page({ sc_sources: '["/old"]', sc_threshold: '5' });
    document.querySelector('.nav-item[data-tab="library-scan"]').click();
    byId('library-scan-mode-select').value = 'exact';
    byId('library-scan-threshold-slider').value = '11';
    handOver.handleLibraryPathsExtracted({
      paths: ['/p/a/1.jpg', '/p/a/2.jpg', '/p/b/3.jpg', '/p/4.jpg'], count: 4, libraryType: 'windows_photos', libraryName: 'Windows Photos',
    });
    expect(scanState.sourceFolders).toEqual(['/p']);
    expect(JSON.parse(localStorage.getItem('sc_sources'))).toEqual(['/p']);
    expect([scanState.pendingScanType, scanState.currentScanType]).toEqual(['windows_photos', 'windows_photos']);
    expect([byId('scan-mode-select').value, scanState.scanThreshold, localStorage.getItem('sc_threshold')]).toEqual(['exact', 11, '5']);
    expect(isHidden('scan-threshold-control')).toBe(true);
    expect(isHidden('dashboard-view')).toBe(false);
    expect(notice()).toEqual(['Windows Photos',
      'Extracted 4 photos in 1 folder. Review the paths below and click Start Scan when ready.']);
    expect(console.log).toHaveBeenCalledWith('[Library Scan] Merged 2 subfolders into /p');
  });

  it('names the library for other types and counts folders in the plural', async () => {
    const { handOver } = await page();
    handOver.handleLibraryPathsExtracted({ paths: ['/p/a/1.jpg', '/q/2.jpg'], count: 2, libraryType: 'x', libraryName: 'Lib' });
    expect(notice()).toEqual(['Paths Loaded',
      'Extracted paths from Lib (2 photos in 2 folders). Review the paths below and click Start Scan when ready.']);
  });

  it('without paths tells so and leaves the list alone', async () => {
    const { scanState, handOver } = await page({ sc_sources: '["/old"]' });
    handOver.handleLibraryPathsExtracted({ paths: [], count: 0, libraryType: 'windows_photos', libraryName: 'W' });
    expect(scanState.sourceFolders).toEqual(['/old']);
    expect(notice()).toEqual(['No Photos in This Library', NO_PHOTOS]);
  });
});

describe('the extraction', () => {
  const panel = () => [isHidden('library-extraction-progress'), isHidden('library-selection-screen')];

  it('shows its panel, then hands the paths over', async () => {
    const { host, handOver } = await page();
    host.hold('extract_library_paths_command');
    const received = vi.fn();
    const done = handOver.runLibraryPathExtraction('windows_photos', 'C:/db', 'Windows Photos', received);
    expect(panel()).toEqual([false, true]);
    expect([byId('extraction-title').textContent, byId('extraction-status').textContent])
      .toEqual(['Scanning Windows Photos', 'Reading library catalog...']);
    host.release('extract_library_paths_command', { paths: ['/p/1.jpg'], count: 1 });
    await done;
    expect(host.callsOf('extract_library_paths_command')[0].args).toEqual({ libraryType: 'windows_photos', path: 'C:/db' });
    expect(received).toHaveBeenCalledWith({ paths: ['/p/1.jpg'], count: 1, libraryType: 'windows_photos', libraryName: 'Windows Photos' });
    expect(panel()).toEqual([true, false]);
  });

  it('a cancelled extraction drops its answer, even after a newer one started; a late failure is still told', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, handOver } = await page();
    host.hold('extract_library_paths_command');
    const received = vi.fn();
    const first = handOver.runLibraryPathExtraction('windows_photos', '/a', 'First', received);
    byId('btn-cancel-extraction').click();
    expect(panel()).toEqual([true, false]);
    const second = handOver.runLibraryPathExtraction('windows_photos', '/b', 'Second', received);
    host.release('extract_library_paths_command', { paths: ['/p/1.jpg'], count: 1 });
    await first;
    expect(received).not.toHaveBeenCalled();
    expect([panel(), byId('extraction-title').textContent]).toEqual([[false, true], 'Scanning Second']);
    byId('btn-cancel-extraction').click();
    host.releaseWithError('extract_library_paths_command', 'Windows Photos only available on Windows');
    await second;
    expect(notice()).toEqual(['Scan Failed', 'Failed to scan library: Windows Photos only available on Windows']);
    expect(panel()).toEqual([true, false]);
  });

  it('an empty answer tells so', async () => {
    const { host, handOver } = await page();
    host.answer('extract_library_paths_command', { paths: [], count: 0 });
    await handOver.runLibraryPathExtraction('windows_photos', '/a', 'W', vi.fn());
    expect(notice()).toEqual(['No Photos in This Library', NO_PHOTOS]);
  });
});
