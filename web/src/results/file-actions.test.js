import { afterEach, describe, expect, it, vi } from 'vitest';
import { quietPageTests, settle } from '../../test/page.js';
import { makeGroups, openResults } from '../../test/results-fixtures.js';
import { handledPaths } from './action-texts.js';

const byId = (id) => document.getElementById(id);
const hidden = (id) => byId(id).classList.contains('hidden');
const slots = () => [...document.querySelectorAll('#results-list .thumbnail-card')]
  .filter((s) => s.style.display !== 'none' && s.closest('.duplicate-group').style.display !== 'none');
const slotOf = (path) => slots().find((s) => s.dataset.path === path);
const shownPaths = () => slots().map((s) => s.dataset.path);
const P = (g, p) => `/photos/g${g}/p${p}.jpg`;

async function mark(...paths) {
  for (const path of paths) slotOf(path).querySelector('.thumbnail-checkbox').click();
  await settle();
}

async function confirm(answer = true) {
  byId(answer ? 'btn-action-yes' : 'btn-action-no').click();
  await settle();
}

quietPageTests();

describe('confirmation texts', () => {
  it.each([
    ['btn-move-selected', 1, '📁', 'Move this photo?', 'Selected photos will be moved to the folder you choose.', 'Choose Folder', false],
    ['btn-move-selected', 2, '📁', 'Move 2 photos?', 'Selected photos will be moved to the folder you choose.', 'Choose Folder', false],
    ['btn-recycle-selected', 1, '♻️', 'Move to Trash?', 'This photo will be sent to Trash. You can restore it from there if needed.', 'Move to Trash', false],
    ['btn-recycle-selected', 2, '♻️', 'Move to Trash?', '2 photos will be sent to Trash. You can restore them from there if needed.', 'Move to Trash', false],
    ['btn-delete-selected', 1, '⚠️', 'Permanently Delete?', 'This photo will be permanently deleted from your disk. This cannot be undone.', 'Delete Permanently', true],
    ['btn-delete-selected', 2, '⚠️', 'Permanently Delete?', '2 photos will be permanently deleted from your disk. This cannot be undone.', 'Delete Permanently', true],
  ])('%s with %i marked', async (button, n, icon, title, text, yes, danger) => {
    const { host } = await openResults();
    await mark(...[P(0, 1), P(1, 1)].slice(0, n));
    byId(button).click();
    await settle();
    expect(hidden('action-modal')).toBe(false);
    expect([byId('action-modal-icon').textContent, byId('action-modal-title').textContent,
      byId('action-modal-text').textContent, byId('btn-action-yes').textContent]).toEqual([icon, title, text, yes]);
    expect([byId('action-modal-icon').classList.contains('danger'), byId('btn-action-yes').classList.contains('danger')])
      .toEqual([danger, danger]);
    if (danger) {
      expect([...byId('action-modal-text').querySelectorAll('strong')].map((s) => s.textContent))
        .toEqual([n > 1 ? '2 photos' : 'This photo', 'This cannot be undone.']);
    }
    await confirm(false);
    expect(hidden('action-modal')).toBe(true);
    expect(host.calls.filter((c) => ['delete_files', 'move_files', 'plugin:dialog|open'].includes(c.name))).toEqual([]);
  });

  it('with nothing marked the buttons do nothing, even when enabled', async () => {
    await openResults();
    for (const id of ['btn-move-selected', 'btn-recycle-selected', 'btn-delete-selected']) {
      byId(id).disabled = false;
      byId(id).click();
    }
    await settle();
    expect(hidden('action-modal')).toBe(true);
  });
});

