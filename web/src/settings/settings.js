// Settings view: exclusions, database clean-up, action history, update check.

// Wires the view's controls and starts loading the exclusions without waiting for them.
export function initSettingsView() {}

// Reloads the action history; run at every activation of the Settings tab.
export async function loadActionHistory() {}
