import { describe, expect, it, vi } from 'vitest';
import { flush, quietPageTests, startPage } from '../../test/page.js';

vi.mock('../results/load.js', async (importOriginal) => ({
  ...(await importOriginal()),
  loadResults: vi.fn(async () => {}),
  resetResultsView: vi.fn(),
}));

quietPageTests();

const byId = (id) => document.getElementById(id);

const SCANS = {
  folder: { command: 'scan_folders', start: () => byId('btn-start-scan').click() },
  catalogue: {
    command: 'scan_catalog',
    start: () => window.startCatalogScan('lightroom_classic', '/c/Main.lrcat', 'Main', 'similar', 9),
  },
};

// How each run ends, set up on the host before the start (and driven after it, for a cancel).
const ENDS = {
  success: (host, command) => {
    if (command === 'scan_catalog') host.answer(command, { images_found: 2, missing_count: 0, cloud_skipped: 0 });
  },
  failure: (host, command) => host.fail(command, 'database disk image is malformed'),
  'start failure': (host) => host.fail('has_scan_results', 'database is locked'),
  cancel: (host, command) => host.hold(command),
};

describe('the sidebar photo count after a scan ends', () => {
  it.each([
    ['folder', 'success'], ['folder', 'failure'], ['folder', 'start failure'], ['folder', 'cancel'],
    ['catalogue', 'success'], ['catalogue', 'failure'], ['catalogue', 'start failure'], ['catalogue', 'cancel'],
  ])('%s scan, %s: the count is read again from the host', async (scan, end) => {
    const { command, start } = SCANS[scan];
    const { host } = await startPage({
      storage: { sc_sources: JSON.stringify(['/home/u/Trips']) },
      beforeStart: (h) => h.answer('get_photo_count', 8),
    });
    expect(byId('photo-count').textContent).toBe('8');
    // The store emptied by the run, whatever its end.
    host.answer('get_photo_count', 0);
    ENDS[end](host, command);
    start();
    await flush();
    if (end === 'cancel') {
      byId('btn-cancel-scan').click();
      await flush();
      host.releaseWithError(command, 'CANCELLED');
      await flush();
    }
    expect(byId('photo-count').textContent).toBe('0');
  });
});
