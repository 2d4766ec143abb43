// The one notice of the page: icon, title, text and OK. It holds no queue: a second call while it
// is open replaces the content, and the next OK resolves every waiting call.
import { byId, hide, show } from './dom.js';

const ICONS = {
  success: ['✓', 'success'],
  error: ['✕', 'error'],
};
const INFO_ICON = ['ℹ', 'info'];

// Shows the notice; resolves, with no value, when the user presses OK. Only OK closes it.
export function showNotify(kind, title, text) {
  const overlay = byId('notify-modal');
  const icon = byId('notify-modal-icon');
  const ok = byId('btn-notify-ok');
  const [glyph, iconClass] = ICONS[kind] ?? INFO_ICON;
  icon.classList.remove('success', 'error', 'info');
  icon.textContent = glyph;
  icon.classList.add(iconClass);
  byId('notify-modal-title').textContent = title ?? '';
  byId('notify-modal-text').textContent = text ?? '';
  show(overlay);
  return new Promise((resolve) => {
    const onOk = () => {
      hide(overlay);
      ok.removeEventListener('click', onOk);
      resolve();
    };
    ok.addEventListener('click', onOk);
  });
}
