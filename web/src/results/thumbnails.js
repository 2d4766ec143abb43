// Thumbnail loading and the object-URL cache behind the group cards. A render's work is tagged with
// the generation it raised; anything begun for an older render is dropped when it comes back.
import { invokeCommand, toWebViewUrl } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { resultsState } from '../state/results-state.js';
import { byId, el, isShown } from '../ui/dom.js';

export const THUMBNAIL_TIMING = Object.freeze({
  firstBatch: 25,
  secondBatch: 25,
  secondDelayMs: 80,
  offscreenBatch: 30,
  offscreenDelayMs: 200,
  retryDelayMs: 600,
  singlesAfterFailure: 20,
});
const MAX_CACHED_URLS = 100;
const MAX_HIDDEN_URLS = 30;
const PRUNE_INTERVAL_MS = 5000;

// The type of encoded picture bytes; JPEG unless the first bytes say otherwise.
export function sniffImageMime(bytes) {
  if (!bytes || bytes.length < 4) return 'image/jpeg';
  const b = bytes;
  if (b[0] === 0xff && b[1] === 0xd8) return 'image/jpeg';
  if (b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return 'image/png';
  if (b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) return 'image/gif';
  if (b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 && b.length > 12
    && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return 'image/webp';
  return 'image/jpeg';
}

function pictureBox(img) {
  return img.closest('.thumbnail');
}

function markLoaded(img) {
  pictureBox(img)?.classList.add('loaded');
}

function showUrl(img, url) {
  if (img.getAttribute('src') !== url) img.src = url;
}

// Load and error handlers that ignore events of an earlier binding of the same image.
function watch(img, path, onLoad, onError) {
  img.onload = () => {
    if (img.dataset.path === path) onLoad();
  };
  img.onerror = () => {
    if (img.dataset.path === path) onError();
  };
}

// An answer is shown only while its image is in the page, still bound to the path, and shown.
function stillWanted(img, path) {
  return img.isConnected && img.dataset.path === path && resultsState.visibleThumbnailPaths.has(path);
}

function showErrorMarker(img, path) {
  const box = pictureBox(img);
  if (!box) return;
  let marker = box.querySelector('.thumb-error');
  if (!marker) {
    marker = el('div', { className: 'thumb-error', text: '📷' });
    box.append(marker);
  }
  marker.title = path;
  img.classList.add('hidden');
}

// Points the image at the photo file itself; the error marker when that cannot be shown.
function showPhotoFile(img, path, logFailure) {
  if (!img.isConnected) return;
  let url;
  try {
    url = toWebViewUrl(path);
  } catch (error) {
    if (logFailure) console.error('Failed to load original image:', path, error);
    showErrorMarker(img, path);
    return;
  }
  watch(img, path, () => markLoaded(img), () => showErrorMarker(img, path));
  showUrl(img, url);
}

// Turns thumbnail bytes into a cached object URL; a path already cached keeps its first URL.
function cacheBytes(path, bytes) {
  const cached = resultsState.thumbnailUrlByPath.get(path);
  if (cached) return cached;
  const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  const url = URL.createObjectURL(new Blob([data], { type: sniffImageMime(data) }));
  resultsState.thumbnailObjectUrls.add(url);
  resultsState.thumbnailUrlByPath.set(path, url);
  return url;
}

function bytesOf(answer, path) {
  if (!answer || typeof answer !== 'object' || !Object.hasOwn(answer, path)) return undefined;
  const bytes = answer[path];
  return Array.isArray(bytes) || bytes instanceof Uint8Array ? bytes : undefined;
}

// Loads the pictures of (image, path) pairs in one request; cached paths are served at once.
export async function loadThumbnailBatch(pairs, generation) {
  if (!pairs || pairs.length === 0) return;
  const loading = resultsState.loadingThumbnailPaths;
  const pending = [];
  for (const pair of pairs) {
    const url = resultsState.thumbnailUrlByPath.get(pair.path);
    if (url) {
      pair.img.onload = null;
      pair.img.onerror = null;
      showUrl(pair.img, url);
      markLoaded(pair.img);
    } else {
      pending.push(pair);
    }
  }
  if (pending.length === 0 || generation !== resultsState.thumbnailLoadGeneration) return;
  for (const { path } of pending) loading.add(path);

  let answer;
  try {
    answer = await invokeCommand(COMMANDS.getThumbnailsBatch, { paths: pending.map((pair) => pair.path) });
  } catch (error) {
    console.error('Batch thumbnail load failed:', error);
    pending.forEach(({ img, path }, i) => {
      loading.delete(path);
      if (i < THUMBNAIL_TIMING.singlesAfterFailure && stillWanted(img, path)) loadThumbnailSingle(img, path);
    });
    return;
  }
  if (generation !== resultsState.thumbnailLoadGeneration) {
    for (const { path } of pending) loading.delete(path);
    return;
  }
  for (const { img, path } of pending) {
    loading.delete(path);
    if (!stillWanted(img, path)) continue;
    const bytes = bytesOf(answer, path);
    if (!bytes || bytes.length === 0) {
      showPhotoFile(img, path, false);
      continue;
    }
    img.onload = null;
    img.onerror = null;
    showUrl(img, cacheBytes(path, bytes));
    markLoaded(img);
  }
  pruneThumbnailCache();
}

// One picture on its own; used after a failed batch.
export async function loadThumbnailSingle(img, path) {
  const loading = resultsState.loadingThumbnailPaths;
  const cached = resultsState.thumbnailUrlByPath.get(path);
  if (cached) {
    watch(img, path, () => markLoaded(img), () => showPhotoFile(img, path, true));
    showUrl(img, cached);
    return;
  }
  loading.add(path);
  let bytes;
  try {
    bytes = await invokeCommand(COMMANDS.getThumbnail, { path });
  } catch (error) {
    loading.delete(path);
    console.error('Failed to load thumbnail:', path, error);
    if (stillWanted(img, path)) showPhotoFile(img, path, true);
    return;
  }
  if (!stillWanted(img, path)) {
    loading.delete(path);
    return;
  }
  if (!(Array.isArray(bytes) || bytes instanceof Uint8Array) || bytes.length === 0) {
    loading.delete(path);
    showPhotoFile(img, path, true);
    return;
  }
  const url = cacheBytes(path, bytes);
  watch(img, path, () => {
    markLoaded(img);
    loading.delete(path);
  }, () => {
    loading.delete(path);
    showPhotoFile(img, path, true);
  });
  showUrl(img, url);
}

function isRendered(img) {
  const slot = img.closest('.thumbnail-card');
  const card = img.closest('.duplicate-group');
  return !!slot && !!card && slot.style.display !== 'none' && card.style.display !== 'none';
}

// Every drawn, shown image still without a picture and not being asked for.
function emptyShownImages() {
  const list = byId('results-list');
  if (!list) return [];
  const out = [];
  for (const img of list.querySelectorAll('.thumbnail img')) {
    const path = img.dataset.path;
    if (img.getAttribute('src') || !path || !img.isConnected || !isRendered(img)) continue;
    if (!resultsState.visibleThumbnailPaths.has(path) || resultsState.loadingThumbnailPaths.has(path)) continue;
    out.push({ img, path });
  }
  return out;
}

// The batches of one render: on-screen slots first, then the overscan margin, then a retry of
// whatever is still empty. Delayed batches give way to a newer render and to a fast scroll.
export function scheduleRenderThumbnails(onScreen, offScreen, generation) {
  const t = THUMBNAIL_TIMING;
  const current = () => generation === resultsState.thumbnailLoadGeneration;
  const calm = () => current() && !resultsState.fastScrollActive;
  if (onScreen.length > 0) loadThumbnailBatch(onScreen.slice(0, t.firstBatch), generation);
  if (onScreen.length > t.firstBatch) {
    setTimeout(() => {
      if (calm()) loadThumbnailBatch(onScreen.slice(t.firstBatch, t.firstBatch + t.secondBatch), generation);
    }, t.secondDelayMs);
  }
  if (offScreen.length > 0) {
    setTimeout(() => {
      if (calm()) loadThumbnailBatch(offScreen.slice(0, t.offscreenBatch), generation);
    }, t.offscreenDelayMs);
  }
  setTimeout(() => {
    if (!current()) return;
    const empty = emptyShownImages();
    if (empty.length > 0) loadThumbnailBatch(empty, generation);
  }, t.retryDelayMs);
}

function revoke(path, url) {
  URL.revokeObjectURL?.(url);
  resultsState.thumbnailObjectUrls.delete(url);
  resultsState.thumbnailUrlByPath.delete(path);
}

// Keeps at most 100 cached pictures, oldest out first; those of shown paths stay whatever the count.
export function pruneThumbnailCache() {
  const cache = resultsState.thumbnailUrlByPath;
  const excess = cache.size - MAX_CACHED_URLS;
  if (excess <= 0) return;
  const visible = resultsState.visibleThumbnailPaths;
  const oldest = [...cache].slice(0, excess);
  for (const [path, url] of oldest) {
    if (!visible.has(path)) revoke(path, url);
  }
}

// Keeps at most 30 cached pictures of paths neither shown nor loading, and empties any image still
// pointing at one that goes.
export function pruneHiddenThumbnails(visible) {
  const loading = resultsState.loadingThumbnailPaths;
  const candidates = [];
  for (const entry of resultsState.thumbnailUrlByPath) {
    if (!visible.has(entry[0]) && !loading.has(entry[0])) candidates.push(entry);
  }
  if (candidates.length <= MAX_HIDDEN_URLS) return;
  const gone = new Set();
  for (const [path, url] of candidates.slice(0, candidates.length - MAX_HIDDEN_URLS)) {
    gone.add(url);
    revoke(path, url);
  }
  for (const img of document.querySelectorAll('img')) {
    if (!gone.has(img.getAttribute('src'))) continue;
    img.removeAttribute('src');
    pictureBox(img)?.classList.remove('loaded');
  }
}

// Empties the thumbnail cache: every object URL is revoked, and a new empty set of visible paths
// starts. Run whenever a tab other than Results is entered.
export function releaseAllThumbnails() {
  for (const url of resultsState.thumbnailObjectUrls) URL.revokeObjectURL?.(url);
  resultsState.thumbnailObjectUrls.clear();
  resultsState.thumbnailUrlByPath.clear();
  resultsState.visibleThumbnailPaths = new Set();
}

function pruneTick() {
  if (!isShown(byId('results-view'))) return;
  pruneThumbnailCache();
  if (resultsState.visibleThumbnailPaths.size > 0) pruneHiddenThumbnails(resultsState.visibleThumbnailPaths);
}

// Started once when the page script is evaluated, and never stopped.
export function startThumbnailPruneTimer() {
  return setInterval(pruneTick, PRUNE_INTERVAL_MS);
}
