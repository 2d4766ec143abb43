import { afterEach, describe, expect, it, vi } from 'vitest';
import { removeFakeHost } from '../../test/fake-host.js';
import { isHidden, notice, settle, startPage, tab } from '../../test/page.js';

const byId = (id) => document.getElementById(id);
const SCREENS = ['empty-cleaner-selection', 'empty-cleaner-loading', 'empty-cleaner-results'];
const screen = () => SCREENS.filter((id) => !isHidden(id));
const listed = () => [...document.querySelectorAll('#empty-folder-list .empty-folder-item')].map((row) => row.dataset.path);
const ticked = () => [...document.querySelectorAll('#empty-folder-list .empty-folder-item')]
  .filter((row) => row.classList.contains('selected') && row.querySelector('input').checked).map((row) => row.dataset.path);
const rowOf = (path) => [...document.querySelectorAll('.empty-folder-item')].find((row) => row.dataset.path === path);
const counters = () => [byId('empty-selected-count').textContent, byId('btn-delete-empty').textContent,
  byId('btn-delete-empty').disabled, byId('btn-empty-select-all').textContent];

async function flush() {
  for (let i = 0; i < 5; i += 1) await settle();
}

async function cleanerPage({ roots = ['/r'], found = ['/r/a/b', '/r/c'], beforeStart } = {}) {
  const { host } = await startPage({
    beforeStart: (h) => {
      h.answer('plugin:dialog|open', roots);
      h.answer('scan_empty_folders', found);
      beforeStart?.(h);
    },
  });
  tab('empty-cleaner').click();
  await flush();
  return host;
}

async function click(id) {
  byId(id).click();
  await flush();
}

