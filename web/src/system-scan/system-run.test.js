import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { activeTabs, callTrace, flush, isHidden, notice, scanLines, startPage, tab } from '../../test/page.js';
import { removeFakeHost } from '../../test/fake-host.js';

// The Results view is another module's; its entry steps are observed, not run.
vi.mock('../results/load.js', async (importOriginal) => ({
  ...(await importOriginal()),
  loadResults: vi.fn(async () => {}),
  resetResultsView: vi.fn(),
}));

const byId = (id) => document.getElementById(id);

let clock = 0;
beforeEach(() => {
  clock = 1_000_000;
  vi.spyOn(Date, 'now').mockImplementation(() => clock);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

async function page({ sources = ['/home/u/Trips', '/mnt/b/Other'], threshold, stored = false, mode } = {}) {
  const storage = { sc_sources: JSON.stringify(sources) };
  if (threshold !== undefined) storage.sc_threshold = String(threshold);
  const { host } = await startPage({ storage, beforeStart: (h) => h.answer('has_scan_results', stored) });
  if (mode) {
    byId('scan-mode-select').value = mode;
    byId('scan-mode-select').dispatchEvent(new Event('change'));
  }
  const { scanState } = await import('../state/scan-state.js');
  const results = await import('../results/load.js');
  host.calls.length = 0;
  return { host, scanState, results };
}

describe('a similar scan', () => {
  it('asks, clears, walks, hashes and groups with progress, then opens Results', async () => {
    const { host, scanState, results } = await page({ threshold: 7, stored: true });
    host.hold('scan_folders');
    host.hold('compute_hashes');
    byId('btn-start-scan').click();
    await flush();
    expect(isHidden('consent-modal')).toBe(false);
    byId('btn-consent-yes').click();
    await flush();

    expect(isHidden('selection-screen')).toBe(true);
    expect(isHidden('scanning-screen')).toBe(false);
    expect(scanState.scanInProgress).toBe(true);
    expect(scanLines()).toEqual(['Scanning folders...', 'Finding images...', 'Indexing files and collecting metadata.']);
    expect([byId('scan-folders').textContent, byId('scan-folders').title, byId('scan-mode').textContent])
      .toEqual(['Scanning: Trips, Other', '/home/u/Trips\n/mnt/b/Other', 'Mode: Similar']);
    expect([byId('btn-cancel-scan').disabled, byId('btn-cancel-scan').textContent]).toEqual([false, 'Cancel Scan']);

    clock += 3_400;
    vi.advanceTimersByTime(1000);
    expect(scanLines()[1]).toBe('Finding images... \u2022 3s elapsed');
    host.emit('scan-progress', { current_folder: '/mnt/b/Other', folder_index: 2, total_folders: 2, images_found: 1234 });
    expect(scanLines().slice(1)).toEqual([`Found ${(1234).toLocaleString()} images`, 'Folder 2/2 \u2022 Scanning: Other']);
    clock += 62_000;
    vi.advanceTimersByTime(1000);
    expect(scanLines()[1]).toBe(`Found ${(1234).toLocaleString()} images \u2022 1m 5s elapsed`);

    host.release('scan_folders', { images_found: 8, cloud_skipped: 0 });
    await flush();
    expect(scanLines()).toEqual(['Computing fingerprints...', 'Found 8 images', 'Analyzing image signatures.']);
    vi.advanceTimersByTime(3000);
    expect(scanLines()[1]).toBe('Found 8 images'); // no elapsed suffix while hashing
    host.emit('scan-progress', { images_found: 99, total_folders: 1, current_folder: '/x' });
    host.emit('hash-progress', { processed: 50, total: 400, percentage: 12.5 });
    expect(scanLines()).toEqual(['Computing fingerprints...', '50 / 400 (13%)', 'Analyzing image signatures.']);
    host.emit('similarity-progress', { phase: 'computing', percentage: 40, pairs_found: 3 });
    expect(scanLines()).toEqual(['Finding similar photos...', 'Comparing photos: 40%', 'Detecting visual similarities...']);
    host.emit('similarity-progress', { phase: 'saving', percentage: 95, pairs_found: 3 });
    expect(scanLines()).toEqual(['Saving results...', 'Organizing into groups...', 'Almost done...']);

    host.release('compute_hashes', 'done');
    await flush();
    expect(scanLines()).toEqual(['Complete!', 'Redirecting...', 'Preparing results view.']);
    expect(scanState.scanInProgress).toBe(false);
    expect(callTrace(host)).toEqual([
      'has_scan_results', 'clear_database', 'get_photo_count',
      'listen scan-progress', 'scan_folders', 'unlisten scan-progress',
      'listen hash-progress', 'listen similarity-progress', 'compute_hashes',
      'unlisten hash-progress', 'unlisten similarity-progress', 'get_photo_count',
    ]);
    expect(host.callsOf('scan_folders')[0].args).toEqual({ folders: ['/home/u/Trips', '/mnt/b/Other'] });
    expect(host.callsOf('compute_hashes')[0].args).toEqual({
      similarityNeeded: true, similarityThreshold: 7, scanType: 'system_scan', scanMode: 'similar' });
    expect(notice()).toBeNull();

    vi.advanceTimersByTime(999);
    expect(activeTabs()).toEqual(['dashboard']);
    vi.advanceTimersByTime(1);
    await flush();
    expect(activeTabs()).toEqual(['results']);
    expect(isHidden('results-view')).toBe(false);
    expect(isHidden('scanning-screen')).toBe(true);
    expect(results.loadResults).toHaveBeenCalledTimes(1);
  });

  it.each([
    [1, '1 cloud-only file was skipped. Sync your cloud storage to include them.'],
    [2, '2 cloud-only files were skipped. Sync your cloud storage to include them.'],
    [0, null],
  ])('with %d cloud-only files skipped tells so without waiting', async (cloud, text) => {
    const { host } = await page();
    host.answer('scan_folders', { images_found: 3, cloud_skipped: cloud });
    byId('btn-start-scan').click();
    await flush();
    expect(scanLines()[0]).toBe('Complete!');
    expect(notice()).toEqual(text && ['Cloud Files Skipped', text]);
    vi.advanceTimersByTime(1000);
    await flush();
    expect(activeTabs()).toEqual(['results']);
  });
});

describe('an exact scan', () => {
  it('subscribes to no similarity events and sends a null threshold', async () => {
    const { host, scanState } = await page({ threshold: 4, mode: 'exact', sources: ['/p/a', '/p/ab', '/q'] });
    expect(isHidden('scan-threshold-control')).toBe(true);
    host.hold('compute_hashes');
    host.answer('scan_folders', { images_found: 2, cloud_skipped: 0 });
    byId('btn-start-scan').click();
    await flush();
    expect(byId('scan-mode').textContent).toBe('Mode: Exact');
    expect(byId('scan-folders').textContent).toBe('Scanning: a + 2 more');
    host.emit('similarity-progress', { phase: 'loading', percentage: 0 });
    expect(scanLines()[0]).toBe('Computing fingerprints...');
    host.release('compute_hashes');
    await flush();
    expect(callTrace(host)).toEqual([
      'has_scan_results', 'listen scan-progress', 'scan_folders', 'unlisten scan-progress',
      'listen hash-progress', 'compute_hashes', 'unlisten hash-progress', 'get_photo_count',
    ]);
    expect(host.callsOf('compute_hashes')[0].args).toEqual({
      similarityNeeded: false, similarityThreshold: null, scanType: 'system_scan', scanMode: 'exact' });
    expect(scanState.scanMode).toBe('exact');
  });

  it('hands a library type over as the scan type', async () => {
    const { host, scanState } = await page();
    scanState.pendingScanType = 'windows_photos';
    byId('btn-start-scan').click();
    await flush();
    expect(host.callsOf('compute_hashes')[0].args.scanType).toBe('windows_photos');
  });
});

describe('cancel', () => {
  it('during hashing: cancel_scan, then clear_database, then the selection screen after 800 ms', async () => {
    const { host, scanState, results } = await page();
    host.hold('compute_hashes');
    host.answer('scan_folders', { images_found: 9, cloud_skipped: 0 });
    byId('btn-start-scan').click();
    await flush();
    host.calls.length = 0;
    byId('btn-cancel-scan').click();
    await flush();
    expect([byId('btn-cancel-scan').disabled, byId('btn-cancel-scan').textContent, scanLines()[2]])
      .toEqual([true, 'Canceling...', 'Canceling scan...']);
    expect(scanState.scanCancelRequested).toBe(true);
    host.releaseWithError('compute_hashes', 'CANCELLED');
    await flush();
    expect(callTrace(host)).toEqual([
      'cancel_scan', 'unlisten hash-progress', 'unlisten similarity-progress', 'clear_database', 'get_photo_count',
    ]);
    expect(results.resetResultsView).toHaveBeenCalledTimes(1);
    expect(scanLines()).toEqual(['Scan canceled', 'No changes were applied.', 'You can start a new scan anytime.']);
    expect(scanState.scanInProgress).toBe(false);
    vi.advanceTimersByTime(799);
    expect(isHidden('scanning-screen')).toBe(false);
    vi.advanceTimersByTime(1);
    expect([isHidden('scanning-screen'), isHidden('selection-screen')]).toEqual([true, false]);
    expect(byId('btn-cancel-scan').textContent).toBe('Canceling...');
    expect(activeTabs()).toEqual(['dashboard']);
  });

  it('an error that says CANCELLED while walking is a cancel too, without the button', async () => {
    const { host } = await page();
    host.fail('scan_folders', 'walk stopped: CANCELLED');
    byId('btn-start-scan').click();
    await flush();
    expect(scanLines()[0]).toBe('Scan canceled');
    expect(host.callsOf('clear_database')).toHaveLength(1);
  });

  it('a failing clean-up after Cancel is tried once more, then reported as a start failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await page();
    host.hold('scan_folders');
    host.fail('clear_database', 'database is locked');
    byId('btn-start-scan').click();
    await flush();
    byId('btn-cancel-scan').click();
    host.releaseWithError('scan_folders', 'CANCELLED');
    await flush();
    expect(host.callsOf('clear_database')).toHaveLength(2);
    expect(notice()).toEqual(['Scan Failed',
      'Unable to start scan: database is locked. Please check database permissions or restart the application.']);
    byId('btn-notify-ok').click();
    await flush();
    expect([isHidden('scanning-screen'), isHidden('selection-screen'), byId('btn-cancel-scan').disabled])
      .toEqual([true, false, false]);
    expect(error).toHaveBeenCalled();
  });
});

describe('starting', () => {
  it('declined consent changes nothing but the mode', async () => {
    const { host, scanState } = await page({ stored: true, mode: 'exact' });
    byId('btn-start-scan').click();
    await flush();
    byId('btn-consent-no').click();
    await flush();
    expect(callTrace(host)).toEqual(['has_scan_results']);
    expect([isHidden('consent-modal'), isHidden('selection-screen'), isHidden('scanning-screen')]).toEqual([true, false, true]);
    expect([scanState.scanMode, scanState.scanInProgress]).toEqual(['exact', false]);
  });

  it('a second start is refused until the first has ended, a catalogue scan too', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { host } = await page();
    host.hold('has_scan_results');
    byId('btn-start-scan').click();
    byId('btn-start-scan').click();
    await flush();
    expect(host.heldCount('has_scan_results')).toBe(1);
    host.release('has_scan_results');
    host.hold('scan_folders');
    await flush();
    window.startCatalogScan('lightroom_classic', '/c/Main.lrcat', 'Main', 'similar', 9);
    byId('btn-start-scan').click();
    await flush();
    expect(callTrace(host).filter((name) => name === 'has_scan_results')).toHaveLength(1);
    host.release('scan_folders', { images_found: 0, cloud_skipped: 0 });
    await flush();
    expect(scanLines()[0]).toBe('Complete!');
    byId('btn-start-scan').click(); // still refused until Results opens
    await flush();
    expect(host.callsOf('has_scan_results')).toHaveLength(1);
    vi.advanceTimersByTime(1000);
    await flush();
    byId('btn-start-scan').click();
    await flush();
    expect(host.callsOf('has_scan_results')).toHaveLength(2);
  });

  it('an empty source list is answered with the notice naming Add Path', async () => {
    const { host } = await page({ sources: [] });
    expect(byId('btn-start-scan').title).toBe('Add at least one folder to start scanning.');
    byId('btn-start-scan').click();
    await flush();
    expect(notice()).toEqual(['Select paths first',
      'Please add at least one folder to scan. Use "Add Path" to choose directories.']);
    expect(host.calls).toEqual([]);
  });

  it.each([
    ['has_scan_results', false],
    ['clear_database', true],
  ])('a failing %s shows the start-failure notice and the selection screen', async (command, stored) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await page({ stored });
    host.fail(command, 'unable to open database file');
    byId('btn-start-scan').click();
    await flush();
    if (stored) byId('btn-consent-yes').click();
    await flush();
    expect(notice()).toEqual(['Scan Failed', 'Unable to start scan: unable to open database file. Please check database '
      + 'permissions or restart the application.']);
    expect(host.callsOf('scan_folders')).toHaveLength(0);
    byId('btn-notify-ok').click();
    await flush();
    expect([isHidden('selection-screen'), isHidden('scanning-screen')]).toEqual([false, true]);
  });

  it('a failing walk shows the failed screen and ends the run', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, scanState } = await page();
    host.fail('scan_folders', 'Failed to open database: disk I/O error');
    byId('btn-start-scan').click();
    await flush();
    expect(scanLines()).toEqual(['Scan Failed', 'Failed to open database: disk I/O error', 'An error occurred during scanning.']);
    expect([scanState.scanInProgress, byId('btn-cancel-scan').disabled]).toEqual([false, false]);
    expect(host.subscriptionCount('scan-progress')).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(scanLines()[1]).toBe('Failed to open database: disk I/O error');
    tab('settings').click();
    tab('dashboard').click();
    await flush();
    expect([isHidden('selection-screen'), isHidden('scanning-screen')]).toEqual([false, true]);
  });
});

