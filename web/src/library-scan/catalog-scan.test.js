import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { activeTabs, callTrace, flush, isHidden, notice, scanLines, startPage } from '../../test/page.js';
import { removeFakeHost } from '../../test/fake-host.js';

vi.mock('../results/load.js', async (importOriginal) => ({
  ...(await importOriginal()),
  loadResults: vi.fn(async () => {}),
  resetResultsView: vi.fn(),
}));

const byId = (id) => document.getElementById(id);
const shownViews = () => [...document.querySelectorAll('.view-pane')].filter((p) => !p.classList.contains('hidden')).map((p) => p.id);

let clock = 0;
beforeEach(() => {
  clock = 5_000_000;
  vi.spyOn(Date, 'now').mockImplementation(() => clock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

// The page on the Library Scan tab, with stored results or not.
async function page({ stored = false } = {}) {
  const { host } = await startPage({ beforeStart: (h) => h.answer('has_scan_results', stored) });
  document.querySelector('.nav-item[data-tab="library-scan"]').click();
  await flush();
  const { scanState } = await import('../state/scan-state.js');
  const results = await import('../results/load.js');
  host.calls.length = 0;
  return { host, scanState, results };
}

const MAIN = ['lightroom_classic', '/home/u/Pictures/Lightroom/Main.lrcat', 'Main'];

describe('a catalogue scan', () => {
  it('imports, hashes and groups on the scanning screen, then opens Results', async () => {
    const { host, scanState, results } = await page({ stored: true });
    host.hold('scan_catalog');
    host.hold('compute_hashes');
    const run = window.startCatalogScan(...MAIN, 'similar', 11);
    await flush();
    byId('btn-consent-yes').click();
    await flush();
    expect(shownViews()).toEqual(['dashboard-view']);
    expect(activeTabs()).toEqual(['dashboard']);
    expect([isHidden('selection-screen'), isHidden('scanning-screen')]).toEqual([true, false]);
    expect(scanLines()).toEqual(['Reading catalog...', 'Loading Main...', 'Extracting photo information from catalog.']);
    expect([byId('scan-folders').textContent, byId('scan-folders').title, byId('scan-mode').textContent])
      .toEqual(['Scanning: Main', MAIN[1], 'Mode: Similar']);
    host.emit('catalog-scan-progress', { phase: 'processing', processed: 0, total: 12480, verified: 0, missing: 0, cloud_skipped: 0 });
    clock += 65_000;
    vi.advanceTimersByTime(1000);
    expect(scanLines()).toEqual(['Processing photos...', `Verifying ${(12480).toLocaleString()} photos... \u2022 1m 5s elapsed`,
      'Checking files and extracting metadata.']);
    host.release('scan_catalog', { images_found: 6, missing_count: 2, cloud_skipped: 0 });
    await flush();
    expect(scanLines()).toEqual(['Computing fingerprints...', 'Found 6 photos', 'Analyzing image signatures.']);
    vi.advanceTimersByTime(2000);
    expect(scanLines()[1]).toBe('Found 6 photos');
    host.emit('similarity-progress', { phase: 'saving', percentage: 95, pairs_found: 2 });
    expect(scanLines()).toEqual(['Organizing results...', 'Grouping similar photos...', 'Building similarity groups.']);
    host.emit('similarity-progress', { phase: 'complete', percentage: 100, pairs_found: 2 });
    expect(scanLines()[0]).toBe('Organizing results...');
    host.release('compute_hashes', 'ok');
    await flush();
    await run;
    expect(scanLines()).toEqual(['Scan Complete!', 'Processed 6 photos from Main', 'Redirecting to results...']);
    expect(callTrace(host)).toEqual([
      'has_scan_results', 'listen catalog-scan-progress', 'scan_catalog', 'unlisten catalog-scan-progress',
      'listen hash-progress', 'listen similarity-progress', 'compute_hashes',
      'unlisten hash-progress', 'unlisten similarity-progress', 'get_photo_count',
    ]);
    expect(host.callsOf('scan_catalog')[0].args).toEqual({ libraryType: MAIN[0], catalogPath: MAIN[1] });
    expect(host.callsOf('compute_hashes')[0].args).toEqual({
      similarityNeeded: true, similarityThreshold: 11, scanType: 'lightroom_classic', scanMode: 'similar' });
    expect(scanState.scanInProgress).toBe(false);
    vi.advanceTimersByTime(1000);
    await flush();
    expect([activeTabs(), shownViews(), isHidden('scanning-screen')]).toEqual([['results'], ['results-view'], true]);
    expect(results.loadResults).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['exact', 4, { similarityNeeded: false, similarityThreshold: null, scanType: 'photos_app', scanMode: 'exact' }],
    ['', undefined, { similarityNeeded: true, similarityThreshold: 9, scanType: 'photos_app', scanMode: 'similar' }],
    ['similar', 0, { similarityNeeded: true, similarityThreshold: 9, scanType: 'photos_app', scanMode: 'similar' }],
    ['similar', '13', { similarityNeeded: true, similarityThreshold: 13, scanType: 'photos_app', scanMode: 'similar' }],
  ])('mode %j and threshold %j send %j', async (mode, threshold, args) => {
    const { host, scanState } = await page();
    host.answer('scan_catalog', { images_found: 2, missing_count: 0, cloud_skipped: 0 });
    await window.startCatalogScan('photos_app', '/p/L.photoslibrary', 'Photos Library', mode, threshold);
    expect(host.callsOf('compute_hashes')[0].args).toEqual(args);
    expect(scanState.scanMode).toBe(args.scanMode);
  });

  it('declined consent starts nothing', async () => {
    const { host } = await page({ stored: true });
    const run = window.startCatalogScan(...MAIN, 'exact', 9);
    await flush();
    byId('btn-consent-no').click();
    await run;
    expect(callTrace(host)).toEqual(['has_scan_results']);
    expect(shownViews()).toEqual(['library-scan-view']);
  });

  it('cancel while reading: cancel_scan, clear_database, then Library Scan after 800 ms', async () => {
    const { host, results } = await page();
    host.hold('scan_catalog');
    window.startCatalogScan(...MAIN, 'similar', 9);
    await flush();
    byId('btn-cancel-scan').click();
    await flush();
    expect([byId('btn-cancel-scan').textContent, scanLines()[2]]).toEqual(['Canceling...', 'Canceling scan...']);
    host.releaseWithError('scan_catalog', 'CANCELLED');
    await flush();
    expect(callTrace(host).slice(-4)).toEqual(['cancel_scan', 'unlisten catalog-scan-progress', 'clear_database', 'get_photo_count']);
    expect(results.resetResultsView).toHaveBeenCalledTimes(1);
    expect(scanLines()).toEqual(['Scan canceled', 'No changes were applied.', 'You can start a new scan anytime.']);
    vi.advanceTimersByTime(799);
    expect(shownViews()).toEqual(['dashboard-view']);
    vi.advanceTimersByTime(1);
    await flush();
    expect([shownViews(), activeTabs(), isHidden('scanning-screen')]).toEqual([['library-scan-view'], ['library-scan'], true]);
    expect(host.callsOf('detect_libraries_command')).toHaveLength(1);
  });

  it.each([
    ['Photos database not found at: /p/L.photoslibrary/database/Photos.sqlite', null, 'Scan Failed',
      'Photos database not found at: /p/L.photoslibrary/database/Photos.sqlite'],
    ['No photos found in catalog.', null, 'No Photos in This Library',
      'The library scan completed, but no photos were found. The library may be empty or the catalog may not list local files yet.'],
    [null, { images_found: 0, missing_count: 3, cloud_skipped: 1 }, 'Scan Failed',
      'Error: No locally available photos found in catalog.'],
  ])('failure %j ends in its notice, then Library Scan', async (failure, reply, title, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, scanState } = await page();
    if (failure) host.fail('scan_catalog', failure);
    else host.answer('scan_catalog', reply);
    const run = window.startCatalogScan('photos_app', '/p/L.photoslibrary', 'Photos Library', 'similar', 9);
    await flush();
    expect(notice()).toEqual([title, text]);
    expect(scanLines()[0]).toBe(title === 'Scan Failed' ? 'Scan Failed' : 'No Photos Found');
    expect([scanState.scanInProgress, host.callsOf('compute_hashes').length, host.callsOf('clear_database').length])
      .toEqual([false, 0, 0]);
    expect(shownViews()).toEqual(['dashboard-view']);
    byId('btn-notify-ok').click();
    await run;
    await flush();
    expect(shownViews()).toEqual(['library-scan-view']);
  });

  it('a start failure shows its own notice', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await page();
    host.fail('has_scan_results', 'database is locked');
    const run = window.startCatalogScan(...MAIN, 'similar', 9);
    await flush();
    expect(notice()).toEqual(['Scan Failed',
      'Unable to start catalog scan: database is locked. Please check that the catalog is accessible.']);
    byId('btn-notify-ok').click();
    await run;
    expect(shownViews()).toEqual(['library-scan-view']);
  });

  it('a second start while one runs is refused', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { host } = await page();
    host.hold('scan_catalog');
    window.startCatalogScan(...MAIN, 'similar', 9);
    await flush();
    await window.startCatalogScan('photos_app', '/p/L.photoslibrary', 'Photos Library', 'similar', 9);
    byId('btn-start-scan').click();
    await flush();
    expect(host.callsOf('has_scan_results')).toHaveLength(1);
    expect(host.callsOf('scan_catalog')).toHaveLength(1);
  });
});
