// Settings view: exclusions, action history, update check and database clean-up, one module each.
import { initDatabaseCleanupCard } from './database-cleanup.js';
import { loadExclusions } from './exclusions.js';
import { initHistoryCard, loadActionHistory } from './history.js';
import { initUpdateCard } from './updates.js';

export { loadActionHistory };

// Wires the view's controls and starts loading the exclusions without waiting for them.
export function initSettingsView() {
  initDatabaseCleanupCard();
  initHistoryCard();
  initUpdateCard();
  loadExclusions();
}
