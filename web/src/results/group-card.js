// The group card: made once per pool place, then bound to one group after another. Binding only
// rewrites texts, attributes and classes; slots beyond the first 25 are made by "show more" and
// stay in their card.
import { resultsState } from '../state/results-state.js';
import { formatBytes } from '../ui/format.js';
import { el } from '../ui/dom.js';
import { getThumbnailDisplaySize } from './display-size.js';
import {
  SLOTS_PER_STEP, captionText, displayName, photoTooltip, showMoreText, wastedBytes,
} from './group-rules.js';
import { loadThumbnailBatch } from './thumbnails.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const SELECT_ALL_BUT_ONE = 'Select All But One';
const LOCK_TOOLTIP = 'Disabled after bulk selection';
const SHOW_MORE_PARTS = [[0, 10, 0], [10, 25, 150], [25, Infinity, 300]]; // [from, to, delay ms]

function checkIcon() {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'auto-select-icon');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2.5');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  const mark = document.createElementNS(SVG_NS, 'polyline');
  mark.setAttribute('points', '20 6 9 17 4 12');
  svg.append(mark);
  return svg;
}

// One thumbnail slot, hidden until a photo is bound to it.
export function createThumbnailSlot() {
  const checkbox = el('button', {
    className: 'thumbnail-checkbox', type: 'button', title: 'Select for removal',
    attrs: { 'aria-label': 'Select', 'aria-pressed': 'false' },
  });
  const preview = el('button', { className: 'preview-btn', type: 'button', title: 'Preview', text: '🔍' });
  const img = el('img', { alt: '' });
  const box = el('div', { className: 'thumbnail' }, [img]);
  const meta = el('div', { className: 'thumbnail-meta' });
  const slot = el('div', { className: 'thumbnail-card' }, [
    el('div', { className: 'thumbnail-card-controls' }, [checkbox, preview]),
    box,
    meta,
  ]);
  slot.style.display = 'none';
  slot._parts = { checkbox, preview, box, img, meta };
  return slot;
}

export function createGroupCard() {
  const number = el('span', { className: 'group-number' });
  const badge = el('span', { className: 'group-badge' });
  const wasted = el('span', { className: 'group-wasted' });
  const label = el('span', { className: 'auto-select-label', text: SELECT_ALL_BUT_ONE });
  const autoSelect = el('button', { className: 'btn-secondary btn-small auto-select', type: 'button' }, [checkIcon(), label]);
  const left = el('button', { className: 'scroll-arrow scroll-left hidden', type: 'button', title: 'Scroll left', text: '‹' });
  const strip = el('div', { className: 'group-thumbnails' });
  const right = el('button', { className: 'scroll-arrow scroll-right', type: 'button', title: 'Scroll right', text: '›' });
  const showMore = el('button', { className: 'show-more-btn hidden', type: 'button', text: 'Show all photos' });
  const card = el('div', { className: 'duplicate-group glass-card' }, [
    el('div', { className: 'group-header' }, [
      el('div', { className: 'group-header-left' }, [number]),
      el('div', { className: 'group-header-center' }, [badge, wasted]),
      autoSelect,
    ]),
    el('div', { className: 'group-scroll-container' }, [left, strip, right]),
    showMore,
  ]);
  for (let i = 0; i < SLOTS_PER_STEP; i += 1) strip.append(createThumbnailSlot());
  card._parts = { number, badge, wasted, autoSelect, strip, showMore };
  card._groupIndex = -1;
  card._visibleCount = SLOTS_PER_STEP;
  return card;
}

export function hideCard(card) {
  card.style.display = 'none';
  card._groupIndex = -1;
}

// Writes only what differs: a card that stays bound to its group while the list scrolls is refilled
// on every render, and an unchanged value must not make the web view restyle it.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

function showNode(node) {
  if (node.style.display !== '') node.style.display = '';
}

function hideNode(node) {
  if (node.style.display !== 'none') node.style.display = 'none';
}

// Binds one slot to a photo; answers the image when it still needs a picture.
function fillSlot(slot, photo, index) {
  const { checkbox, preview, box, img, meta } = slot._parts;
  const path = photo.path;
  const selected = photo.selected === true;
  showNode(slot);
  if (slot._photo !== photo) {
    // Texts of the record, made again only when the slot shows another record.
    slot._photo = photo;
    setAttr(slot, 'data-path', path);
    setAttr(slot, 'title', photoTooltip(photo));
    setAttr(preview, 'data-path', path);
    setAttr(img, 'alt', displayName(photo));
    setText(meta, captionText(photo));
  }
  box.classList.toggle('selected', selected);
  checkbox.classList.toggle('checked', selected);
  setAttr(checkbox, 'aria-pressed', selected ? 'true' : 'false');
  setAttr(preview, 'data-group', String(index));
  const marker = box.querySelector('.thumb-error');
  if (marker) {
    marker.remove();
    img.classList.remove('hidden');
  }
  if (img.dataset.path !== path) {
    img.onload = null;
    img.onerror = null;
    img.dataset.path = path;
  }
  const url = resultsState.thumbnailUrlByPath.get(path);
  if (url) {
    if (img.getAttribute('src') !== url) img.src = url;
    box.classList.add('loaded');
    return null;
  }
  if (img.hasAttribute('src')) img.removeAttribute('src');
  box.classList.remove('loaded');
  return img;
}

