// "Start Fresh Scan?": asked by both runs when stored results exist. Its two buttons are the only
// way out.
import { byId } from '../ui/dom.js';
import { askModal } from '../ui/modal.js';

// Resolves true for "Yes, Start Fresh", false for "No, Abort".
export function confirmFreshScan() {
  return askModal(byId('consent-modal'), byId('btn-consent-yes'), byId('btn-consent-no'));
}