describe('toolbar actions', () => {
  it('Trash: progress while the command runs, then the handled photos leave and the lock is off', async () => {
    const { host } = await openResults({ beforeStart: (h) => h.hold('delete_files') });
    await mark(P(0, 1), P(2, 0));
    byId('btn-recycle-selected').click();
    await settle();
    await confirm();
    expect(hidden('progress-modal')).toBe(false);
    expect(byId('progress-modal-title').textContent).toBe('Moving to Trash...');
    const listen = host.calls.findIndex((c) => c.name === 'plugin:event|listen' && c.args.event === 'file-op-progress');
    const send = host.calls.findIndex((c) => c.name === 'delete_files');
    expect(listen).toBeGreaterThanOrEqual(0);
    expect(send).toBeGreaterThan(listen);
    expect(host.calls[send].args).toEqual({ paths: [P(0, 1), P(2, 0)], permanent: false });
    host.emit('file-op-progress', { processed: 1, total: 2, current_file: 'Processing 1 files...' });
    expect([byId('progress-count').textContent, byId('progress-bar').style.width, byId('progress-filename').textContent])
      .toEqual(['1 of 2', '50%', 'Processing 1 files...']);
    host.release('delete_files');
    await settle();
    await settle();
    expect(hidden('progress-modal')).toBe(true);
    expect(host.subscriptionCount('file-op-progress')).toBe(0);
    expect(shownPaths()).not.toContain(P(0, 1));
    expect(shownPaths()).not.toContain(P(2, 0));
    expect(byId('selection-count').textContent).toBe('0');
    expect(host.callsOf('get_photo_count').length).toBeGreaterThan(1);
  });

  it('Move sends the folder chosen after the confirmation; a cancelled chooser sends nothing', async () => {
    let folder = null;
    const { host } = await openResults({ beforeStart: (h) => h.answer('plugin:dialog|open', () => folder) });
    await mark(P(1, 0));
    byId('btn-move-selected').click();
    await settle();
    await confirm();
    expect(host.callsOf('plugin:dialog|open').map((c) => c.args.options))
      .toEqual([{ directory: true, multiple: false, title: 'Select Destination Folder' }]);
    expect(hidden('progress-modal')).toBe(true);
    expect(host.callsOf('move_files')).toHaveLength(0);
    folder = '/target';
    byId('btn-move-selected').click();
    await settle();
    await confirm();
    await settle();
    expect(host.callsOf('move_files').map((c) => c.args)).toEqual([{ paths: [P(1, 0)], targetDir: '/target' }]);
    expect(shownPaths()).not.toContain(P(1, 0));
  });

  it.each([
    ['the subscription fails', (h) => h.fail('plugin:event|listen', 'no events'), 'Failed to delete files: no events', [P(0, 1), P(1, 1)]],
    ['the command fails', (h) => h.fail('delete_files', 'disk gone'), 'Failed to delete files: disk gone', [P(0, 1), P(1, 1)]],
    ['some files fail', (h) => h.fail('delete_files', `Some files failed:\n${P(1, 1)}: Permission denied`),
      `Failed to delete files: Some files failed:\n${P(1, 1)}: Permission denied`, [P(1, 1)]],
  ])('when %s the progress modal closes after the notice, and only handled photos leave', async (_n, setup, text, stay) => {
    const { host } = await openResults({ beforeStart: setup });
    await mark(P(0, 1), P(1, 1));
    byId('btn-delete-selected').click();
    await settle();
    await confirm();
    await settle();
    expect(byId('notify-modal-title').textContent).toBe('Delete Failed');
    expect(byId('notify-modal-text').textContent).toBe(text);
    expect(hidden('progress-modal')).toBe(false); // until the notice is dismissed
    byId('btn-notify-ok').click();
    await settle();
    await settle();
    expect(hidden('progress-modal')).toBe(true);
    expect(host.subscriptionCount('file-op-progress')).toBe(0);
    expect([P(0, 1), P(1, 1)].filter((p) => shownPaths().includes(p))).toEqual(stay);
    expect(byId('selection-count').textContent).toBe(String(stay.length)); // the rest stay marked
    // The next action can start.
    byId('btn-delete-selected').click();
    await settle();
    expect(hidden('action-modal')).toBe(false);
  });

  it('a second action cannot start while one runs', async () => {
    const { host } = await openResults({ beforeStart: (h) => h.hold('delete_files') });
    await mark(P(0, 1));
    byId('btn-recycle-selected').click();
    await settle();
    await confirm();
    byId('btn-delete-selected').click();
    byId('btn-move-selected').click();
    await settle();
    expect(hidden('action-modal')).toBe(true);
    host.release('delete_files');
    await settle();
    expect(host.callsOf('delete_files')).toHaveLength(1);
  });

  it.each([
    ['no error line', 'Some files failed:', ['/a', '/b'], ['/a', '/b']],
    ['one named', 'Some files failed:\n/b: Permission denied', ['/a', '/b', '/c'], ['/a', '/c']],
    ['all named', 'Some files failed:\n/a: x\n/b: is the same file as a photo that is kept', ['/a', '/b'], []],
    ['a path that is the start of another', 'Some files failed:\n/a.jpg.bak: x', ['/a.jpg', '/a.jpg.bak'], ['/a.jpg']],
    ['another kind of error', 'Target folder does not exist', ['/a'], []],
  ])('handled paths: %s', (_n, error, sent, handled) => {
    expect(handledPaths(sent, error)).toEqual(handled);
  });
});

