// Photo selection: checkboxes, "Select All But One", the bulk rules and "Deselect All".

// Installs the handlers of the "Bulk Selection" dialog.
export function installBulkSelectionDialog() {}

// Recounts the marks and brings the toolbar and the drawn thumbnails in line with them.
export function refreshSelectionToolbar() {}

// A click on a slot's checkbox (the list's delegated listener has already prevented the default).
export function toggleThumbnailSelection() {}

// A click on a card's "Select All But One" button.
export function selectAllButOne() {}
