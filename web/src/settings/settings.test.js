import { afterEach, describe, expect, it, vi } from 'vitest';
import { removeFakeHost } from '../../test/fake-host.js';
import { isHidden, notice, settle, startPage, tab } from '../../test/page.js';

vi.mock('../results/load.js', async (importOriginal) => ({
  ...(await importOriginal()),
  resetResultsView: vi.fn(),
}));

const DEFAULTS = ['/System', '/Library', '/Applications', '/private', '/usr', 'Library/Caches',
  'Library/Application Support', '.Trash', 'node_modules', '.git', '__pycache__', '.cache'];

const byId = (id) => document.getElementById(id);
const texts = (selector) => [...document.querySelectorAll(selector)].map((node) => node.textContent);

async function flush() {
  for (let i = 0; i < 5; i += 1) await settle();
}

// The page with the given native answers for the exclusion lists (and any others).
async function settingsPage({ stored = DEFAULTS, answers = {}, beforeStart } = {}) {
  const { host } = await startPage({
    beforeStart: (h) => {
      h.answer('get_default_exclusions', DEFAULTS);
      h.answer('get_excluded_paths', stored);
      for (const [name, value] of Object.entries(answers)) h.answer(name, value);
      beforeStart?.(h);
    },
  });
  await flush();
  return host;
}

function exclusionRows() {
  return [...document.querySelectorAll('#exclusions-list .exclusion-item')].map((row) => ({
    path: row.querySelector('.exclusion-path').textContent,
    title: row.querySelector('.exclusion-path').title,
    tagged: row.classList.contains('default') && row.querySelector('.exclusion-tag')?.textContent === 'Default',
    index: row.querySelector('.exclusion-remove').dataset.index,
  }));
}