async function addAndScan(host) {
  await click('btn-empty-browse');
  await click('btn-scan-empty');
  return host;
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe('folder list', () => {
  it('starts on the selection screen with no list, no scan button and no View Results', async () => {
    await cleanerPage();
    expect(screen()).toEqual(['empty-cleaner-selection']);
    for (const id of ['empty-source-list-container', 'btn-scan-empty', 'btn-view-empty-results']) expect(isHidden(id)).toBe(true);
  });

  it('Add Path appends new folders in the chooser order, once each; ✕ removes one', async () => {
    const answers = [['/p/one', '/p/two'], '/p/one', null, ['/p/three <b>', '/p/two']];
    const host = await cleanerPage({ beforeStart: (h) => h.answer('plugin:dialog|open', () => answers.shift()) });
    for (let i = 0; i < 4; i += 1) await click('btn-empty-browse');
    expect(host.callsOf('plugin:dialog|open')[0].args.options)
      .toEqual({ directory: true, multiple: true, title: 'Select folders to scan for empty directories' });
    const paths = () => [...document.querySelectorAll('#empty-source-list .source-row .source-path')].map((s) => s.textContent);
    expect(paths()).toEqual(['/p/one', '/p/two', '/p/three <b>']);
    expect(document.querySelector('#empty-source-list b')).toBeNull();
    expect(isHidden('btn-scan-empty')).toBe(false);
    document.querySelector('.source-remove[data-index="1"]').click();
    expect(paths()).toEqual(['/p/one', '/p/three <b>']);
    document.querySelector('.source-remove[data-index="0"]').click();
    document.querySelector('.source-remove[data-index="0"]').click();
    expect(isHidden('empty-source-list-container')).toBe(true);
    expect(isHidden('btn-scan-empty')).toBe(true);
  });

  it('a failing chooser shows nothing', async () => {
    await cleanerPage({ beforeStart: (h) => h.fail('plugin:dialog|open', 'no display') });
    await click('btn-empty-browse');
    expect(isHidden('empty-source-list-container')).toBe(true);
    expect(notice()).toBeNull();
  });
});

describe('search', () => {
  it('shows the loading screen, then the results in the order received', async () => {
    const host = await cleanerPage({ roots: ['/r', '/s'], beforeStart: (h) => h.hold('scan_empty_folders') });
    await addAndScan(host);
    expect(screen()).toEqual(['empty-cleaner-loading']);
    expect([byId('empty-loading-title').textContent, byId('empty-loading-text').textContent])
      .toEqual(['Scanning for empty folders...', 'This may take a moment for large directory trees.']);
    expect(isHidden('btn-cancel-empty-scan')).toBe(false);
    expect(host.callsOf('scan_empty_folders')[0].args).toEqual({ paths: ['/r', '/s'] });
    host.release('scan_empty_folders');
    await flush();
    expect(screen()).toEqual(['empty-cleaner-results']);
    expect(byId('empty-results-title').textContent).toBe('Found 2 empty folders');
    expect(listed()).toEqual(['/r/a/b', '/r/c']);
    expect(counters()).toEqual(['0 selected', 'Delete Selected', true, 'Select All']);
  });

  it('one result reads "Found 1 empty folder"; a path with markup shows as text', async () => {
    await addAndScan(await cleanerPage({ found: ['/r/<b>x</b>'] }));
    expect(byId('empty-results-title').textContent).toBe('Found 1 empty folder');
    expect(listed()).toEqual(['/r/<b>x</b>']);
    expect(document.querySelector('.empty-folder-path').textContent).toBe('/r/<b>x</b>');
    expect(document.querySelector('#empty-folder-list b')).toBeNull();
  });

  it('nothing found: the selection screen, "Scan Complete", and no View Results', async () => {
    await addAndScan(await cleanerPage({ found: [] }));
    expect(screen()).toEqual(['empty-cleaner-selection']);
    expect(notice()).toEqual(['Scan Complete', 'No empty folders found in the selected paths.']);
    expect(isHidden('btn-view-empty-results')).toBe(true);
  });

  it('a failure returns to the selection screen and keeps earlier results', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await addAndScan(await cleanerPage());
    rowOf('/r/c').querySelector('input').click();
    await click('btn-empty-back');
    host.fail('scan_empty_folders', 'invalid type: null');
    await click('btn-scan-empty');
    expect(screen()).toEqual(['empty-cleaner-selection']);
    expect(notice()).toEqual(['Scan Failed', 'Failed to scan for empty folders: invalid type: null']);
    expect(log).toHaveBeenCalledWith('Scan failed:', 'invalid type: null');
    await click('btn-view-empty-results');
    expect(listed()).toEqual(['/r/a/b', '/r/c']);
    expect(ticked()).toEqual(['/r/c']);
  });

  it.each([
    ['a first search', false, ['empty-cleaner-selection'], []],
    ['a search while earlier results are held', true, ['empty-cleaner-results'], ['/r/a/b', '/r/c']],
  ])('Cancel on %s: its late answer and its late failure are ignored', async (_, earlier, shownAfter, listAfter) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await cleanerPage();
    await click('btn-empty-browse');
    if (earlier) {
      await click('btn-scan-empty');
      await click('btn-empty-back');
    }
    host.hold('scan_empty_folders');
    await click('btn-scan-empty');
    await click('btn-cancel-empty-scan');
    expect(screen()).toEqual(shownAfter);
    host.release('scan_empty_folders', ['/r/late']);
    await flush();
    expect(screen()).toEqual(shownAfter);
    expect(listed()).toEqual(listAfter);
    expect(notice()).toBeNull();
    // A later search is its own: a cancelled one failing meanwhile does not touch it.
    await click('btn-scan-empty');
    await click('btn-cancel-empty-scan');
    await click('btn-scan-empty');
    host.releaseWithError('scan_empty_folders', 'late failure');
    await flush();
    expect(screen()).toEqual(['empty-cleaner-loading']);
    expect(notice()).toBeNull();
    host.release('scan_empty_folders', ['/r/new']);
    await flush();
    expect(screen()).toEqual(['empty-cleaner-results']);
    expect(listed()).toEqual(['/r/new']);
  });

  it('a search still running when the tab is opened again goes on; its answer is shown when it comes', async () => {
    const host = await cleanerPage({ beforeStart: (h) => h.hold('scan_empty_folders') });
    await addAndScan(host);
    tab('settings').click();
    tab('empty-cleaner').click();
    await flush();
    expect(screen()).toEqual(['empty-cleaner-selection']);
    host.release('scan_empty_folders');
    await flush();
    expect(screen()).toEqual(['empty-cleaner-results']);
  });
});

