// Photo selection: checkboxes, "Select All But One", the bulk rules and "Deselect All".

// Installs the handlers of the "Bulk Selection" dialog.
export function installBulkSelectionDialog() {}
