// Empty folder cleaner. Its lists live only in page memory.

export const emptyCleanerState = {
  foundEmptyFolders: [], // the empty folders of the last search
};

// Wires every control of the view; does nothing when the view's markup is missing.
export function initEmptyFolderCleaner() {}
