// The results virtual list: at most 20 pooled group cards bound to the visible range.

// Scroll and window-resize handling of the results list.
export function initResultsScrolling() {}
