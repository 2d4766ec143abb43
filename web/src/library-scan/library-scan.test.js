import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, isHidden, notice, startPage, tab } from '../../test/page.js';
import { removeFakeHost } from '../../test/fake-host.js';

const byId = (id) => document.getElementById(id);

// The window runs on Linux, which gets the Mac library cards.
beforeEach(() => {
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

// What each card shows: classes, name, tag, path text and tooltip, badge, buttons.
function cards() {
  return [...document.querySelectorAll('#libraries-grid .library-card')].map((node) => {
    const scan = node.querySelector('.library-scan-btn');
    return {
      state: node.classList.contains('detected') ? 'detected' : 'not-detected',
      name: node.querySelector('.library-name').textContent,
      path: node.querySelector('.library-path') && [node.querySelector('.library-path').textContent, node.querySelector('.library-path').title],
      badge: node.querySelector('.status-badge').textContent,
      scan: [scan.textContent, scan.disabled, scan.dataset.type, scan.dataset.path, scan.dataset.name],
      reset: !!node.querySelector('.library-reset-default-btn'),
    };
  });
}

const HOME = '/home/u';
const DETECTED = {
  libraries: [
    { library_type: 'lightroom_classic', name: 'Adobe Lightroom Classic', path: '', photo_count: null, detected: false, platform: 'macos' },
    { library_type: 'lightroom_cc', name: 'Adobe Lightroom CC', path: `${HOME}/Library/Group Containers/com.adobe.lightroomCC`, detected: false },
    { library_type: 'photos_app', name: 'Photos <&"> Library', path: `${HOME}/Pictures/a&b <c>.photoslibrary`, detected: true },
  ],
};

async function page({ storage = {}, reply = DETECTED } = {}) {
  const { host } = await startPage({ storage, beforeStart: (h) => h.answer('detect_libraries_command', reply) });
  tab('library-scan').click();
  await flush();
  return { host };
}

describe('detection', () => {
  it('renders one card per type, ready when detected or overridden', async () => {
    const { host } = await page({ storage: { sc_library_path_overrides: '{"lightroom_classic":"/x/y/Cat/Other.lrcat"}' } });
    expect(host.callsOf('detect_libraries_command')).toEqual([{ name: 'detect_libraries_command', args: {} }]);
    expect(cards()).toEqual([
      { state: 'detected', name: 'Adobe Lightroom Classic (custom path)', path: ['.../y/Cat/Other.lrcat', '/x/y/Cat/Other.lrcat'],
        badge: 'Ready to scan', scan: ['Scan Library', false, 'lightroom_classic', '/x/y/Cat/Other.lrcat', 'Adobe Lightroom Classic'], reset: true },
      { state: 'not-detected', name: 'Adobe Lightroom CC', path: null, badge: 'Not installed',
        scan: ['Not Available', true, 'lightroom_cc', `${HOME}/Library/Group Containers/com.adobe.lightroomCC`, 'Adobe Lightroom CC'], reset: false },
      { state: 'detected', name: 'Photos <&"> Library', path: ['.../u/Pictures/a&b <c>.photoslibrary', `${HOME}/Pictures/a&b <c>.photoslibrary`],
        badge: 'Ready to scan', scan: ['Scan Library', false, 'photos_app', `${HOME}/Pictures/a&b <c>.photoslibrary`, 'Photos <&"> Library'], reset: false },
    ]);
    expect(document.querySelector('#libraries-grid c, #libraries-grid b')).toBeNull();
    expect(isHidden('btn-add-photos-library')).toBe(false);
  });

  it('a scan button starts the catalogue scan with the view\'s mode and threshold', async () => {
    await page();
    const start = vi.fn();
    window.startCatalogScan = start;
    byId('library-scan-mode-select').value = 'exact';
    byId('library-scan-mode-select').dispatchEvent(new Event('change'));
    expect(isHidden('library-scan-threshold-control')).toBe(true);
    const slider = byId('library-scan-threshold-slider');
    slider.value = '12';
    slider.dispatchEvent(new Event('input'));
    expect(byId('library-threshold-value-display').textContent).toBe('12');
    document.querySelectorAll('.library-scan-btn')[2].click();
    expect(start).toHaveBeenCalledWith('photos_app', `${HOME}/Pictures/a&b <c>.photoslibrary`, 'Photos <&"> Library', 'exact', 12);
    expect(localStorage.getItem('sc_threshold')).toBeNull();
  });

  it('a failed detection shows the error block; a later one the cards', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await page({ reply: undefined });
    host.fail('detect_libraries_command', 'boom');
    byId('btn-refresh-libraries').click();
    await flush();
    expect(byId('libraries-grid').textContent).toBe('Failed to detect libraries. Please try again.');
    expect(error).toHaveBeenCalledWith('[LibraryScan] Failed to detect libraries:', 'boom');
    host.answer('detect_libraries_command', DETECTED);
    byId('btn-refresh-libraries').click();
    await flush();
    expect(cards()).toHaveLength(3);
  });

  it('a superseded detection never reaches the cards, not even with its failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await page();
    host.hold('detect_libraries_command');
    byId('btn-refresh-libraries').click();
    expect(byId('libraries-grid').textContent).toBe('Detecting libraries...');
    localStorage.setItem('sc_library_path_overrides', '{"lightroom_cc":"/c/cc"}');
    byId('btn-refresh-libraries').click();
    host.releaseWithError('detect_libraries_command', 'late'); // the older one
    await flush();
    expect(byId('libraries-grid').textContent).toBe('Detecting libraries...');
    expect(error).toHaveBeenCalledWith('[LibraryScan] Failed to detect libraries:', 'late');
    host.release('detect_libraries_command', DETECTED);
    await flush();
    expect(cards()[1].path).toEqual(['/c/cc', '/c/cc']);
  });
});

