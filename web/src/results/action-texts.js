// The texts of the file actions and the reading of their error answers: pure functions of counts,
// kinds and texts.
import { binName } from '../ui/platform.js';

const ALBUM = 'Duplicates by MarlowQuint';

function albumConfirmText(n) {
  const count = n > 1 ? `${n} ` : '';
  const noun = n > 1 ? 'photos' : 'photo';
  return [
    `Selected ${count}${noun} will be added to the album "${ALBUM}" in Photos.`,
    '',
    'For proper cleanup:',
    '• Open that album in Photos',
    '• Select all photos in it',
    '• Delete those photos (do not delete the album)',
    '',
    'That removes the duplicates from the library and from their original albums.',
  ].join('\n');
}

// The warning under a Trash or Delete confirmation when groups would be left with no photo.
function emptiedGroupsText(groups) {
  return groups === 1 ? '1 group will have no photo left.' : `${groups} groups will have no photo left.`;
}

// Icon, title, text parts (texts, or [text] for bold) and confirm label of each kind. For Trash and
// Delete, `emptiedGroups` > 0 adds the line that says how many groups would be left with no photo.
export function confirmContent(kind, n, emptiedGroups = 0) {
  const warning = emptiedGroups > 0 ? [`\n${emptiedGroupsText(emptiedGroups)}`] : [];
  const c = n > 1 ? `${n} photos` : 'this photo';
  const P = n > 1 ? `${n} photos` : 'This photo';
  switch (kind) {
    case 'move':
      return ['📁', `Move ${c}?`, ['Selected photos will be moved to the folder you choose.'], 'Choose Folder'];
    case 'recycle':
      return ['♻️', `Move to ${binName}?`,
        [`${P} will be sent to ${binName}. You can restore ${n > 1 ? 'them' : 'it'} from there if needed.`, ...warning],
        `Move to ${binName}`];
    case 'delete':
      return ['⚠️', 'Permanently Delete?',
        [[P], ' will be permanently deleted from your disk. ', ['This cannot be undone.'], ...warning],
        'Delete Permanently'];
    default:
      return ['📁', 'Fix Duplicates', [albumConfirmText(n)], 'Fix Duplicates'];
  }
}

export function fixDuplicatesNotice(r) {
  return [
    `Added ${r} ${r === 1 ? 'photo' : 'photos'} to "${ALBUM}".`,
    '',
    'In Photos:',
    '• Open that album',
    '• Select All',
    '• Delete those photos (not the album)',
    '',
    'This removes them from the library and original albums.',
  ].join('\n');
}

// The sent paths that the native side handled: with a "Some files failed:" answer, every path not
// named at the start of one of its lines; with any other error, none.
export function handledPaths(paths, error) {
  const text = String(error ?? '');
  if (!text.startsWith('Some files failed:')) return [];
  return paths.filter((path) => !text.includes(`\n${path}: `));
}
