// Library Scan view: detected photo libraries and their cards.

// Wires the view; `options.onLibraryScanned` receives a Windows Photos library's photo paths.
// Detection does not start here.
export function initLibraryScan() {}

// Detects the installed libraries again; entered with the tab, not awaited. Does nothing while a
// detection is already running.
export async function refreshLibraries() {}

// The catalogue tip shown after file actions for a scan type, or null. Published on the window.
export function getCatalogConsolidationMessage() {
  return null;
}
