// The cards of the Library Scan view: which library types the platform offers, the card records
// built from a detection and the overrides, and their elements.
import { offersMacLibraries } from '../ui/platform.js';
import { el } from '../ui/dom.js';

export const LIBRARY_DISPLAY_NAMES = Object.freeze({
  lightroom_classic: 'Adobe Lightroom Classic',
  lightroom_cc: 'Adobe Lightroom CC',
  photos_app: 'Photos Library',
  windows_photos: 'Windows Photos',
});

// The types that are imported by a catalogue scan; any other goes through the path hand-over.
export const CATALOG_TYPES = Object.freeze(['lightroom_classic', 'lightroom_cc', 'photos_app']);

export function displayName(type) {
  return LIBRARY_DISPLAY_NAMES[type] ?? String(type ?? '');
}

export function cardTypes() {
  return offersMacLibraries()
    ? ['lightroom_classic', 'lightroom_cc', 'photos_app']
    : ['lightroom_classic', 'lightroom_cc', 'windows_photos'];
}

// One card per type. A card is ready when an override path is set for its type, or when the
// native side detected the library at a path.
export function buildCardRecords(libraries, overrides, types) {
  const detected = Array.isArray(libraries) ? libraries : [];
  return types.map((type) => {
    const record = detected.find((lib) => lib && lib.library_type === type);
    const override = typeof overrides[type] === 'string' ? overrides[type] : '';
    const isOverridden = override !== '';
    const recordPath = typeof record?.path === 'string' ? record.path : '';
    const path = isOverridden ? override : recordPath;
    const name = typeof record?.name === 'string' && record.name !== '' ? record.name : displayName(type);
    const ready = isOverridden || (record?.detected === true && recordPath !== '');
    return { library_type: type, name, path, detected: ready, isOverridden };
  });
}

// A long path shows as ".../" and its last three parts.
export function shortenPath(path) {
  const parts = String(path).split('/');
  return parts.length <= 3 ? String(path) : `.../${parts.slice(-3).join('/')}`;
}

export function libraryCard(card) {
  const state = card.detected ? 'detected' : 'not-detected';
  const name = el('h4', { className: 'library-name', text: card.name },
    card.isOverridden ? [' ', el('span', { className: 'library-custom-tag', text: '(custom path)' })] : []);
  const info = [name];
  if (card.detected && card.path) {
    info.push(el('p', { className: 'library-path', title: card.path, text: shortenPath(card.path) }));
  }
  info.push(el('div', { className: 'library-status' }, [
    el('span', { className: `status-badge ${state}`, text: card.detected ? 'Ready to scan' : 'Not installed' }),
  ]));
  const actions = [el('button', {
    className: 'btn-primary library-scan-btn',
    type: 'button',
    disabled: !card.detected,
    dataset: { type: card.library_type, path: card.path, name: card.name },
    text: card.detected ? 'Scan Library' : 'Not Available',
  })];
  if (card.isOverridden) {
    actions.push(el('button', {
      className: 'library-reset-default-btn',
      type: 'button',
      title: 'Use default location',
      dataset: { libraryType: card.library_type },
      text: 'Reset to default',
    }));
  }
  return el('div', { className: `library-card ${state}` }, [
    el('div', { className: 'library-info' }, info),
    el('div', { className: 'library-action' }, actions),
  ]);
}

const LIGHTROOM_CLASSIC_TIP = 'Lightroom Classic:\nGo to Library → Find Missing Photos to update your catalog and '
  + 'remove references to moved or deleted files.';
const LIGHTROOM_CC_TIP = 'Lightroom CC:\nUse Find Missing Photos or sync to update your catalog after moving or '
  + 'deleting files.';

export const CATALOG_TIPS_TEXT = `${LIGHTROOM_CLASSIC_TIP}\n\n${LIGHTROOM_CC_TIP}`;

// The catalogue tip shown after file actions for a scan type, or null.
export function getCatalogConsolidationMessage(scanType) {
  if (!scanType) return null;
  const type = String(scanType).toLowerCase();
  if (type === 'lightroom_classic') return LIGHTROOM_CLASSIC_TIP;
  if (type === 'lightroom_cc') return LIGHTROOM_CC_TIP;
  return null;
}