describe('the threshold', () => {
  it('"Recommended" shows at 9 only, and each slider move is stored', async () => {
    const { scanState } = await page({ threshold: 12 });
    const slider = byId('scan-similarity-slider');
    const shown = () => [slider.value, byId('threshold-value-display').textContent, !isHidden('threshold-recommended'),
      scanState.scanThreshold, localStorage.getItem('sc_threshold')];
    expect(shown()).toEqual(['12', '12', false, 12, '12']);
    for (const [v, recommended] of [[8, false], [9, true], [10, false], [1, false], [13, false]]) {
      slider.value = String(v);
      slider.dispatchEvent(new Event('input'));
      expect(shown()).toEqual([String(v), String(v), recommended, v, String(v)]);
    }
  });

  it('showScanThreshold sets what the next scan sends without storing it; junk becomes 9', async () => {
    const { host, scanState } = await page({ threshold: 5 });
    const { showScanThreshold } = await import('./sources.js');
    showScanThreshold(11);
    expect([byId('threshold-value-display').textContent, localStorage.getItem('sc_threshold')]).toEqual(['11', '5']);
    byId('btn-start-scan').click();
    await flush();
    expect(host.callsOf('compute_hashes')[0].args.similarityThreshold).toBe(11);
    showScanThreshold(40);
    expect([scanState.scanThreshold, byId('threshold-value-display').textContent, isHidden('threshold-recommended')])
      .toEqual([9, '9', false]);
  });

  it('switching to exact hides the control, back to similar shows it with the same value', async () => {
    await page({ threshold: 6 });
    const select = byId('scan-mode-select');
    for (const [mode, hidden] of [['exact', true], ['similar', false]]) {
      select.value = mode;
      select.dispatchEvent(new Event('change'));
      expect(isHidden('scan-threshold-control')).toBe(hidden);
    }
    expect(byId('threshold-value-display').textContent).toBe('6');
  });
});

