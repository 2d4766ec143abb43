// The results virtual list: at most 20 pooled group cards bound to the groups in and near the
// viewport. Every group has a height (estimated, then measured); positions are their prefix sums,
// and the range lookups are binary searches over them.
import { resultsState } from '../state/results-state.js';
import { byId } from '../ui/dom.js';
import { getThumbnailDisplaySize } from './display-size.js';
import {
  createGroupCard, fillGroupCard, hideCard, showMoreInCard, updateScrollArrows,
} from './group-card.js';
import { SLOTS_PER_STEP } from './group-rules.js';
import { openContextMenu } from './file-actions.js';
import { openPreview } from './preview.js';
import { refreshSelectionToolbar, selectAllButOne, toggleThumbnailSelection } from './selection.js';
import { pruneHiddenThumbnails, pruneThumbnailCache, scheduleRenderThumbnails } from './thumbnails.js';

export const POOL_SIZE = 20;
export const LIST_TIMING = Object.freeze({
  throttleMs: 40,
  settleMs: 150,
  arrowsDelayMs: 100,
  fastStepPx: 80,
  wideStepPx: 200,
  overscanPx: 600,
  wideOverscanPx: 1200,
  measureTolerancePx: 2,
});
// Height of everything in a card but its tiles: header, strip padding, slot controls and caption.
const CARD_CHROME_PX = 52 + 28 + 18 + 12;

const state = () => resultsState.virtualListState;

// --- layout arithmetic -------------------------------------------------------------------------

export function estimateGroupHeight() {
  return getThumbnailDisplaySize() + CARD_CHROME_PX;
}

export function computeGroupPositions() {
  const vls = state();
  const positions = new Array(vls.heights.length);
  let top = 0;
  for (let i = 0; i < vls.heights.length; i += 1) {
    positions[i] = top;
    top += vls.heights[i];
  }
  vls.positions = positions;
  vls.totalHeight = top;
}

// The first group whose bottom is at or below y (the last group when every group ends above y).
export function findFirstGroupAt(y) {
  const { positions, heights } = state();
  let low = 0;
  let high = heights.length - 1;
  let answer = 0;
  while (low <= high) {
    const mid = Math.floor((low + high) / 2);
    if (positions[mid] + heights[mid] < y) {
      low = mid + 1;
      answer = low;
    } else {
      high = mid - 1;
    }
  }
  return Math.max(0, Math.min(answer, heights.length - 1));
}

// The last group whose top lies above y (the last group when none does).
export function findLastGroupBefore(y) {
  const { positions } = state();
  let low = 0;
  let high = positions.length - 1;
  let answer = positions.length - 1;
  while (low <= high) {
    const mid = Math.floor((low + high) / 2);
    if (positions[mid] < y) {
      answer = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return Math.max(0, answer);
}

// Runs `fn` at once, then drops every call until `ms` have passed since that run.
export function throttle(fn, ms) {
  let blocked = false;
  return (...args) => {
    if (blocked) return;
    blocked = true;
    setTimeout(() => {
      blocked = false;
    }, ms);
    fn(...args);
  };
}

// --- pool and delegated listeners --------------------------------------------------------------

export function attachResultsListHandlers(list) {
  list.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const checkbox = target.closest('.thumbnail-checkbox');
    if (checkbox) {
      event.preventDefault();
      if (!resultsState.bulkSelectionActive) toggleThumbnailSelection(checkbox.closest('.thumbnail-card'), checkbox);
      return;
    }
    const autoSelect = target.closest('.auto-select');
    if (autoSelect) {
      if (!autoSelect.disabled && !autoSelect.classList.contains('disabled')) selectAllButOne(autoSelect);
      return;
    }
    const preview = target.closest('.preview-btn');
    if (preview) {
      openPreview(preview.dataset.path, Number.parseInt(preview.dataset.group, 10));
      return;
    }
    const showMore = target.closest('.show-more-btn');
    if (showMore) {
      const card = showMore.closest('.duplicate-group');
      if (card) showMoreInCard(card);
    }
  });
  list.addEventListener('contextmenu', (event) => {
    const slot = event.target instanceof Element ? event.target.closest('.thumbnail-card') : null;
    if (!slot) return;
    event.preventDefault();
    // The press on the picture has taken the focus away by now, so the menu would give it back to
    // the page body: the photo's checkbox is the control the menu comes from, unless the focus is
    // on one of the photo's controls already (the menu key).
    if (!slot.contains(document.activeElement)) slot.querySelector('.thumbnail-checkbox')?.focus({ preventScroll: true });
    openContextMenu(event.clientX, event.clientY, slot.dataset.path);
  });
}

