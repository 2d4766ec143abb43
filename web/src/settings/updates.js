// The update check: asks the update server through the native side and offers the download.
import { invokeCommand, openExternalUrl } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { byId, el } from '../ui/dom.js';
import { askModal } from '../ui/modal.js';
import { showNotify } from '../ui/notify.js';

const IDLE_LABEL = 'Check for updates';
const INSECURE_ADDRESS_TEXT = 'The download address is not secure (https), so it was not opened.';

// Shows the update offer; resolves true for "Download Update", false for "Later".
export function showUpdateModal(current, latest) {
  byId('update-version-info').replaceChildren(
    'Current: ', el('strong', { text: current }), ' → Latest: ', el('strong', { text: latest }));
  return askModal(byId('update-modal'), byId('btn-update-download'), byId('btn-update-later'));
}

// The download address comes from the update server: only an https address is handed on, and only
// to the opener, whose allow-list the host checks again.
export function isDownloadAddress(address) {
  try {
    return typeof address === 'string' && new URL(address).protocol === 'https:';
  } catch {
    return false;
  }
}

function failureText(error) {
  if (typeof error === 'string' && error !== '') return error;
  if (error?.message) return String(error.message);
  return 'Please check your internet connection.';
}

// The button stays disabled, reading "Checking...", for the whole check: the answer, the offer and
// the hand-over of the address to the browser.
export async function checkForUpdates() {
  const button = byId('btn-check-updates');
  button.disabled = true;
  button.textContent = 'Checking...';
  try {
    const result = await invokeCommand(COMMANDS.checkForUpdates);
    if (result.update_available) {
      if (await showUpdateModal(result.current_version, result.latest_version)) {
        if (isDownloadAddress(result.download_url)) {
          await openExternalUrl(result.download_url);
        } else {
          console.error('Refused to open the download address:', result.download_url);
          showNotify('error', 'Update', INSECURE_ADDRESS_TEXT);
        }
      }
    } else {
      showNotify('success', 'Up to Date', `You're running the latest version (${result.current_version}).`);
    }
  } catch (error) {
    console.error('Failed to check for updates:', error);
    showNotify('error', 'Update Check Failed', failureText(error));
  } finally {
    button.disabled = false;
    button.textContent = IDLE_LABEL;
  }
}

export function initUpdateCard() {
  byId('btn-check-updates')?.addEventListener('click', checkForUpdates);
}
