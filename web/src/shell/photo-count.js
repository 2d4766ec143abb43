// The count of stored photos, shown in the sidebar. Refreshed at start-up, after every clearing of
// the store, at the end of every scan (completed, failed or cancelled) and after each file action.
import { invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { byId, formatCount } from '../ui/dom.js';

export async function refreshPhotoCount() {
  try {
    const count = await invokeCommand(COMMANDS.getPhotoCount);
    const target = byId('photo-count');
    if (target) target.textContent = formatCount(count);
  } catch (error) {
    console.error('Failed to get photo count (backend might be rebuilding):', error);
  }
}