export function initGroupCardPool() {
  const pool = resultsState.groupCardPool;
  const list = byId('results-list');
  if (pool.built || !list) return;
  list.replaceChildren();
  pool.cards = [];
  for (let i = 0; i < POOL_SIZE; i += 1) {
    const card = createGroupCard();
    card.style.display = 'none';
    list.append(card);
    pool.cards.push(card);
  }
  attachResultsListHandlers(list);
  pool.built = true;
  console.log(`[DOM Pool] ${POOL_SIZE} group slots, ${SLOTS_PER_STEP} thumbnail slots each`);
}

// Hides and frees every pooled card.
export function freeAllCards() {
  for (const card of resultsState.groupCardPool.cards) hideCard(card);
}

// --- layout, render and measurement ------------------------------------------------------------

// Every group back to the estimated height; every card freed.
export function layoutResultsList() {
  const container = byId('results-virtualizer');
  const spacer = byId('results-spacer');
  if (!container || !spacer) return;
  const vls = state();
  const estimate = estimateGroupHeight();
  vls.heights = resultsState.currentGroups.map(() => estimate);
  computeGroupPositions();
  spacer.style.height = `${vls.totalHeight}px`;
  vls.rangeStart = 0;
  vls.rangeEnd = -1;
  freeAllCards();
}

// Picks the cards for groups first .. first + count - 1 and puts them next to one another in that
// order in the list (hidden cards may stand before or after them); every other card is hidden and
// freed. A card already bound to a group of
// the new range keeps it, so a scroll step rebinds and moves only the cards of the groups that come
// into the range: moving or refilling all twenty would make the web view restyle all twenty.
function arrangeCards(list, first, count) {
  const cards = resultsState.groupCardPool.cards;
  const inRange = (card) => card._groupIndex >= first && card._groupIndex < first + count;
  const kept = new Map();
  for (const card of cards) if (inRange(card)) kept.set(card._groupIndex, card);
  const spare = cards.filter((card) => !inRange(card))
    .sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  const drawn = [];
  for (let i = 0; i < count; i += 1) drawn.push(kept.get(first + i) ?? spare.shift());
  for (const card of spare) hideCard(card);
  if (kept.size === 0) return drawn;
  // The kept cards are already in group order; the new ones go right before or after them.
  const isKept = (card) => kept.get(card._groupIndex) === card;
  const firstKept = drawn.findIndex(isKept);
  let lastKept = firstKept;
  while (lastKept + 1 < count && isKept(drawn[lastKept + 1])) lastKept += 1;
  for (let i = firstKept - 1; i >= 0; i -= 1) {
    if (drawn[i].nextElementSibling !== drawn[i + 1]) list.insertBefore(drawn[i], drawn[i + 1]);
  }
  for (let i = lastKept + 1; i < count; i += 1) {
    if (drawn[i].previousElementSibling !== drawn[i - 1]) drawn[i - 1].after(drawn[i]);
  }
  return drawn;
}

function cardOf(img) {
  return img.closest('.duplicate-group');
}

