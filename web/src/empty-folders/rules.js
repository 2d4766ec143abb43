// The empty-folder cleaner's rules as pure functions: counted texts, selection order, merging the
// search for emptied parents, and reading a deletion's error text.
import { plural } from '../ui/dom.js';

const ERROR_TEXT_MAX = 800;

export function resultsTitle(n) {
  return `Found ${n} empty ${plural(n, 'folder')}`;
}

export function deleteModalTexts(k) {
  return {
    title: `Delete ${k} empty ${plural(k, 'folder')}?`,
    text: `${k} ${plural(k, 'folder')} will be permanently deleted. This cannot be undone.`,
  };
}

export function deleteButtonLabel(k) {
  return k > 0 ? `Delete Selected (${k})` : 'Delete Selected';
}

export function allSelected(found, selected) {
  return found.length > 0 && found.every((path) => selected.has(path));
}

// "Select All" on the current selection: clears it when every found folder is selected, else adds
// the missing ones after those already selected. Answers the new selection.
export function toggleSelectAll(found, selected) {
  if (allSelected(found, selected)) return new Set();
  return new Set([...selected, ...found]);
}

// Depth counts the parts of a path between separators; deeper folders first, ties in order.
function depth(path) {
  return path.split(/[\\/]/).length;
}

export function sortDeepestFirst(paths) {
  return paths
    .map((path, index) => ({ path, index, depth: depth(path) }))
    .sort((a, b) => b.depth - a.depth || a.index - b.index)
    .map((item) => item.path);
}

// Folds the answer of a search for emptied parents into the folders still listed: the new ones are
// appended and the whole list sorted deepest first. Answers the list and the count added.
export function mergeParentFolders(found, answer) {
  const known = new Set(found);
  const added = answer.filter((path) => !known.has(path));
  if (!added.length) return { folders: found, added: 0 };
  return { folders: sortDeepestFirst([...found, ...added]), added: added.length };
}

// A deletion's error text, cut for the notice; the console gets it whole.
export function cutErrorText(text) {
  const s = String(text);
  if (s.length <= ERROR_TEXT_MAX) return s;
  return `${s.slice(0, ERROR_TEXT_MAX)}\n… (truncated; see console for full details)`;
}

const PARTIAL_DELETION = /^Deleted \d+ folders\. Errors:\n/;

// The paths of a failed deletion that the native side reports as not removed, or null when the
// error is not a partial deletion's (then nothing is known to have been removed). Every other sent
// path was removed or was already gone.
export function failedDeletions(sent, error) {
  const text = String(error ?? '');
  if (!PARTIAL_DELETION.test(text)) return null;
  const body = text.slice(text.indexOf('\n'));
  return new Set(sent.filter((path) => body.includes(`\n${path}: `)));
}
