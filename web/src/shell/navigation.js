// The sidebar tabs. A tab is activated by a click, the user's or one made from code, and every
// activation runs the tab's entry steps again: Results reloads each time its tab is clicked.
import { emptyCleanerState } from '../empty-folders/empty-folders.js';
import { refreshLibraries } from '../library-scan/library-scan.js';
import { loadResults } from '../results/load.js';
import { releaseAllThumbnails } from '../results/thumbnails.js';
import { loadActionHistory } from '../settings/settings.js';
import { scanState } from '../state/scan-state.js';
import { byId, hide, show } from '../ui/dom.js';

// The entry steps of one tab, after the item and its pane are made active.
async function enterTab(tab) {
  const toolbar = byId('action-toolbar');
  if (tab === 'results') {
    show(toolbar);
    await loadResults();
  } else {
    hide(toolbar);
    releaseAllThumbnails();
  }
  if (tab === 'settings') await loadActionHistory();
  if (tab === 'library-scan') {
    refreshLibraries().catch((error) => console.error('Library detection failed:', error));
  }
  if (tab === 'dashboard') {
    const scanning = scanState.scanInProgress;
    (scanning ? show : hide)(byId('scanning-screen'));
    (scanning ? hide : show)(byId('selection-screen'));
  }
  if (tab === 'empty-cleaner') {
    hide(byId('empty-cleaner-loading'));
    const found = emptyCleanerState.foundEmptyFolders.length > 0;
    (found ? hide : show)(byId('empty-cleaner-selection'));
    (found ? show : hide)(byId('empty-cleaner-results'));
  }
}

export async function activateTab(item) {
  const tab = item.dataset.tab;
  if (!tab) return;
  for (const other of document.querySelectorAll('.nav-item')) other.classList.remove('active');
  item.classList.add('active');
  for (const pane of document.querySelectorAll('.view-pane')) pane.classList.add('hidden');
  const pane = byId(`${tab}-view`);
  if (pane) pane.classList.remove('hidden');
  else console.error(`No view for the tab "${tab}"`);
  try {
    await enterTab(tab);
  } catch (error) {
    console.error(`Opening the tab "${tab}" failed:`, error);
  }
}

export function initNavigation() {
  for (const item of document.querySelectorAll('.nav-item')) {
    item.addEventListener('click', () => activateTab(item));
  }
}

// Switches views from code exactly as a user's click does.
export function clickTab(tab) {
  const item = [...document.querySelectorAll('.nav-item')].find((node) => node.dataset.tab === tab);
  item?.click();
}