describe('path choosers and overrides', () => {
  it.each([
    ['btn-add-lrcat', '/a/Main.lrcat', 'lightroom_classic', 'Adobe Lightroom Classic',
      { directory: false, multiple: false, filters: [{ name: 'Lightroom Catalog', extensions: ['lrcat'] }] }],
    ['btn-add-lrcc', '/a/cc', 'lightroom_cc', 'Adobe Lightroom CC', { directory: true, multiple: false }],
    ['btn-add-photos-library', '/a/L.photoslibrary/originals', 'photos_app', 'Photos Library', { directory: true, multiple: false }],
  ])('%s stores the chosen path and says so', async (id, path, type, name, options) => {
    const { host } = await page();
    host.answer('plugin:dialog|open', path);
    byId(id).click();
    await flush();
    expect(host.callsOf('plugin:dialog|open')[0].args).toEqual({ options });
    expect(JSON.parse(localStorage.getItem('sc_library_path_overrides'))).toEqual({ [type]: path });
    expect(notice()).toEqual(['Path updated', `"${name}" will use the selected path. Scan works as before.`]);
    expect(host.callsOf('detect_libraries_command')).toHaveLength(2);
    const shown = cards().find((c) => c.scan[2] === type);
    expect([shown.state, shown.reset, shown.scan[3]]).toEqual(['detected', true, path]);

    byId('btn-notify-ok').click();
    [...document.querySelectorAll('.library-reset-default-btn')].find((b) => b.dataset.libraryType === type).click();
    await flush();
    expect(JSON.parse(localStorage.getItem('sc_library_path_overrides'))).toEqual({});
    expect(notice()).toEqual(['Reset to default', `"${name}" will use the default location again.`]);
  });

  it.each([
    ['a Photos folder without .photoslibrary is refused', 'btn-add-photos-library', '/a/Photos Library',
      ['Invalid folder', 'Please select your Photos library folder (ending in .photoslibrary).']],
    ['a dismissed chooser changes nothing', 'btn-add-lrcat', null, null],
    ['a list answer changes nothing', 'btn-add-lrcc', ['/a', '/b'], null],
    ['.PhotosLibrary is not .photoslibrary', 'btn-add-photos-library', '/a/L.PhotosLibrary',
      ['Invalid folder', 'Please select your Photos library folder (ending in .photoslibrary).']],
  ])('%s', async (_, id, answer, shown) => {
    const { host } = await page();
    host.answer('plugin:dialog|open', answer);
    byId(id).click();
    await flush();
    expect(localStorage.getItem('sc_library_path_overrides')).toBeNull();
    expect(notice()).toEqual(shown);
  });

  it.each([
    ['btn-add-lrcat', '[LibraryScan] Set catalog path failed:', 'Could not open file dialog.'],
    ['btn-add-lrcc', '[LibraryScan] Set Lightroom CC path failed:', 'Could not open folder dialog.'],
    ['btn-add-photos-library', '[LibraryScan] Set Photos library path failed:', 'Could not open folder dialog.'],
  ])('a failing chooser behind %s is logged and told', async (id, log, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await page();
    host.fail('plugin:dialog|open', 'no portal');
    byId(id).click();
    await flush();
    expect(error).toHaveBeenCalledWith(log, 'no portal');
    expect(notice()).toEqual(['Error', text]);
  });

  it('Help shows both catalogue tips', async () => {
    await page();
    byId('btn-library-help').click();
    expect(notice()).toEqual(['Post-move catalog tips', 'Lightroom Classic:\nGo to Library → Find Missing Photos to update '
      + 'your catalog and remove references to moved or deleted files.\n\nLightroom CC:\nUse Find Missing Photos or sync '
      + 'to update your catalog after moving or deleting files.']);
  });
});
