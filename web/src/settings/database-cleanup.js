// The database clean-up card: clears the scan results and selections. The history, the exclusion
// list and everything the page keeps stay as they are.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { resetResultsView } from '../results/load.js';
import { refreshPhotoCount } from '../shell/photo-count.js';
import { byId } from '../ui/dom.js';
import { askModal } from '../ui/modal.js';
import { showNotify } from '../ui/notify.js';

async function clearScanData() {
  const confirmed = await askModal(byId('clear-db-modal'), byId('btn-clear-db-yes'), byId('btn-clear-db-no'));
  if (!confirmed) return;
  try {
    await invokeCommand(COMMANDS.clearDatabase);
  } catch (error) {
    console.error('Failed to clear database:', error);
    showNotify('error', 'Error', `Failed to clear scan data: ${error}`);
    return;
  }
  await refreshPhotoCount();
  resetResultsView();
  showNotify('success', 'Data Cleared', 'Scan data has been cleared successfully.');
}

export function initDatabaseCleanupCard() {
  byId('btn-clear-db')?.addEventListener('click', clearScanData);
}
