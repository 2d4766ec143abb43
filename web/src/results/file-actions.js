// File actions on the marked photos: the action toolbar and the thumbnail context menu.
import { invokeCommand, listenEvent, openDialog } from '../bridge/bridge.js';
import { COMMANDS, EVENTS } from '../bridge/names.js';
import { refreshPhotoCount } from '../shell/photo-count.js';
import { resultsState, setBulkSelectionLock } from '../state/results-state.js';
import { byId, el, hide, show } from '../ui/dom.js';
import { nextIndex, tabbables } from '../ui/focus-trap.js';
import { askModal } from '../ui/modal.js';
import { showNotify } from '../ui/notify.js';
import { binName } from '../ui/platform.js';
import { confirmContent, fixDuplicatesNotice, handledPaths } from './action-texts.js';
import { groupsLeftEmpty } from './group-rules.js';
import { removeHandledPhotos } from './load.js';
import { deselectAll, isPhotosLibraryMode } from './selection.js';

// One file action at a time: a second press while one runs (its confirmation included) is ignored.
let actionRunning = false;
let contextMenuPath = null;

// The marked paths, group by group in the shown order.
export function markedPaths() {
  const paths = [];
  for (const group of resultsState.currentGroups) {
    for (const photo of group.photos ?? []) if (photo.selected === true) paths.push(photo.path);
  }
  return paths;
}

// Shows the confirmation for a kind and count; resolves true for the confirm button. `paths`, when
// given, are the photos acted on: a Trash or Delete that would leave groups without a photo says so.
export function confirmAction(kind, n = 1, paths = []) {
  const modal = byId('action-modal');
  const icon = byId('action-modal-icon');
  const yes = byId('btn-action-yes');
  const emptied = groupsLeftEmpty(resultsState.currentGroups, paths);
  const [glyph, title, parts, confirmLabel] = confirmContent(kind, n, emptied);
  const danger = kind === 'delete';
  icon.textContent = glyph;
  icon.classList.toggle('danger', danger);
  yes.classList.toggle('danger', danger);
  yes.textContent = confirmLabel;
  byId('action-modal-title').textContent = title;
  byId('action-modal-text').replaceChildren(
    ...parts.map((part) => (Array.isArray(part) ? el('strong', { text: part[0] }) : part)),
  );
  return askModal(modal, yes, byId('btn-action-no'));
}

export function showProgress(title) {
  byId('progress-modal-title').textContent = title;
  byId('progress-count').textContent = '0 of 0';
  byId('progress-bar').style.width = '0%';
  byId('progress-filename').textContent = '';
  show(byId('progress-modal'));
}

export function updateProgress(processed, total, text) {
  byId('progress-count').textContent = `${processed} of ${total}`;
  byId('progress-bar').style.width = `${total > 0 ? (processed / total) * 100 : 0}%`;
  byId('progress-filename').textContent = text ?? '';
}

export function hideProgress() {
  hide(byId('progress-modal'));
}

// The catalogue tip after an action on a Lightroom scan; any failure only means no tip.
export async function showCatalogNotice() {
  try {
    const meta = await invokeCommand(COMMANDS.getScanMetadata);
    if (!meta || !meta.scan_type) return;
    const text = window.getCatalogConsolidationMessage?.(meta.scan_type);
    if (text) showNotify('info', 'Update your catalog', text);
  } catch {
    // no tip
  }
}

async function afterSuccess(paths) {
  removeHandledPhotos(paths);
  await refreshPhotoCount();
  await showCatalogNotice();
}

const ACTIONS = {
  move: {
    title: 'Moving...', command: COMMANDS.moveFiles, prefix: 'Move failed:',
    errorTitle: 'Move Failed', errorText: (e) => `Failed to move files: ${e}`,
  },
  recycle: {
    title: `Moving to ${binName}...`, command: COMMANDS.deleteFiles, prefix: 'Recycle failed:',
    errorTitle: 'Recycle Failed', errorText: (e) => `Failed to move files to ${binName}: ${e}`,
  },
  delete: {
    title: 'Deleting...', command: COMMANDS.deleteFiles, prefix: 'Delete failed:',
    errorTitle: 'Delete Failed', errorText: (e) => `Failed to delete files: ${e}`,
  },
};

async function chooseFolder() {
  let chosen;
  try {
    chosen = await openDialog({ directory: true, multiple: false, title: 'Select Destination Folder' });
  } catch (error) {
    console.error('Move failed:', error);
    return null;
  }
  const folder = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof folder === 'string' && folder !== '' ? folder : null;
}

