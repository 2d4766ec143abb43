// The one module with side effects at load: styles, fonts and the start-up wiring.
import '@fontsource/inter/300.css';
import '@fontsource/inter/400.css';
import '@fontsource/inter/500.css';
import '@fontsource/inter/600.css';
import '@fontsource/outfit/600.css';
import '@fontsource/outfit/700.css';
import './styles/main.css';

import { hasHost, invokeCommand } from './bridge/bridge.js';

function initTitlebar() {
  const bar = document.querySelector('.custom-titlebar');
  if (!hasHost()) {
    bar.style.display = 'none';
    return;
  }
  const buttons = [
    ['titlebar-minimize', 'window_minimize'],
    ['titlebar-maximize', 'window_toggle_maximize'],
    ['titlebar-close', 'window_close'],
  ];
  for (const [id, command] of buttons) {
    document.getElementById(id)?.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      invokeCommand(command).catch(() => {});
    });
  }
}

async function refreshPhotoCount() {
  try {
    const count = await invokeCommand('get_photo_count');
    document.getElementById('photo-count').textContent = String(count);
  } catch (error) {
    console.error('Failed to get photo count (backend might be rebuilding):', error);
  }
}

document.addEventListener('DOMContentLoaded', () => {
  setTimeout(() => document.getElementById('app-loader')?.classList.add('app-loader--hidden'), 2000);
  try {
    initTitlebar();
    window.addEventListener('contextmenu', (event) => event.preventDefault());
    if (hasHost()) refreshPhotoCount();
  } catch (error) {
    console.error('Initialization failed:', error);
  }
});