describe('selection', () => {
  const FOUND = ['/r/1', '/r/2', '/r/3'];

  it('a click on the box, the path or the row toggles once; counters follow', async () => {
    await addAndScan(await cleanerPage({ found: FOUND }));
    rowOf('/r/2').querySelector('input').click();
    rowOf('/r/3').querySelector('.empty-folder-path').click();
    rowOf('/r/1').click();
    expect(ticked()).toEqual(['/r/1', '/r/2', '/r/3']);
    expect(counters()).toEqual(['3 selected', 'Delete Selected (3)', false, 'Deselect All']);
    rowOf('/r/2').click();
    expect(ticked()).toEqual(['/r/1', '/r/3']);
    expect(rowOf('/r/2').classList.contains('selected')).toBe(false);
    expect(counters()).toEqual(['2 selected', 'Delete Selected (2)', false, 'Select All']);
  });

  it('is deleted in the order ticked; Select All adds the rest after them; a full selection toggles off', async () => {
    const host = await addAndScan(await cleanerPage({ found: FOUND }));
    rowOf('/r/3').click();
    await click('btn-empty-select-all');
    expect(byId('btn-empty-select-all').textContent).toBe('Deselect All');
    await click('btn-empty-select-all');
    expect(ticked()).toEqual([]);
    expect(counters()).toEqual(['0 selected', 'Delete Selected', true, 'Select All']);
    rowOf('/r/3').click();
    rowOf('/r/1').click();
    await click('btn-delete-empty');
    await click('btn-delete-empty-yes');
    expect(host.callsOf('delete_empty_folders')[0].args).toEqual({ paths: ['/r/3', '/r/1'] });
  });

  it('survives Back and View Results; Clear & New Scan empties everything', async () => {
    await addAndScan(await cleanerPage({ found: FOUND }));
    rowOf('/r/2').click();
    await click('btn-empty-back');
    expect(screen()).toEqual(['empty-cleaner-selection']);
    expect(isHidden('btn-view-empty-results')).toBe(false);
    await click('btn-view-empty-results');
    expect(ticked()).toEqual(['/r/2']);
    await click('btn-empty-clear');
    expect(screen()).toEqual(['empty-cleaner-selection']);
    for (const id of ['empty-source-list-container', 'btn-scan-empty', 'btn-view-empty-results']) expect(isHidden(id)).toBe(true);
    tab('empty-cleaner').click();
    await flush();
    expect(screen()).toEqual(['empty-cleaner-selection']);
  });
});