const saves = (host) => host.callsOf('set_excluded_paths').map((c) => c.args.paths);

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe('exclusions', () => {
  it.each([
    ['the built-in list', DEFAULTS, DEFAULTS.map(() => true)],
    ['a stored list in its own order', ['/home/u/Big <b>', 'node_modules', '/system', '.git'], [false, true, false, true]],
    ['an entry equal to a default, twice', ['.cache', '/srv', '.cache'], [true, false, true]],
  ])('%s: rows in stored order, defaults tagged', async (_, stored, tagged) => {
    await settingsPage({ stored });
    const rows = exclusionRows();
    expect(rows.map((r) => r.path)).toEqual(stored);
    expect(rows.map((r) => r.title)).toEqual(stored);
    expect(rows.map((r) => r.tagged)).toEqual(tagged);
    expect(rows.map((r) => r.index)).toEqual(stored.map((_, i) => String(i)));
    expect(document.querySelectorAll('#exclusions-list .exclusion-tag')).toHaveLength(tagged.filter(Boolean).length);
    expect(document.querySelector('#exclusions-list b')).toBeNull();
    expect(byId('btn-add-exclusion').disabled).toBe(false);
    expect(byId('btn-reset-exclusions').disabled).toBe(false);
  });

  it('reads "Loading exclusions..." with Add and Reset disabled until both lists are in', async () => {
    const host = await settingsPage({ beforeStart: (h) => h.hold('get_excluded_paths') });
    expect(texts('#exclusions-list > *')).toEqual(['Loading exclusions...']);
    expect(byId('btn-add-exclusion').disabled).toBe(true);
    byId('btn-reset-exclusions').click();
    byId('btn-add-exclusion').click();
    await flush();
    expect(host.callsOf('plugin:dialog|open')).toHaveLength(0);
    host.release('get_excluded_paths');
    await flush();
    expect(exclusionRows()).toHaveLength(12);
    expect(byId('btn-add-exclusion').disabled).toBe(false);
  });

  it.each([
    ['get_default_exclusions', 'database is locked'],
    ['get_excluded_paths', 'stored value is not a list'],
  ])('a failed %s shows the failure line and keeps Add and Reset off', async (name, error) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await settingsPage({ beforeStart: (h) => h.fail(name, error) });
    expect(texts('#exclusions-list > *')).toEqual(['Failed to load exclusions.']);
    expect(log).toHaveBeenCalledWith('Failed to load exclusions:', error);
    expect(byId('btn-add-exclusion').disabled).toBe(true);
    expect(byId('btn-reset-exclusions').disabled).toBe(true);
    // Even a click that reaches the handlers saves nothing over the stored list.
    byId('btn-add-exclusion').disabled = false;
    byId('btn-reset-exclusions').disabled = false;
    byId('btn-add-exclusion').click();
    byId('btn-reset-exclusions').click();
    await flush();
    expect(host.callsOf('plugin:dialog|open')).toHaveLength(0);
    expect(saves(host)).toEqual([]);
  });

  it('Add appends a chosen folder and saves the whole list; a listed folder, a cancel or a failed chooser send nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const chooser = ['/data/skip', '/data/skip', null, new Error('no display')];
    const host = await settingsPage({
      stored: ['/usr', '/data'],
      answers: {
        'plugin:dialog|open': () => {
          const next = chooser.shift();
          if (next instanceof Error) throw next;
          return next;
        },
      },
    });
    for (let i = 0; i < 4; i += 1) {
      byId('btn-add-exclusion').click();
      await flush();
    }
    expect(host.callsOf('plugin:dialog|open')[0].args.options).toEqual({ directory: true, multiple: false, title: 'Select folder to exclude' });
    expect(saves(host)).toEqual([['/usr', '/data', '/data/skip']]);
    expect(exclusionRows().map((r) => r.path)).toEqual(['/usr', '/data', '/data/skip']);
    expect(log).toHaveBeenCalledWith('Failed to add exclusion:', expect.any(Error));
    expect(isHidden('notify-modal')).toBe(true);
  });

  it('a removed default chosen again comes back tagged "Default"', async () => {
    const host = await settingsPage({ answers: { 'plugin:dialog|open': '/System' } });
    document.querySelector('.exclusion-remove[data-index="0"]').click();
    await flush();
    expect(exclusionRows()[0].path).toBe('/Library');
    byId('btn-add-exclusion').click();
    await flush();
    expect(exclusionRows().at(-1)).toMatchObject({ path: '/System', tagged: true });
    expect(saves(host)).toEqual([DEFAULTS.slice(1), [...DEFAULTS.slice(1), '/System']]);
  });

  it('removing the last row shows "No exclusions configured." and stores an empty list', async () => {
    const host = await settingsPage({ stored: ['/only'] });
    document.querySelector('.exclusion-remove').click();
    await flush();
    expect(texts('#exclusions-list > *')).toEqual(['No exclusions configured.']);
    expect(document.querySelector('#exclusions-list .exclusions-loading')).not.toBeNull();
    expect(saves(host)).toEqual([[]]);
  });

  it('Reset restores the defaults and saves even an unchanged list', async () => {
    const host = await settingsPage({ stored: ['/a', '/System'] });
    byId('btn-reset-exclusions').click();
    await flush();
    byId('btn-reset-exclusions').click();
    await flush();
    expect(saves(host)).toEqual([DEFAULTS, DEFAULTS]);
    expect(exclusionRows().every((r) => r.tagged)).toBe(true);
  });

  it('saves go out one at a time in the order of the changes; rows act on what is shown', async () => {
    const host = await settingsPage({ stored: ['/a', '/b', '/c', '/d'], beforeStart: (h) => h.hold('set_excluded_paths') });
    document.querySelector('.exclusion-remove[data-index="1"]').click(); // /b
    await flush();
    expect(exclusionRows().map((r) => r.path)).toEqual(['/a', '/c', '/d']);
    document.querySelector('.exclusion-remove[data-index="1"]').click(); // /c, as now shown
    await flush();
    expect(host.heldCount('set_excluded_paths')).toBe(1);
    host.release('set_excluded_paths');
    await flush();
    expect(host.heldCount('set_excluded_paths')).toBe(1);
    host.release('set_excluded_paths');
    await flush();
    expect(saves(host)).toEqual([['/a', '/c', '/d'], ['/a', '/d']]);
  });

  it('a failed save keeps the change and says so; a later save still goes out', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await settingsPage({ stored: ['/a', '/b'], beforeStart: (h) => h.fail('set_excluded_paths', 'disk I/O error') });
    document.querySelector('.exclusion-remove[data-index="0"]').click();
    await flush();
    expect(notice()).toEqual(['Settings Error', 'Failed to save exclusions: disk I/O error. Changes may not persist after restart.']);
    expect(log).toHaveBeenCalledWith('Failed to save exclusions:', 'disk I/O error');
    expect(exclusionRows().map((r) => r.path)).toEqual(['/b']);
    byId('btn-notify-ok').click();
    host.answer('set_excluded_paths', null);
    document.querySelector('.exclusion-remove').click();
    await flush();
    expect(saves(host)).toEqual([['/b'], []]);
  });
});