describe('Add Path', () => {
  const rows = () => [...document.querySelectorAll('#source-list .source-item .path')].map((n) => [n.textContent, n.title]);

  it('adds, merges, refuses and removes, storing each change', async () => {
    const { host, scanState } = await page({ sources: [] });
    const choose = async (path) => {
      host.answer('plugin:dialog|open', path);
      byId('btn-browse').click();
      await flush();
    };
    await choose('/home/u/Pictures/Raw');
    await choose('/home/u/Desktop');
    expect(host.callsOf('plugin:dialog|open')[0].args).toEqual({ options: { directory: true, multiple: false } });
    expect(rows()).toEqual([['/home/u/Pictures/Raw', '/home/u/Pictures/Raw'], ['/home/u/Desktop', '/home/u/Desktop']]);
    expect([isHidden('source-list-container'), byId('btn-start-scan').hasAttribute('title'), notice()]).toEqual([false, false, null]);

    await choose('/home/u');
    expect(notice()).toEqual(['Folders Merged', 'Added "/home/u"\nRemoved 2 subfolder(s) that were already covered.']);
    byId('btn-notify-ok').click();
    expect(JSON.parse(localStorage.getItem('sc_sources'))).toEqual(['/home/u']);

    scanState.pendingScanType = 'windows_photos';
    scanState.currentScanType = 'windows_photos';
    await choose('/home/u/a<b>"c"');
    expect(notice()).toEqual(['Already Covered', 'This folder is already covered by:\n"/home/u"']);
    expect([scanState.pendingScanType, scanState.currentScanType]).toEqual([undefined, undefined]);
    byId('btn-notify-ok').click();

    await choose('/home/U/a<b>"c"');
    expect(rows()[1]).toEqual(['/home/U/a<b>"c"', '/home/U/a<b>"c"']);
    expect(document.querySelector('#source-list b')).toBeNull();

    document.querySelectorAll('#source-list .btn-remove')[0].click();
    expect(scanState.sourceFolders).toEqual(['/home/U/a<b>"c"']);
    document.querySelector('#source-list .btn-remove').click();
    expect(JSON.parse(localStorage.getItem('sc_sources'))).toEqual([]);
    expect([isHidden('source-list-container'), isHidden('scan-actions'), byId('btn-start-scan').disabled])
      .toEqual([true, false, false]);
  });

  it('a dismissed chooser changes nothing; a failing one is only logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, scanState } = await page({ sources: ['/a'] });
    scanState.pendingScanType = 'windows_photos';
    byId('btn-browse').click();
    await flush();
    host.fail('plugin:dialog|open', 'no display');
    byId('btn-browse').click();
    await flush();
    expect([scanState.sourceFolders, scanState.pendingScanType, notice()]).toEqual([['/a'], 'windows_photos', null]);
    expect(error).toHaveBeenCalledWith('Browse failed:', 'no display');
  });
});