// Binds the pool to the groups of the viewport and its margin; unless forced, only when that range
// changed.
export function renderResultsList(force = false) {
  const list = byId('results-list');
  const spacer = byId('results-spacer');
  const container = byId('results-virtualizer');
  const groups = resultsState.currentGroups;
  if (!list || !spacer || !container || groups.length === 0) return;
  initGroupCardPool();
  const vls = state();
  const top = container.scrollTop;
  const height = container.clientHeight;
  const first = findFirstGroupAt(Math.max(0, top - vls.overscanPx));
  const last = Math.min(groups.length - 1, findLastGroupBefore(top + height + vls.overscanPx));
  if (!force && first === vls.rangeStart && last === vls.rangeEnd) return;
  vls.rangeStart = first;
  vls.rangeEnd = last;

  const pairs = [];
  const visible = new Set();
  const drawn = arrangeCards(list, first, Math.min(last - first + 1, POOL_SIZE));
  drawn.forEach((card, x) => {
    const index = first + x;
    if (card._groupIndex !== index) card._visibleCount = SLOTS_PER_STEP;
    const group = groups[index];
    for (const pair of fillGroupCard(card, group, index)) pairs.push(pair);
    const shown = Math.min(group.photos.length, card._visibleCount);
    for (let j = 0; j < shown; j += 1) visible.add(group.photos[j].path);
  });
  pruneHiddenThumbnails(visible);
  resultsState.visibleThumbnailPaths = visible;
  list.style.transform = `translateY(${vls.positions[first] ?? 0}px)`;
  spacer.style.height = `${vls.totalHeight}px`;

  const screenFirst = findFirstGroupAt(top);
  const screenLast = findLastGroupBefore(top + height);
  const onScreen = [];
  const offScreen = [];
  for (const pair of pairs) {
    const card = cardOf(pair.img);
    const index = card ? card._groupIndex : -1;
    const inView = !card || index < 0 || (index >= screenFirst && index <= screenLast);
    (inView ? onScreen : offScreen).push(pair);
  }

  resultsState.thumbnailLoadGeneration += 1;
  const generation = resultsState.thumbnailLoadGeneration;
  if (!resultsState.fastScrollActive) scheduleRenderThumbnails(onScreen, offScreen, generation);
  refreshSelectionToolbar();
  setTimeout(updateScrollArrows, LIST_TIMING.arrowsDelayMs);
  if (resultsState.fastScrollActive || vls.isMeasuring) return;
  vls.isMeasuring = true;
  requestAnimationFrame(() => {
    try {
      measureRenderedGroups();
    } finally {
      state().isMeasuring = false;
    }
  });
}

// The space a card takes in the list: its own height and the gap that follows it.
function listGap(list) {
  const gap = Number.parseFloat(getComputedStyle(list).rowGap);
  return Number.isFinite(gap) ? gap : 0;
}

// Corrects the stored heights from the drawn cards. Each card is measured for the group it is bound
// to now, which may differ from the range of the render that scheduled the measurement.
export function measureRenderedGroups() {
  const list = byId('results-list');
  const spacer = byId('results-spacer');
  if (!list || !spacer) return;
  const vls = state();
  const gap = listGap(list);
  let changed = false;
  for (const card of list.children) {
    const index = card._groupIndex;
    if (!(index >= 0) || index >= vls.heights.length) continue;
    const measured = card.offsetHeight;
    if (measured <= 0) continue;
    const height = measured + gap;
    if (Math.abs(height - vls.heights[index]) > LIST_TIMING.measureTolerancePx) {
      vls.heights[index] = height;
      changed = true;
    }
  }
  if (!changed) return;
  computeGroupPositions();
  spacer.style.height = `${vls.totalHeight}px`;
  renderResultsList(true);
}

// --- scrolling and resizing --------------------------------------------------------------------

export function initResultsScrolling() {
  const container = byId('results-virtualizer');
  if (!container) return;
  let previousOffset = 0;
  let settleTimer;
  const throttledRender = throttle(() => renderResultsList(false), LIST_TIMING.throttleMs);
  container.addEventListener('scroll', () => {
    const offset = container.scrollTop;
    const delta = Math.abs(offset - previousOffset);
    previousOffset = offset;
    resultsState.fastScrollActive = delta > LIST_TIMING.fastStepPx;
    state().overscanPx = delta > LIST_TIMING.wideStepPx ? LIST_TIMING.wideOverscanPx : LIST_TIMING.overscanPx;
    if (resultsState.fastScrollActive) resultsState.thumbnailLoadGeneration += 1;
    throttledRender();
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => {
      resultsState.fastScrollActive = false;
      state().overscanPx = LIST_TIMING.overscanPx;
      renderResultsList(true);
      pruneThumbnailCache();
    }, LIST_TIMING.settleMs);
  }, { passive: true });
  window.addEventListener('resize', () => {
    layoutResultsList();
    renderResultsList(true);
  });
}