describe('action history', () => {
  const NOW = Date.UTC(2024, 5, 20, 12);
  const HISTORY = [
    { id: 7, action_type: 'recycle', file_count: 3, success_count: 1, failed_count: 2, destination: null,
      timestamp: NOW / 1000 - 120, scan_type: 'system_scan', scan_mode: 'similar' },
    { id: 5, action_type: 'move', file_count: 2, success_count: 2, failed_count: 0, destination: '/srv/<i>sorted</i>',
      timestamp: NOW / 1000 - 3 * 3600, scan_type: null, scan_mode: null },
  ];

  async function historyPage(answer = HISTORY) {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const host = await settingsPage({ answers: { get_action_history: answer } });
    tab('settings').click();
    await flush();
    return host;
  }

  const rows = () => [...document.querySelectorAll('#history-list .history-item')].map((row) => ({
    id: row.dataset.id,
    icon: row.querySelector('.history-icon').textContent,
    action: row.querySelector('.history-action').textContent,
    dest: row.querySelector('.history-dest')?.textContent ?? null,
    context: row.querySelector('.history-scan-context')?.textContent ?? null,
    meta: [...row.querySelectorAll('.history-meta > span')].map((s) => [s.className, s.textContent]),
  }));

  it('shows "No actions logged yet." until the tab is opened, then one row per entry, newest first', async () => {
    const host = await historyPage();
    expect(host.callsOf('get_action_history')).toEqual([{ name: 'get_action_history', args: { limit: 50 } }]);
    expect(rows()).toEqual([
      { id: '7', icon: '♻️', action: 'Recycled 1 file · System Scan · Similar', dest: null,
        context: ' · System Scan · Similar', meta: [['', '2m ago'], ['history-failed', '2 failed']] },
      { id: '5', icon: '📁', action: 'Moved 2 files → /srv/<i>sorted</i>', dest: '→ /srv/<i>sorted</i>',
        context: null, meta: [['', '3h ago']] },
    ]);
    expect(document.querySelector('#history-list i')).toBeNull();
    expect(document.querySelector('.history-delete').title).toBe('Delete entry');
    tab('settings').click();
    await flush();
    expect(host.callsOf('get_action_history')).toHaveLength(2);
  });

  it.each([
    ['an empty answer', (h) => h.answer('get_action_history', []), 'No actions logged yet.', null],
    ['a failure', (h) => h.fail('get_action_history', 'no such table'), 'Failed to load history.', 'no such table'],
  ])('%s shows one status line', async (_, set, line, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await historyPage();
    set(host);
    tab('settings').click();
    await flush();
    expect(texts('#history-list > *')).toEqual([line]);
    expect(document.querySelector('#history-list > .history-empty')).not.toBeNull();
    if (logged) expect(log).toHaveBeenCalledWith('Failed to load history:', logged);
  });

  it('deletes one entry by its id; the last one gone shows the empty line without asking again', async () => {
    const host = await historyPage();
    document.querySelector('.history-item[data-id="5"] .history-delete').click();
    await flush();
    expect(host.callsOf('delete_action_history_item').map((c) => c.args)).toEqual([{ id: 5 }]);
    expect(rows().map((r) => r.id)).toEqual(['7']);
    document.querySelector('.history-delete').click();
    await flush();
    expect(texts('#history-list > *')).toEqual(['No actions logged yet.']);
    expect(host.callsOf('get_action_history')).toHaveLength(1);
  });

  it('a failed delete keeps the row and only logs', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await historyPage();
    host.fail('delete_action_history_item', 'database is locked');
    document.querySelector('.history-delete').click();
    await flush();
    expect(rows()).toHaveLength(2);
    expect(log).toHaveBeenCalledWith('Failed to delete history item:', 'database is locked');
    expect(isHidden('notify-modal')).toBe(true);
  });

  it('Clear All asks first; "Clear history" clears and reloads, "Cancel" sends nothing', async () => {
    const host = await historyPage();
    byId('btn-clear-history').click();
    expect(isHidden('clear-history-modal')).toBe(false);
    byId('btn-clear-history-no').click();
    await flush();
    expect(isHidden('clear-history-modal')).toBe(true);
    expect(host.callsOf('clear_action_history')).toHaveLength(0);

    host.answer('get_action_history', []);
    byId('btn-clear-history').click();
    byId('btn-clear-history-yes').click();
    await flush();
    expect(isHidden('clear-history-modal')).toBe(true);
    expect(host.callsOf('clear_action_history')).toHaveLength(1);
    expect(texts('#history-list > *')).toEqual(['No actions logged yet.']);
  });

  it('a failed Clear All leaves the list and only logs', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await historyPage();
    host.fail('clear_action_history', 'database is locked');
    byId('btn-clear-history').click();
    byId('btn-clear-history-yes').click();
    await flush();
    expect(rows()).toHaveLength(2);
    expect(host.callsOf('get_action_history')).toHaveLength(1);
    expect(log).toHaveBeenCalledWith('Failed to clear history:', 'database is locked');
  });
});

