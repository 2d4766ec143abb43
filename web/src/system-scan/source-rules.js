// Rules of the System Scan source list. Linux file systems are case-sensitive and "/" is their only
// separator, so paths are compared exactly as written, apart from one trailing "/".

// The comparison form of a path: one trailing "/" dropped ("/" alone stays "/").
export function normalizeSourcePath(path) {
  if (!path) return '';
  const text = String(path);
  return text.length > 1 && text.endsWith('/') ? text.slice(0, -1) : text;
}

// True when `path` is `folder` or lies below it: /p/ab is not inside /p/a, every absolute path is
// inside /. An empty entry (hand-edited storage) covers nothing.
export function isSameOrInsideFolder(path, folder) {
  const p = normalizeSourcePath(path);
  const f = normalizeSourcePath(folder);
  if (!p || !f) return false;
  if (p === f) return true;
  const prefix = f.endsWith('/') ? f : `${f}/`;
  return p.startsWith(prefix);
}

// Merges `path` into `folders` (changed in place) and answers the result record: refused when a
// listed folder covers it; otherwise the listed folders inside it are taken out (collected from
// the end of the list) and it is appended unchanged.
export function mergeSourceFolder(folders, path) {
  if (!path) return { success: false, message: 'No folder selected' };
  const cover = folders.find((folder) => isSameOrInsideFolder(path, folder));
  if (cover !== undefined) {
    return { success: false, isDuplicate: true, message: `This folder is already covered by "${cover}"` };
  }
  const removed = [];
  for (let i = folders.length - 1; i >= 0; i -= 1) {
    if (isSameOrInsideFolder(folders[i], path)) removed.push(...folders.splice(i, 1));
  }
  folders.push(path);
  const suffix = removed.length > 0 ? ` and removed ${removed.length} subfolder(s)` : '';
  return { success: true, added: path, removed, message: `Added "${path}"${suffix}` };
}

// The name a folder is shown by: the part after its last "/", or the whole path when that part is
// empty (a path ending in "/").
export function folderDisplayName(path) {
  const text = String(path ?? '');
  const name = text.slice(text.lastIndexOf('/') + 1);
  return name || text;
}

// The folders label of the scanning screen: two names at most, then a count of the others.
export function foldersLabel(folders) {
  const names = folders.map(folderDisplayName);
  if (names.length <= 2) return `Scanning: ${names.join(', ')}`;
  return `Scanning: ${names[0]} + ${names.length - 1} more`;
}
