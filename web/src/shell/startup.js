// The page's start-up order. Part of it runs while the script is evaluated (state, theme, the
// window globals, the thumbnail timer); the rest when the document's content has loaded, in one
// guarded sequence whose order the views rely on.
import { startCatalogScan } from '../library-scan/catalog-scan.js';
import { handleLibraryPathsExtracted } from '../library-scan/hand-over.js';
import { getCatalogConsolidationMessage, initLibraryScan } from '../library-scan/library-scan.js';
import { initEmptyFolderCleaner } from '../empty-folders/empty-folders.js';
import { installActionToolbar, installThumbnailContextMenu } from '../results/file-actions.js';
import { initGroupSort, initThumbnailSizeSelect } from '../results/load.js';
import { installLargePreview } from '../results/preview.js';
import { installBulkSelectionDialog } from '../results/selection.js';
import { startThumbnailPruneTimer } from '../results/thumbnails.js';
import { initResultsScrolling } from '../results/virtual-list.js';
import { initSettingsView } from '../settings/settings.js';
import { initResultsState } from '../state/results-state.js';
import { initScanState } from '../state/scan-state.js';
import { readTheme } from '../state/settings-state.js';
import { initSourceManagement, initThresholdSlider } from '../system-scan/sources.js';
import { installClickGuard } from '../ui/click-guard.js';
import { installFocusTraps } from '../ui/focus-trap.js';
import { showNotify } from '../ui/notify.js';
import { initAbout } from './about.js';
import { PRODUCT_NAME, versionNumber } from './brand.js';
import { initNavigation } from './navigation.js';
import { refreshPhotoCount } from './photo-count.js';
import { applyTheme, initThemeSwitch } from './theme.js';
import { initTitlebar } from './titlebar.js';

const LOADER_DELAY_MS = 2000;

// Runs while the page script is evaluated, before the first paint after the loader.
export function evaluatePage() {
  initScanState();
  initResultsState();
  applyTheme(readTheme());
  window.startCatalogScan = startCatalogScan;
  window.getCatalogConsolidationMessage = getCatalogConsolidationMessage;
  startThumbnailPruneTimer();
}

function initBrand() {
  document.title = PRODUCT_NAME;
  const version = versionNumber();
  document.getElementById('version-label').textContent = `v${version}`;
  initAbout(version);
  // The page has its own menus; the system's context menu is never shown.
  window.addEventListener('contextmenu', (event) => event.preventDefault());
}

// The steps after content-loaded, in order. A step that throws stops the rest.
const STEPS = [
  initTitlebar,
  initBrand,
  initThemeSwitch,
  initNavigation,
  initSourceManagement,
  initSettingsView,
  initThresholdSlider,
  installActionToolbar,
  installThumbnailContextMenu,
  installLargePreview,
  initResultsScrolling,
  installBulkSelectionDialog,
  // After the context menu's installer, which creates the last of the overlays.
  installFocusTraps,
  installClickGuard,
  initEmptyFolderCleaner,
  initGroupSort,
  initThumbnailSizeSelect,
  () => initLibraryScan({ onLibraryScanned: handleLibraryPathsExtracted }),
  () => {
    window.showNotify = showNotify;
  },
  refreshPhotoCount,
];

export function onContentLoaded() {
  setTimeout(() => document.getElementById('app-loader')?.classList.add('app-loader--hidden'), LOADER_DELAY_MS);
  try {
    for (const step of STEPS) step();
  } catch (error) {
    console.error('Initialization failed:', error);
  }
}