async function endProgress(unsubscribe) {
  try {
    await unsubscribe?.();
  } finally {
    hideProgress();
  }
}

// Move, Trash or Delete of the marked photos, with confirmation and progress.
export async function runFileAction(kind) {
  if (actionRunning) return;
  const paths = markedPaths();
  if (paths.length === 0) return;
  const action = ACTIONS[kind];
  actionRunning = true;
  try {
    if (!(await confirmAction(kind, paths.length, paths))) return;
    let args;
    if (kind === 'move') {
      const folder = await chooseFolder();
      if (!folder) return;
      args = { paths, targetDir: folder };
    } else {
      args = { paths, permanent: kind === 'delete' };
    }
    showProgress(action.title);
    let unsubscribe;
    let sent = false;
    let failed = true;
    try {
      unsubscribe = await listenEvent(EVENTS.fileOpProgress, (event) => {
        const p = event?.payload ?? {};
        updateProgress(p.processed ?? 0, p.total ?? 0, p.current_file ?? '');
      });
      sent = true;
      await invokeCommand(action.command, args);
      failed = false;
    } catch (error) {
      console.error(action.prefix, error);
      await showNotify('error', action.errorTitle, action.errorText(error));
      // What the disk no longer holds leaves the view; the rest stays, marks and lock unchanged.
      const handled = sent ? handledPaths(paths, error) : [];
      if (handled.length > 0) {
        removeHandledPhotos(handled);
        await refreshPhotoCount();
      }
      return;
    } finally {
      if (failed) await endProgress(unsubscribe);
    }
    resultsState.bulkSelectionActive = false;
    setBulkSelectionLock(false);
    try {
      await afterSuccess(paths);
    } finally {
      await endProgress(unsubscribe);
    }
  } catch (error) {
    console.error(action.prefix, error);
  } finally {
    actionRunning = false;
  }
}

export async function runFixDuplicates() {
  if (actionRunning) return;
  const paths = markedPaths();
  if (paths.length === 0) return;
  actionRunning = true;
  try {
    if (!(await confirmAction('fix_duplicates', paths.length))) return;
    let added;
    try {
      added = await invokeCommand(COMMANDS.addPhotosToDuplicatesAlbum, { paths });
    } catch (error) {
      console.error('Fix Duplicates failed:', error);
      await showNotify('error', 'Fix Duplicates Failed', error ? String(error)
        : 'Could not add photos to album. Make sure Photos is installed and the library is available.');
      return;
    }
    resultsState.bulkSelectionActive = false;
    setBulkSelectionLock(false);
    await afterSuccess(paths);
    await showNotify('success', 'Duplicates added to album', fixDuplicatesNotice(Number(added) || 0));
  } finally {
    actionRunning = false;
  }
}

// When the focus cannot go back to a toolbar button (an action left nothing marked), it goes to a
// photo's checkbox: the photos are what the buttons act on.
const TOOLBAR_FOCUS_FALLBACK = '#results-list .thumbnail-checkbox';

// Installs the action toolbar's buttons, "Deselect All" included.
export function installActionToolbar() {
  let toolbar = byId('action-toolbar');
  if (!toolbar) {
    const button = (id, cls, text) => el('button', { id, className: cls, type: 'button', text });
    toolbar = el('div', { id: 'action-toolbar', className: 'action-toolbar results-selection-footer glass-card hidden' }, [
      el('div', { className: 'toolbar-info' }, [el('span', { id: 'selection-count', className: 'selection-count', text: '0' }), ' selected']),
      el('div', { className: 'toolbar-actions' }, [
        button('btn-auto-select', 'btn-primary bulk-selection-btn', 'Select Duplicates'),
        button('btn-deselect-all', 'btn-secondary', 'Deselect All'),
        button('btn-fix-duplicates', 'btn-secondary hidden', 'Fix Duplicates'),
        button('btn-move-selected', 'btn-secondary', 'Move'),
        button('btn-recycle-selected', 'btn-secondary', binName),
        button('btn-delete-selected', 'btn-secondary', 'Delete'),
      ]),
    ]);
    document.body.append(toolbar);
  }
  byId('btn-recycle-selected').textContent = binName;
  toolbar.dataset.focusFallback = TOOLBAR_FOCUS_FALLBACK;
  const handlers = {
    'btn-deselect-all': deselectAll,
    'btn-fix-duplicates': runFixDuplicates,
    'btn-move-selected': () => runFileAction('move'),
    'btn-recycle-selected': () => runFileAction('recycle'),
    'btn-delete-selected': () => runFileAction('delete'),
  };
  // One listener for the row: a disabled button sends no click.
  toolbar.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (button && !button.disabled && Object.hasOwn(handlers, button.id)) handlers[button.id]();
  });
}

