// The light and dark theme. The root carries data-theme="light" for the light theme and nothing
// for the dark one, the default. The choice is the user's alone: the system's setting plays no part.
import { readTheme, writeTheme } from '../state/settings-state.js';

// The stored value a click of the switch writes.
export function nextTheme(stored) {
  return stored === 'dark' ? 'light' : 'dark';
}

export function applyTheme(value) {
  const root = document.documentElement;
  const icon = document.getElementById('theme-switch-icon');
  if (value === 'light') {
    root.setAttribute('data-theme', 'light');
    if (icon) icon.textContent = '🌙';
  } else {
    root.removeAttribute('data-theme');
    if (icon) icon.textContent = '☀️';
  }
}

export function initThemeSwitch() {
  document.getElementById('theme-switch')?.addEventListener('click', () => {
    const value = nextTheme(readTheme());
    writeTheme(value);
    applyTheme(value);
  });
}