describe('update check', () => {
  const reply = (fields) => ({ update_available: true, current_version: '1.0.0', latest_version: '2.1.0',
    download_url: 'https://downloads.example/mq-2.1.0', platform: 'linux', ...fields });
  const button = () => [byId('btn-check-updates').disabled, byId('btn-check-updates').textContent];

  const REFUSED = ['Update', 'The download address is not secure (https), so it was not opened.'];

  it.each([
    ['"Download Update" opens the https address', reply({}), 'btn-update-download', 'https://downloads.example/mq-2.1.0', null],
    ['"Later" opens nothing', reply({}), 'btn-update-later', null, null],
    ['an address that is not https is not opened, and the notice says why', reply({ download_url: 'http://downloads.example/x' }),
      'btn-update-download', null, REFUSED],
    ['nor is a script address', reply({ download_url: 'javascript:alert(1)' }), 'btn-update-download', null, REFUSED],
  ])('%s', async (_, answer, choice, opened, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = await settingsPage({ answers: { check_for_updates: answer } });
    byId('btn-check-updates').click();
    expect(button()).toEqual([true, 'Checking...']);
    await flush();
    expect(isHidden('update-modal')).toBe(false);
    expect(byId('update-version-info').textContent).toBe(`Current: 1.0.0 → Latest: ${answer.latest_version}`);
    expect(texts('#update-version-info strong')).toEqual(['1.0.0', answer.latest_version]);
    expect(button()).toEqual([true, 'Checking...']);
    byId(choice).click();
    await flush();
    expect(isHidden('update-modal')).toBe(true);
    expect(host.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual(opened ? [opened] : []);
    expect(button()).toEqual([false, 'Check for updates']);
    expect(notice()).toEqual(shown);
  });

  it('a version text with markup shows as text', async () => {
    await settingsPage({ answers: { check_for_updates: reply({ latest_version: '<img src=x>' }) } });
    byId('btn-check-updates').click();
    await flush();
    expect(texts('#update-version-info strong')).toEqual(['1.0.0', '<img src=x>']);
    expect(document.querySelector('#update-version-info img')).toBeNull();
  });

  it.each([
    ['no update', (h) => h.answer('check_for_updates', reply({ update_available: false, latest_version: '9.9' })),
      ['Up to Date', "You're running the latest version (1.0.0)."], null],
    ['an error text', (h) => h.fail('check_for_updates', 'Server returned error: 404 Not Found'),
      ['Update Check Failed', 'Server returned error: 404 Not Found'], 'Server returned error: 404 Not Found'],
    ['an error object', (h) => h.fail('check_for_updates', new Error('socket closed')),
      ['Update Check Failed', 'socket closed'], expect.any(Error)],
    ['an error without text', (h) => h.fail('check_for_updates', ''),
      ['Update Check Failed', 'Please check your internet connection.'], ''],
  ])('%s gives its notice and frees the button', async (_, set, shown, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await settingsPage({ beforeStart: set });
    byId('btn-check-updates').click();
    await flush();
    expect(notice()).toEqual(shown);
    expect(isHidden('update-modal')).toBe(true);
    expect(button()).toEqual([false, 'Check for updates']);
    if (logged !== null) expect(log).toHaveBeenCalledWith('Failed to check for updates:', logged);
  });
});

describe('database cleanup', () => {
  it('asks first; "Cancel" sends nothing', async () => {
    const host = await settingsPage();
    byId('btn-clear-db').click();
    expect(isHidden('clear-db-modal')).toBe(false);
    byId('btn-clear-db-no').click();
    await flush();
    expect(isHidden('clear-db-modal')).toBe(true);
    expect(host.callsOf('clear_database')).toHaveLength(0);
  });

  it('clears, refreshes the photo count, empties Results, then says so', async () => {
    const host = await settingsPage({ answers: { get_photo_count: 40 } });
    const { resetResultsView } = await import('../results/load.js');
    host.answer('get_photo_count', 0);
    byId('btn-clear-db').click();
    byId('btn-clear-db-yes').click();
    await flush();
    expect(host.callsOf('clear_database')).toHaveLength(1);
    expect(byId('photo-count').textContent).toBe('0');
    expect(resetResultsView).toHaveBeenCalledTimes(1);
    expect(notice()).toEqual(['Data Cleared', 'Scan data has been cleared successfully.']);
    expect(host.callsOf('set_excluded_paths')).toHaveLength(0);
    expect(host.callsOf('clear_action_history')).toHaveLength(0);
  });

  it('a failure says so and leaves Results alone', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await settingsPage({ beforeStart: (h) => h.fail('clear_database', 'database is locked') });
    const { resetResultsView } = await import('../results/load.js');
    byId('btn-clear-db').click();
    byId('btn-clear-db-yes').click();
    await flush();
    expect(notice()).toEqual(['Error', 'Failed to clear scan data: database is locked']);
    expect(log).toHaveBeenCalledWith('Failed to clear database:', 'database is locked');
    expect(resetResultsView).not.toHaveBeenCalled();
  });
});
