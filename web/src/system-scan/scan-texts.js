// The texts of the scanning screen. Each run has its own table; an entry answers the three lines
// { status, progress, detail }, where a line left out keeps its text.
import { formatCount } from '../ui/dom.js';
import { folderDisplayName } from './source-rules.js';

export const BULLET = ' \u2022 ';

// Whole seconds as "{s}s" below a minute, "{m}m {s}s" from one minute on.
export function formatElapsed(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m ${s % 60}s`;
}

// The progress line with its elapsed suffix replaced (or added).
export function withElapsed(text, seconds) {
  const cut = text.indexOf(BULLET);
  const head = cut === -1 ? text : text.slice(0, cut);
  return `${head}${BULLET}${formatElapsed(seconds)} elapsed`;
}

// "50 / 400 (13%)": plain digits, the percentage rounded to a whole number, halves upward.
export function hashProgressText({ processed, total, percentage }) {
  return `${processed} / ${total} (${Math.round(Number(percentage) || 0)}%)`;
}

// "Skipped: 3 missing, 1 cloud-only" (plain digits), or "" when nothing was skipped.
export function skippedSummary(missing, cloudSkipped) {
  const parts = [];
  if (missing > 0) parts.push(`${missing} missing`);
  if (cloudSkipped > 0) parts.push(`${cloudSkipped} cloud-only`);
  return parts.length ? `Skipped: ${parts.join(', ')}` : '';
}

const CANCELLED = {
  status: 'Scan canceled',
  progress: 'No changes were applied.',
  detail: 'You can start a new scan anytime.',
};

const SIMILARITY_LOADING = {
  status: 'Finding similar photos...',
  progress: 'Loading photos...',
  detail: 'Preparing data for comparison.',
};

// System Scan of chosen folders.
export const SYSTEM_TEXTS = {
  start: () => ({
    status: 'Scanning folders...',
    progress: 'Finding images...',
    detail: 'Indexing files and collecting metadata.',
  }),
  scanProgress: ({ images_found: found, folder_index: index, total_folders: total, current_folder: folder }) => ({
    progress: found > 0 ? `Found ${formatCount(found)} images` : undefined,
    detail: `${total > 1 ? `Folder ${index}/${total}${BULLET}` : ''}Scanning: ${folderDisplayName(folder)}`,
  }),
  foldersDone: ({ images_found: found }) => ({
    status: 'Computing fingerprints...',
    progress: `Found ${formatCount(found ?? 0)} images`,
    detail: 'Analyzing image signatures.',
  }),
  hashProgress: (payload) => ({ progress: hashProgressText(payload) }),
  similarity: ({ phase, percentage }) => ({
    loading: SIMILARITY_LOADING,
    computing: {
      status: 'Finding similar photos...',
      progress: `Comparing photos: ${percentage}%`,
      detail: 'Detecting visual similarities...',
    },
    saving: { status: 'Saving results...', progress: 'Organizing into groups...', detail: 'Almost done...' },
    complete: { progress: 'Similarity analysis complete', detail: 'Ready to view results.' },
  })[phase] ?? {},
  complete: () => ({ status: 'Complete!', progress: 'Redirecting...', detail: 'Preparing results view.' }),
  cancelled: () => CANCELLED,
  failed: (text) => ({ status: 'Scan Failed', progress: text, detail: 'An error occurred during scanning.' }),
};

// The catalogue's grouping texts; the grouping service reports that step as "saving".
const CATALOG_GROUPING = {
  status: 'Organizing results...',
  progress: 'Grouping similar photos...',
  detail: 'Building similarity groups.',
};

// Catalogue scan of a photo library.
export const CATALOG_TEXTS = {
  start: (libraryName) => ({
    status: 'Reading catalog...',
    progress: `Loading ${libraryName}...`,
    detail: 'Extracting photo information from catalog.',
  }),
  catalogProgress: ({ phase, total, verified, missing, cloud_skipped: cloud }) => {
    if (phase === 'reading') return { progress: 'Reading catalog database...' };
    if (phase === 'processing') {
      return {
        status: 'Processing photos...',
        progress: total > 0 ? `Verifying ${formatCount(total)} photos...` : undefined,
        detail: 'Checking files and extracting metadata.',
      };
    }
    if (phase === 'saving') {
      return {
        progress: `Found ${formatCount(verified ?? 0)} photos`,
        detail: skippedSummary(missing, cloud) || 'All files verified.',
      };
    }
    return {};
  },
  imported: ({ images_found: found, missing_count: missing, cloud_skipped: cloud }) => ({
    progress: `Found ${formatCount(found ?? 0)} photos`,
    detail: skippedSummary(missing, cloud) || 'All catalog files verified.',
  }),
  fingerprints: () => ({ status: 'Computing fingerprints...', detail: 'Analyzing image signatures.' }),
  hashProgress: (payload) => ({ progress: hashProgressText(payload) }),
  similarity: ({ phase, percentage }) => ({
    loading: SIMILARITY_LOADING,
    computing: {
      status: 'Finding similar photos...',
      progress: `Comparing photos: ${percentage}%`,
      detail: 'Comparing image fingerprints.',
    },
    grouping: CATALOG_GROUPING,
    saving: CATALOG_GROUPING,
  })[phase] ?? {},
  complete: (found, libraryName) => ({
    status: 'Scan Complete!',
    progress: `Processed ${formatCount(found ?? 0)} photos from ${libraryName}`,
    detail: 'Redirecting to results...',
  }),
  cancelled: () => CANCELLED,
};

const NO_PHOTOS_MARKERS = ['No photos found', 'No photos could be matched', 'no items in Item table', 'database is empty'];

export const NO_PHOTOS_NOTICE_TEXT = 'The library scan completed, but no photos were found. The library may be '
  + 'empty or the catalog may not list local files yet.';

// How a failed catalogue scan is shown: the three lines and its notice [kind, title, text].
export function classifyCatalogError(text) {
  if (NO_PHOTOS_MARKERS.some((marker) => text.includes(marker))) {
    return {
      lines: {
        status: 'No Photos Found',
        progress: 'Library scan completed.',
        detail: 'No photos were found in this library.',
      },
      notice: ['info', 'No Photos in This Library', NO_PHOTOS_NOTICE_TEXT],
    };
  }
  return {
    lines: { status: 'Scan Failed', progress: text, detail: 'An error occurred during scanning.' },
    notice: ['error', 'Scan Failed', text || 'Catalog scan failed. Please check that the library is accessible.'],
  };
}

// An error as text: native errors are texts already; the page's own errors read "Error: ...".
export function errorText(error) {
  return error === undefined || error === null ? '' : String(error);
}
