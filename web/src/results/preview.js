// The large preview (lightbox): one photo of a group over the whole window, stepped inside the group.
import { invokeCommand, toWebViewUrl } from '../bridge/bridge.js';
import { COMMANDS } from '../bridge/names.js';
import { resultsState } from '../state/results-state.js';
import { byId, hide, show } from '../ui/dom.js';
import { isTopOverlay } from '../ui/focus-trap.js';
import { formatBytes } from '../ui/format.js';

let previewGroup = null;
let previewIndex = 0;
// Each picture request takes a new token; an answer for an older one (the user stepped on or
// closed the preview) is dropped, so a slow answer never replaces the photo now named.
let previewToken = 0;

function lastPart(path) {
  const parts = String(path ?? '').split(/[/\\]/);
  return parts[parts.length - 1];
}

export function previewTexts(photo) {
  const name = photo.name || lastPart(photo.path) || 'Unknown';
  const path = String(photo.path ?? '');
  const dot = path.lastIndexOf('.');
  const type = dot >= 0 ? path.slice(dot + 1).toUpperCase() : '';
  const dims = photo.width > 0 ? `${photo.width} × ${photo.height}` : 'Unknown';
  return { name, meta: `${type} • ${dims} • ${formatBytes(photo.size ?? 0)}`, path };
}

// Shows the picture once it has loaded; an image already complete is shown at once.
function setPicture(img, src) {
  img.onload = () => {
    img.style.opacity = '1';
  };
  img.src = src;
  if (img.complete && img.naturalWidth > 0) img.style.opacity = '1';
}

function clearPicture(img) {
  img.onload = null;
  img.style.opacity = '0';
  img.removeAttribute('src');
}

// Fills the lightbox for previewGroup at previewIndex and asks for the picture.
export async function showPreviewPhoto() {
  const photo = previewGroup?.photos?.[previewIndex];
  if (!photo) return;
  const count = previewGroup.photos.length;
  const prev = byId('lightbox-prev');
  const next = byId('lightbox-next');
  const focused = document.activeElement;
  prev.disabled = previewIndex === 0;
  next.disabled = previewIndex === count - 1;
  // An arrow used up would drop the focus to the page body: it goes to the other arrow, or to the
  // close button when there is no other way to go.
  if ((focused === prev || focused === next) && focused.disabled) {
    const other = focused === prev ? next : prev;
    (other.disabled ? byId('lightbox-close') : other).focus();
  }
  const texts = previewTexts(photo);
  byId('lightbox-filename').textContent = texts.name;
  byId('lightbox-meta').textContent = texts.meta;
  byId('lightbox-path').textContent = texts.path;
  const img = byId('lightbox-image');
  clearPicture(img);

  previewToken += 1;
  const token = previewToken;
  try {
    const base64 = await invokeCommand(COMMANDS.getFullImage, { path: photo.path });
    if (token !== previewToken) return;
    setPicture(img, `data:image/jpeg;base64,${base64}`);
  } catch (error) {
    if (token !== previewToken) return;
    console.error('Failed to load preview:', error);
    try {
      setPicture(img, toWebViewUrl(photo.path));
    } catch {
      clearPicture(img);
    }
  }
}

export function stepPreview(step) {
  if (!previewGroup) return;
  const next = previewIndex + step;
  if (next < 0 || next >= previewGroup.photos.length) return;
  previewIndex = next;
  showPreviewPhoto();
}

export function closePreview() {
  hide(byId('preview-lightbox'));
  previewGroup = null;
  previewIndex = 0;
  previewToken += 1;
}

// Opens the large preview on a photo of the group at `groupIndex`.
export function openPreview(path, groupIndex) {
  const lightbox = byId('preview-lightbox');
  const group = Number.isInteger(groupIndex) ? resultsState.currentGroups[groupIndex] : undefined;
  if (!lightbox || !group) return;
  previewGroup = group;
  previewIndex = Math.max(0, group.photos.findIndex((photo) => photo.path === path));
  show(lightbox);
  showPreviewPhoto();
}

// Wires the lightbox; does nothing when the page has none.
export function installLargePreview() {
  const lightbox = byId('preview-lightbox');
  if (!lightbox) return;
  byId('lightbox-close')?.addEventListener('click', closePreview);
  byId('lightbox-prev')?.addEventListener('click', () => stepPreview(-1));
  byId('lightbox-next')?.addEventListener('click', () => stepPreview(1));
  lightbox.addEventListener('click', (event) => {
    if (event.target === lightbox) closePreview();
  });
  // The document outlives a replaced page body (as in the page tests); a lightbox no longer in the
  // document leaves its events to the one that is. Keys reach it only while it is seen on top.
  document.addEventListener('keydown', (event) => {
    if (!isTopOverlay(lightbox)) return;
    if (event.key === 'Escape') closePreview();
    else if (event.key === 'ArrowLeft') stepPreview(-1);
    else if (event.key === 'ArrowRight') stepPreview(1);
  });
  document.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.preview-btn') : null;
    if (!button || !lightbox.isConnected) return;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    openPreview(button.dataset.path, Number.parseInt(button.dataset.group, 10));
  }, true);
}
