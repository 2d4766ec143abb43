// Results loading, group cards, sort order and thumbnail size.

// Loads the scan metadata and the groups; run at every activation of the Results tab.
export async function loadResults() {}

// Empties the Results view after a cancelled scan or a cleared store.
export function resetResultsView() {}

// Sets the sort selector from the stored preference and wires it.
export function initGroupSort() {}

// Sets the thumbnail size selector from the stored size and wires it.
export function initThumbnailSizeSelect() {}
