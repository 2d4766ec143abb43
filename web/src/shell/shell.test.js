import { afterEach, describe, expect, it, vi } from 'vitest';
import { isHidden, settle, startPage, tab } from '../../test/page.js';
import { removeFakeHost } from '../../test/fake-host.js';

// Entry steps of later views, observed through mocks of their modules.
vi.mock('../results/load.js', async (importOriginal) => ({
  ...(await importOriginal()),
  loadResults: vi.fn(async () => {}),
}));
vi.mock('../settings/settings.js', async (importOriginal) => ({
  ...(await importOriginal()),
  loadActionHistory: vi.fn(async () => {}),
}));

const byId = (id) => document.getElementById(id);

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe('start-up', () => {
  it('hides the loader 2,000 ms after content-loaded, and only then', async () => {
    await startPage();
    const loader = byId('app-loader');
    vi.advanceTimersByTime(1999);
    expect(loader.classList.contains('app-loader--hidden')).toBe(false);
    vi.advanceTimersByTime(1);
    expect(loader.classList.contains('app-loader--hidden')).toBe(true);
  });

  it('fills the brand texts and asks for the photo count', async () => {
    const { host } = await startPage({ beforeStart: (h) => h.answer('get_photo_count', 12345) });
    expect(document.title).toBe('MarlowQuint');
    expect(byId('version-label').textContent).toBe('v1.0');
    expect(byId('about-version').textContent).toBe('Version 1.0');
    expect(byId('about-tagline').textContent).toBe('A patient, eye-level review of pictures that look alike');
    expect(host.callsOf('get_photo_count')).toEqual([{ name: 'get_photo_count', args: {} }]);
    expect(byId('photo-count').textContent).toBe((12345).toLocaleString());
    expect(typeof window.showNotify).toBe('function');
    expect(typeof window.startCatalogScan).toBe('function');
    expect(typeof window.getCatalogConsolidationMessage).toBe('function');
  });

  it('logs a failed photo count and keeps going', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await startPage({ beforeStart: (h) => h.fail('get_photo_count', 'database is locked') });
    expect(error).toHaveBeenCalledWith('Failed to get photo count (backend might be rebuilding):', 'database is locked');
    expect(byId('photo-count').textContent).toBe('—');
  });

  it('without a host shows no title bar while the rest starts', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await startPage({ host: false });
    expect(document.querySelector('.custom-titlebar').style.display).toBe('none');
    expect(byId('version-label').textContent).toBe('v1.0');
    expect(typeof window.showNotify).toBe('function');
    tab('settings').click();
    expect(isHidden('settings-view')).toBe(false);
  });

  it('stops at the first step that throws, says so, and still hides the loader', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    delete window.showNotify;
    await startPage({
      beforeStart: () => {
        // The brand step finds no version label.
        const original = document.getElementById.bind(document);
        vi.spyOn(document, 'getElementById').mockImplementation((id) => (id === 'version-label' ? null : original(id)));
      },
    });
    expect(error.mock.calls[0][0]).toBe('Initialization failed:');
    expect(window.showNotify).toBeUndefined();
    vi.advanceTimersByTime(2000);
    expect(byId('app-loader').classList.contains('app-loader--hidden')).toBe(true);
  });

  const GARBAGE = ['', 'null', '{', '[1,2', '"text"', '{"a":1}', '[{}]', '-5', '99', '1e3', 'light ', '\u0000'];

  it.each(GARBAGE)('starts with %j in every local-storage key, on the defaults', async (junk) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const keys = ['sc_sources', 'sc_threshold', 'sc_theme', 'sc_sort_preference', 'sc_thumbnail_size',
      'sc_library_path_overrides'];
    await startPage({ storage: Object.fromEntries(keys.map((k) => [k, junk])) });
    expect(error).not.toHaveBeenCalledWith('Initialization failed:', expect.anything());
    expect(typeof window.showNotify).toBe('function');
    const { scanState } = await import('../state/scan-state.js');
    const settings = await import('../state/settings-state.js');
    expect(scanState.sourceFolders).toEqual([]);
    expect(scanState.scanThreshold).toBe(9);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(settings.readSortPreference()).toBe('default');
    expect(settings.readThumbnailSize()).toBe(144);
    expect(settings.readLibraryPathOverrides()).toEqual({});
  });

  it('reads good stored values', async () => {
    await startPage({ storage: { sc_sources: '["/home/u/Pictures"]', sc_threshold: '5', sc_theme: 'light' } });
    const { scanState } = await import('../state/scan-state.js');
    expect(scanState.sourceFolders).toEqual(['/home/u/Pictures']);
    expect(scanState.scanThreshold).toBe(5);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

describe('title bar', () => {
  it.each([
    ['titlebar-minimize', 'window_minimize'],
    ['titlebar-maximize', 'window_toggle_maximize'],
    ['titlebar-close', 'window_close'],
  ])('%s sends %s with no arguments and ignores its error', async (id, command) => {
    const { host } = await startPage({ beforeStart: (h) => h.fail(command, 'Window not found') });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    const bubbled = vi.fn();
    document.body.addEventListener('click', bubbled);
    byId(id).dispatchEvent(click);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(bubbled).not.toHaveBeenCalled();
    expect(host.callsOf(command)).toEqual([{ name: command, args: {} }]);
  });
});

describe('navigation', () => {
  const VIEWS = ['dashboard', 'library-scan', 'results', 'empty-cleaner', 'settings'];

  it('starts on System Scan with its view alone', async () => {
    await startPage();
    expect([...document.querySelectorAll('.nav-item.active')].map((n) => n.dataset.tab)).toEqual(['dashboard']);
    expect(VIEWS.filter((v) => !isHidden(`${v}-view`))).toEqual(['dashboard']);
  });

  it.each(VIEWS)('the %s tab shows its view alone', async (name) => {
    await startPage();
    tab('results').click();
    tab(name).click();
    await settle();
    expect([...document.querySelectorAll('.nav-item.active')].map((n) => n.dataset.tab)).toEqual([name]);
    expect(VIEWS.filter((v) => !isHidden(`${v}-view`))).toEqual([name]);
    expect(isHidden('action-toolbar')).toBe(name !== 'results');
  });

  it('clicking Results twice loads twice', async () => {
    await startPage();
    const { loadResults } = await import('../results/load.js');
    tab('results').click();
    tab('results').click();
    await settle();
    expect(loadResults).toHaveBeenCalledTimes(2);
  });

  it('reloads the history each time Settings is entered', async () => {
    await startPage();
    const { loadActionHistory } = await import('../settings/settings.js');
    tab('settings').click();
    tab('dashboard').click();
    tab('settings').click();
    await settle();
    expect(loadActionHistory).toHaveBeenCalledTimes(2);
  });

  it.each([
    [true, 'scanning-screen', 'selection-screen'],
    [false, 'selection-screen', 'scanning-screen'],
  ])('System Scan with a scan running %s shows %s', async (running, shown, hidden) => {
    await startPage();
    const { scanState } = await import('../state/scan-state.js');
    tab('settings').click();
    scanState.scanInProgress = running;
    tab('dashboard').click();
    await settle();
    expect(isHidden(shown)).toBe(false);
    expect(isHidden(hidden)).toBe(true);
  });

  it.each([
    [[], 'empty-cleaner-selection', 'empty-cleaner-results'],
    [['/tmp/empty'], 'empty-cleaner-results', 'empty-cleaner-selection'],
  ])('Empty Folders with found folders %j shows %s', async (found, shown, hidden) => {
    await startPage();
    const { emptyCleanerState } = await import('../empty-folders/empty-folders.js');
    emptyCleanerState.foundEmptyFolders = found;
    byId('empty-cleaner-loading').classList.remove('hidden');
    tab('empty-cleaner').click();
    await settle();
    expect(isHidden(shown)).toBe(false);
    expect(isHidden(hidden)).toBe(true);
    expect(isHidden('empty-cleaner-loading')).toBe(true);
  });

  it('releases the thumbnails when a tab other than Results is entered', async () => {
    const revoke = vi.fn();
    URL.revokeObjectURL = revoke;
    await startPage();
    const { resultsState } = await import('../state/results-state.js');
    resultsState.thumbnailUrlByPath.set('/p.jpg', 'blob:1');
    resultsState.thumbnailObjectUrls.add('blob:1');
    resultsState.visibleThumbnailPaths.add('/p.jpg');
    tab('library-scan').click();
    expect(revoke).toHaveBeenCalledWith('blob:1');
    expect(resultsState.thumbnailUrlByPath.size + resultsState.thumbnailObjectUrls.size).toBe(0);
    expect(resultsState.visibleThumbnailPaths.size).toBe(0);
  });
});

describe('theme', () => {
  it.each([
    // stored value, shown at start, then the stored value and the shown theme after each click
    [null, 'dark', [['light', 'light'], ['dark', 'dark']]],
    ['purple', 'dark', [['light', 'light'], ['dark', 'dark'], ['light', 'light']]],
    ['light', 'light', [['dark', 'dark'], ['light', 'light']]],
  ])('from %j', async (stored, first, clicks) => {
    await startPage({ storage: stored === null ? {} : { sc_theme: stored } });
    const shown = () => (document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark');
    const icon = () => byId('theme-switch-icon').textContent;
    expect(shown()).toBe(first);
    expect(icon()).toBe(first === 'light' ? '🌙' : '☀️');
    for (const [storedAfter, shownAfter] of clicks) {
      byId('theme-switch').click();
      expect(localStorage.getItem('sc_theme')).toBe(storedAfter);
      expect(shown()).toBe(shownAfter);
      expect(icon()).toBe(shownAfter === 'light' ? '🌙' : '☀️');
    }
  });
});

describe('About', () => {
  const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  const aboutOpen = () => !isHidden('about-modal');

  it('Escape closes About only while it is open, and leaves other modals alone', async () => {
    await startPage();
    escape();
    expect(aboutOpen()).toBe(false);
    window.showNotify('info', 'Note', 'text');
    escape();
    expect(isHidden('notify-modal')).toBe(false);
    byId('btn-about').click();
    expect(aboutOpen()).toBe(true);
    escape();
    expect(aboutOpen()).toBe(false);
    expect(isHidden('notify-modal')).toBe(false);
  });

  it.each([
    ['about-close', false],
    ['about-modal', false],
    ['about-tagline', true],
  ])('a click on %s leaves it open: %s', async (id, stays) => {
    await startPage();
    byId('btn-about').click();
    byId(id).click();
    expect(aboutOpen()).toBe(stays);
  });

  it.each([
    ['link-support', 'SUPPORT'],
    ['link-privacy', 'PRIVACY'],
    ['link-terms', 'TERMS'],
    ['link-eula', 'EULA'],
  ])('%s opens the %s address in the browser', async (id, key) => {
    const { host } = await startPage();
    const { LINKS } = await import('./links.js');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    byId(id).dispatchEvent(click);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(LINKS[key]).toMatch(/^https:\/\//);
    expect(host.callsOf('plugin:opener|open_url')).toEqual([{ name: 'plugin:opener|open_url', args: { url: LINKS[key] } }]);
  });
});

describe('context menu', () => {
  it.each(['body', 'input'])('the system menu never opens, on %s either', async (where) => {
    await startPage();
    const target = where === 'input' ? document.body.appendChild(document.createElement('input')) : document.body;
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
