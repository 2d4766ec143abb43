// The frameless window's own title bar: the three window buttons. Outside the application window
// (no host) the bar is hidden and the rest of the page starts as usual.
import { hasHost, invokeCommand } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';

const BUTTONS = [
  ['titlebar-minimize', COMMANDS.windowMinimize],
  ['titlebar-maximize', COMMANDS.windowToggleMaximize],
  ['titlebar-close', COMMANDS.windowClose],
];

function hideTitlebar(bar) {
  if (bar) bar.style.display = 'none';
}

export function initTitlebar() {
  const bar = document.querySelector('.custom-titlebar');
  if (!hasHost()) {
    hideTitlebar(bar);
    return;
  }
  const buttons = BUTTONS.map(([id, command]) => [document.getElementById(id), command]);
  if (buttons.some(([button]) => !button)) return;
  try {
    for (const [button, command] of buttons) {
      button.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation();
        // The window commands' results and errors are of no use to the page.
        Promise.resolve()
          .then(() => invokeCommand(command))
          .catch(() => {});
      });
    }
  } catch {
    hideTitlebar(bar);
  }
}