describe('context menu', () => {
  const rightClick = (path) => slotOf(path).querySelector('.thumbnail')
    .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }));

  it('offers Open File, Show in Folder and Move to Trash, each for the photo it was opened on', async () => {
    const { host } = await openResults();
    rightClick(P(1, 0));
    const menu = byId('custom-context-menu');
    expect(hidden('custom-context-menu')).toBe(false);
    expect([menu.style.left, menu.style.top]).toEqual(['40px', '60px']);
    expect([...menu.children].filter((n) => !n.classList.contains('hidden')).map((n) => n.textContent))
      .toEqual(['Open File', 'Show in Folder', '', 'Move to Trash']);
    byId('menu-open').click();
    expect(hidden('custom-context-menu')).toBe(true);
    byId('menu-reveal').click();
    await settle();
    expect(host.callsOf('open_file').map((c) => c.args)).toEqual([{ path: P(1, 0) }]);
    expect(host.callsOf('reveal_in_explorer').map((c) => c.args)).toEqual([{ path: P(1, 0) }]);
    rightClick(P(2, 1));
    byId('menu-delete').click();
    await settle();
    expect(byId('action-modal-title').textContent).toBe('Move to Trash?');
    await confirm();
    await settle();
    expect(host.callsOf('delete_files').map((c) => c.args)).toEqual([{ paths: [P(2, 1)], permanent: false }]);
    expect(host.subscriptionCount('file-op-progress')).toBe(0);
    expect(shownPaths()).not.toContain(P(2, 1));
  });
});

describe('Photos-library mode (macOS, scan type "photos_app")', () => {
  afterEach(() => {
    delete window.navigator.platform;
  });

  it('the toolbar offers "Fix Duplicates" alone and the menu has no bin item', async () => {
    Object.defineProperty(window.navigator, 'platform', { value: 'MacIntel', configurable: true });
    const { host } = await openResults({
      meta: { scan_date: 1, scan_type: 'photos_app', scan_mode: 'exact' },
      beforeStart: (h) => h.answer('add_photos_to_duplicates_album', 1),
    });
    expect(['btn-fix-duplicates', 'btn-move-selected', 'btn-recycle-selected', 'btn-delete-selected'].map(hidden))
      .toEqual([false, true, true, true]);
    slotOf(P(0, 0)).querySelector('.thumbnail')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect(['menu-open', 'menu-reveal', 'menu-divider-delete', 'menu-delete'].map(hidden))
      .toEqual([false, false, true, true]);
    await mark(P(0, 1));
    byId('btn-fix-duplicates').click();
    await settle();
    expect(byId('action-modal-text').textContent.split('\n')[0])
      .toBe('Selected photo will be added to the album "Duplicates by MarlowQuint" in Photos.');
    await confirm();
    await settle();
    expect(host.callsOf('add_photos_to_duplicates_album').map((c) => c.args)).toEqual([{ paths: [P(0, 1)] }]);
    expect(byId('notify-modal-text').textContent.split('\n')[0]).toBe('Added 1 photo to "Duplicates by MarlowQuint".');
    expect(shownPaths()).not.toContain(P(0, 1));
  });
});

describe('a Trash or Delete that leaves a group with no photo', () => {
  async function menuTrash(path) {
    slotOf(path).querySelector('.thumbnail')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    byId('menu-delete').click();
    await settle();
  }
  // The photo's own menu sends it to the Trash, as a user does with the photo a rule kept.
  async function trashFromMenu(path) {
    await menuTrash(path);
    await confirm();
    await settle();
  }
  const ALL_BUT_FIRST = [P(0, 1), P(0, 2), P(1, 1), P(1, 2), P(2, 1), P(2, 2)];
  const DELETE_6 = '6 photos will be permanently deleted from your disk. This cannot be undone.';
  const TRASH_6 = '6 photos will be sent to Trash. You can restore them from there if needed.';

  it.each([
    ['Delete, the kept photo of one group gone', [P(0, 0)], 'btn-delete-selected', `${DELETE_6}\n1 group will have no photo left.`],
    ['Trash, the kept photos of two groups gone', [P(0, 0), P(2, 0)], 'btn-recycle-selected',
      `${TRASH_6}\n2 groups will have no photo left.`],
    ['Delete, every group keeping a photo', [], 'btn-delete-selected', DELETE_6],
    ['Move, which keeps the photos', [P(0, 0)], 'btn-move-selected', 'Selected photos will be moved to the folder you choose.'],
  ])('toolbar %s', async (_n, trashed, button, text) => {
    const { host } = await openResults({ groups: () => makeGroups(3, { photosOf: () => 3 }) });
    await mark(...ALL_BUT_FIRST);
    for (const path of trashed) await trashFromMenu(path);
    byId(button).click();
    await settle();
    expect(byId('action-modal-text').textContent).toBe(text);
    await confirm(false);
    expect(host.callsOf('delete_files').map((c) => c.args.paths)).toEqual(trashed.map((path) => [path]));
  });

  it('the context menu on the last photo of a group', async () => {
    await openResults({ groups: () => makeGroups(2, { photosOf: (i) => [1, 2][i] }) });
    const texts = [];
    for (const path of [P(0, 0), P(1, 0)]) {
      await menuTrash(path);
      texts.push(byId('action-modal-text').textContent);
      await confirm(false);
    }
    expect(texts).toEqual([
      'This photo will be sent to Trash. You can restore it from there if needed.\n1 group will have no photo left.',
      'This photo will be sent to Trash. You can restore it from there if needed.',
    ]);
  });
});