// Binds a pooled card to the group at `index` of currentGroups, or hides it without a group.
// Answers the (image, path) pairs of shown slots that still need a picture.
export function fillGroupCard(card, group, index) {
  if (!group) {
    hideNode(card);
    return [];
  }
  const { number, badge, wasted, autoSelect, strip, showMore } = card._parts;
  const photos = group.photos ?? [];
  showNode(card);
  card._groupIndex = index;
  setText(number, `Group ${index + 1} of ${resultsState.currentGroups.length}`);
  setText(badge, `${photos.length} photos`);
  setText(wasted, `${formatBytes(wastedBytes(group))} recoverable`);

  setAttr(autoSelect, 'data-group-index', String(index));
  const locked = resultsState.bulkSelectionActive;
  autoSelect.classList.toggle('disabled', locked);
  if (autoSelect.disabled !== locked) autoSelect.disabled = locked;
  setAttr(autoSelect, 'title', locked ? LOCK_TOOLTIP : '');

  const visible = Math.min(photos.length, card._visibleCount ?? SLOTS_PER_STEP);
  const more = showMoreText(photos.length, visible);
  if (more) {
    setText(showMore, more);
    showMore.classList.remove('hidden');
  } else {
    showMore.classList.add('hidden');
  }

  while (strip.children.length < visible) strip.append(createThumbnailSlot());
  const pairs = [];
  const slots = strip.children;
  for (let j = 0; j < slots.length; j += 1) {
    if (j >= visible) {
      hideNode(slots[j]);
      continue;
    }
    const img = fillSlot(slots[j], photos[j], index);
    if (img) pairs.push({ img, path: photos[j].path });
  }
  return pairs;
}

// "Show more": 25 more slots of the card's group, their pictures in three parts.
export function showMoreInCard(card) {
  const index = card._groupIndex;
  const group = index >= 0 ? resultsState.currentGroups[index] : undefined;
  if (!group) return;
  const visible = card._visibleCount ?? SLOTS_PER_STEP;
  const k = Math.min(SLOTS_PER_STEP, group.photos.length - visible);
  if (k <= 0) return;
  card._visibleCount = visible + k;
  const pairs = fillGroupCard(card, group, index);
  for (const photo of group.photos.slice(visible, visible + k)) resultsState.visibleThumbnailPaths.add(photo.path);
  for (const [from, to, delay] of SHOW_MORE_PARTS) {
    const part = pairs.slice(from, to);
    if (part.length === 0) continue;
    const load = () => loadThumbnailBatch(part, resultsState.thumbnailLoadGeneration);
    if (delay === 0) load();
    else setTimeout(load, delay);
  }
}

function refreshArrows(strip, left, right) {
  const overflow = strip.scrollWidth > strip.clientWidth + 10;
  if (!overflow) {
    left.classList.add('hidden');
    right.classList.add('hidden');
    return;
  }
  const atStart = strip.scrollLeft <= 5;
  const atEnd = strip.scrollLeft + strip.clientWidth >= strip.scrollWidth - 5;
  left.classList.toggle('hidden', atStart);
  right.classList.toggle('hidden', atEnd);
}

// Shows each strip's arrows only where it can scroll, and points them at a three-slot step.
export function updateScrollArrows() {
  const step = (getThumbnailDisplaySize() + 8) * 3;
  for (const container of document.querySelectorAll('.group-scroll-container')) {
    const strip = container.querySelector('.group-thumbnails');
    const left = container.querySelector('.scroll-arrow.scroll-left');
    const right = container.querySelector('.scroll-arrow.scroll-right');
    if (!strip || !left || !right) continue;
    left.onclick = () => strip.scrollBy?.({ left: -step, behavior: 'smooth' });
    right.onclick = () => strip.scrollBy?.({ left: step, behavior: 'smooth' });
    refreshArrows(strip, left, right);
    if (!strip._arrowsWatched) {
      strip._arrowsWatched = true;
      strip.addEventListener('scroll', () => refreshArrows(strip, left, right), { passive: true });
    }
  }
}