// The item a menu key moves to among `count` items from `current` (-1: none focused): Down and Up
// step with wrapping, Home and End go to the ends; -1 for any other key.
export function menuKeyTarget(key, current, count) {
  if (count <= 0) return -1;
  if (key === 'ArrowDown') return nextIndex(current, count, false);
  if (key === 'ArrowUp') return nextIndex(current, count, true);
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return -1;
}

export function hideContextMenu() {
  hide(byId('custom-context-menu'));
}

// The single-photo move to the bin; the bulk lock is left as it is.
async function recycleContextPhoto(path) {
  if (actionRunning) return;
  actionRunning = true;
  try {
    if (!(await confirmAction('recycle', 1, [path]))) return;
    try {
      await invokeCommand(COMMANDS.deleteFiles, { paths: [path], permanent: false });
    } catch (error) {
      console.error(ACTIONS.recycle.prefix, error);
      await showNotify('error', ACTIONS.recycle.errorTitle, ACTIONS.recycle.errorText(error));
      return;
    }
    await afterSuccess([path]);
  } finally {
    actionRunning = false;
  }
}

function commandFor(command, label) {
  return () => {
    if (contextMenuPath === null) return;
    invokeCommand(command, { path: contextMenuPath }).catch((error) => console.error(label, error));
  };
}

// Creates the thumbnail context menu and wires it.
export function installThumbnailContextMenu() {
  if (byId('custom-context-menu')) return;
  const item = (id, text, onClick) => {
    const node = el('div', { id, className: 'menu-item', text, attrs: { role: 'menuitem', tabindex: '0' } });
    node.addEventListener('click', onClick);
    return node;
  };
  const menu = el('div', { id: 'custom-context-menu', className: 'context-menu glass-card hidden', attrs: { role: 'menu' } }, [
    item('menu-open', 'Open File', commandFor(COMMANDS.openFile, 'Open failed:')),
    item('menu-reveal', 'Show in Folder', commandFor(COMMANDS.revealInExplorer, 'Show in folder failed:')),
    el('div', { id: 'menu-divider-delete', className: 'menu-divider' }),
    item('menu-delete', `Move to ${binName}`, () => {
      if (contextMenuPath !== null) recycleContextPhoto(contextMenuPath);
    }),
  ]);
  document.body.append(menu);
  // Any click hides the menu, a click on an item too (after the item's own handler).
  window.addEventListener('click', hideContextMenu);
  // While the menu is open the page behind it is inert, so a right click there reaches no
  // thumbnail: it closes the menu instead.
  window.addEventListener('contextmenu', (event) => {
    if (!menu.classList.contains('hidden') && !menu.contains(event.target)) hideContextMenu();
  }, true);
  // The keyboard inside the menu: Enter or Space picks the focused item, Escape closes, the arrows,
  // Home and End move between the items shown.
  menu.addEventListener('keydown', (event) => {
    const items = tabbables(menu);
    const to = menuKeyTarget(event.key, items.indexOf(document.activeElement), items.length);
    if (event.key === 'Escape') {
      hideContextMenu();
    } else if ((event.key === 'Enter' || event.key === ' ') && event.target.classList?.contains('menu-item')) {
      event.preventDefault();
      event.target.click();
    } else if (to >= 0) {
      event.preventDefault();
      items[to].focus();
    }
  });
}

// Opens the thumbnail context menu at a window position for one photo, kept inside the window.
export function openContextMenu(x, y, path) {
  const menu = byId('custom-context-menu');
  if (!menu) return;
  contextMenuPath = path;
  const album = isPhotosLibraryMode();
  byId('menu-delete')?.classList.toggle('hidden', album);
  byId('menu-divider-delete')?.classList.toggle('hidden', album);
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  show(menu);
  const { offsetWidth: w, offsetHeight: h } = menu;
  if (w > 0 && x + w > window.innerWidth) menu.style.left = `${Math.max(0, window.innerWidth - w)}px`;
  if (h > 0 && y + h > window.innerHeight) menu.style.top = `${Math.max(0, window.innerHeight - h)}px`;
}