describe('deletion', () => {
  async function deleting({ found, pick, beforeStart }) {
    const host = await addAndScan(await cleanerPage({ found, beforeStart }));
    for (const path of pick) rowOf(path).click();
    // The press gives the button the focus, as the window does.
    byId('btn-delete-empty').focus();
    await click('btn-delete-empty');
    return host;
  }

  it('asks with the counted texts; Cancel changes nothing', async () => {
    const host = await deleting({ found: ['/r/1', '/r/2'], pick: ['/r/1'] });
    expect(isHidden('delete-empty-modal')).toBe(false);
    expect([byId('delete-empty-modal-title').textContent, byId('delete-empty-modal-text').textContent])
      .toEqual(['Delete 1 empty folder?', '1 folder will be permanently deleted. This cannot be undone.']);
    await click('btn-delete-empty-no');
    expect(host.callsOf('delete_empty_folders')).toEqual([]);
    expect(ticked()).toEqual(['/r/1']);
  });

  it('success: the deleted leave the list, "Folders Deleted", then the question; "No, I\'m Done" keeps the rest', async () => {
    const host = await deleting({ found: ['/r/1', '/r/2', '/r/3'], pick: ['/r/1', '/r/3'],
      beforeStart: (h) => { h.hold('delete_empty_folders'); h.answer('delete_empty_folders', 1); } });
    await click('btn-delete-empty-yes');
    expect(screen()).toEqual(['empty-cleaner-loading']);
    expect(byId('empty-loading-title').textContent).toBe('Deleting folders...');
    expect(byId('empty-loading-text').textContent).toBe('Removing selected empty folders.');
    expect(isHidden('btn-cancel-empty-scan')).toBe(true);
    host.release('delete_empty_folders');
    await flush();
    expect(notice()).toEqual(['Folders Deleted', 'Successfully deleted 1 folder.']);
    expect(isHidden('rescan-empty-modal')).toBe(true);
    await click('btn-notify-ok');
    expect(isHidden('rescan-empty-modal')).toBe(false);
    await click('btn-rescan-empty-no');
    expect(screen()).toEqual(['empty-cleaner-results']);
    expect(listed()).toEqual(['/r/2']);
    expect(counters()[0]).toBe('0 selected');
    expect(host.callsOf('scan_empty_folders')).toHaveLength(1);
  });

  // The focus ends on the first control of the screen shown, the delete button being disabled or
  // hidden by then.
  it.each([
    ['nothing left, "No, I\'m Done"', ['/r/a/b'], false, null, null, ['empty-cleaner-selection'], [], 'btn-empty-browse'],
    ['folders left, "No, I\'m Done"', ['/r/a/b', '/r/z'], false, null, null, ['empty-cleaner-results'], ['/r/z'], 'btn-empty-select-all'],
    ['nothing left, nothing new', ['/r/a/b'], true, [], ['All Clean', 'No more empty folders found.'],
      ['empty-cleaner-selection'], [], 'btn-empty-browse'],
    ['nothing left, new ones', ['/r/a/b'], true, ['/r/a'], ['Found Empty Folders', 'Found 1 newly empty folder.'],
      ['empty-cleaner-results'], ['/r/a'], 'btn-empty-select-all'],
    ['folders left, nothing new', ['/r/a/b', '/r/x/y'], true, ['/r/x/y'],
      ['No New Folders', 'No newly empty parent folders found.'], ['empty-cleaner-results'], ['/r/x/y'], 'btn-empty-select-all'],
    ['folders left, parents merged deepest first', ['/r/a/b', '/r/x/y', '/r/z'], true, ['/r/x/y', '/r/a', '/r/z', '/r/p/q/s'],
      ['Found Empty Folders', 'Found 2 newly empty parent folders.'], ['empty-cleaner-results'], ['/r/p/q/s', '/r/x/y', '/r/z', '/r/a'],
      'btn-empty-select-all'],
  ])('then %s', async (_, found, rescan, answer, shown, screenAfter, listAfter, focused) => {
    const host = await deleting({ found, pick: ['/r/a/b'], beforeStart: (h) => h.answer('delete_empty_folders', 1) });
    await click('btn-delete-empty-yes');
    await click('btn-notify-ok');
    if (!rescan) {
      await click('btn-rescan-empty-no');
    } else {
      host.hold('scan_empty_folders');
      await click('btn-rescan-empty-yes');
      expect(screen()).toEqual(['empty-cleaner-loading']);
      expect(byId('empty-loading-title').textContent).toBe('Checking for empty parents...');
      expect(byId('empty-loading-text').textContent).toBe('Scanning for newly empty folders.');
      host.release('scan_empty_folders', answer);
      await flush();
      expect(notice()).toEqual(shown);
      await click('btn-notify-ok');
    }
    expect(screen()).toEqual(screenAfter);
    if (screenAfter[0] === 'empty-cleaner-results') expect(listed()).toEqual(listAfter);
    expect(isHidden('btn-view-empty-results')).toBe(listAfter.length === 0);
    expect(document.activeElement.id).toBe(focused);
  });

  it('Cancel during the parent search keeps the remaining folders, without the new ones', async () => {
    const host = await deleting({ found: ['/r/a/b', '/r/z'], pick: ['/r/a/b'], beforeStart: (h) => h.answer('delete_empty_folders', 1) });
    await click('btn-delete-empty-yes');
    await click('btn-notify-ok');
    host.hold('scan_empty_folders');
    await click('btn-rescan-empty-yes');
    await click('btn-cancel-empty-scan');
    expect(screen()).toEqual(['empty-cleaner-results']);
    host.release('scan_empty_folders', ['/r/a', '/r/z']);
    await flush();
    expect(listed()).toEqual(['/r/z']);
    expect(notice()).toBeNull();
  });

  it('a partial failure: the removed folders leave the list, the failed stay selected, the text is cut at 800', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failedLine = `/r/2: ${'Directory not empty '.repeat(60)}`;
    const error = `Deleted 2 folders. Errors:\n${failedLine}`;
    await deleting({ found: ['/r/1', '/r/2', '/r/3', '/r/4'], pick: ['/r/1', '/r/2', '/r/3'],
      beforeStart: (h) => h.fail('delete_empty_folders', error) });
    await click('btn-delete-empty-yes');
    expect(screen()).toEqual(['empty-cleaner-results']);
    expect(listed()).toEqual(['/r/2', '/r/4']);
    expect(ticked()).toEqual(['/r/2']);
    expect(notice()).toEqual(['Delete Failed',
      `Failed to delete folders: ${error.slice(0, 800)}\n… (truncated; see console for full details)`]);
    expect(log).toHaveBeenCalledWith('Delete failed:', error);
    await click('btn-notify-ok');
    expect(isHidden('rescan-empty-modal')).toBe(true);
  });

  it('any other failure leaves list and selection as they were', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await deleting({ found: ['/r/1', '/r/2'], pick: ['/r/2'], beforeStart: (h) => h.fail('delete_empty_folders', 'invalid type') });
    await click('btn-delete-empty-yes');
    expect(listed()).toEqual(['/r/1', '/r/2']);
    expect(ticked()).toEqual(['/r/2']);
    expect(notice()).toEqual(['Delete Failed', 'Failed to delete folders: invalid type']);
  });
});
