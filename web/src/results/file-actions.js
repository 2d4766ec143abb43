// File actions on the marked photos: the action toolbar and the thumbnail context menu.

// Installs the action toolbar's buttons, "Deselect All" included.
export function installActionToolbar() {}

// Creates the thumbnail context menu and wires it.
export function installThumbnailContextMenu() {}

// Opens the thumbnail context menu at a window position for one photo.
export function openContextMenu() {}
