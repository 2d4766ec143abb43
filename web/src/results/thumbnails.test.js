import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, removeFakeHost } from '../../test/fake-host.js';
import { settle } from '../../test/page.js';
import { makeGroups, stubObjectUrls, thumbnailAnswer } from '../../test/results-fixtures.js';
import { initResultsState, resultsState } from '../state/results-state.js';
import { createGroupCard, fillGroupCard } from './group-card.js';
import {
  loadThumbnailBatch, pruneHiddenThumbnails, pruneThumbnailCache, releaseAllThumbnails,
  scheduleRenderThumbnails, sniffImageMime,
} from './thumbnails.js';

const bytes = (...values) => Uint8Array.from(values);
const webp = (extra) => [0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x45, 0x42, 0x50, ...extra];

describe('sniffImageMime', () => {
  it.each([
    ['no bytes', [], 'image/jpeg'],
    ['three bytes', [0x89, 0x50, 0x4e], 'image/jpeg'],
    ['FF D8', [0xff, 0xd8, 0xff, 0xe0], 'image/jpeg'],
    ['PNG signature', [0x89, 0x50, 0x4e, 0x47, 0x0d], 'image/png'],
    ['GIF with 3 bytes only', [0x47, 0x49, 0x46], 'image/jpeg'],
    ['GIF with 4 bytes', [0x47, 0x49, 0x46, 0x38], 'image/gif'],
    ['RIFF....WEBP in exactly 12 bytes', webp([]), 'image/jpeg'],
    ['RIFF....WEBP with a 13th byte', webp([0x56]), 'image/webp'],
    ['RIFF of another kind', [0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x41, 0x56, 0x45, 0], 'image/jpeg'],
    ['anything else', [0x42, 0x4d, 0, 0, 0], 'image/jpeg'],
  ])('%s', (_name, values, mime) => {
    expect(sniffImageMime(bytes(...values))).toBe(mime);
    expect(sniffImageMime(values)).toBe(mime);
  });
  it('treats a missing buffer as JPEG', () => {
    expect(sniffImageMime(undefined)).toBe('image/jpeg');
  });
});

// Four cards of 25 photos in the results list: 60 slots count as on screen, 40 as off screen.
function drawnPairs() {
  document.body.innerHTML = '<div id="results-view"><div id="results-list"></div></div>';
  const list = document.getElementById('results-list');
  const groups = makeGroups(4, { photosOf: () => 25 });
  resultsState.currentGroups = groups;
  const pairs = [];
  groups.forEach((group, i) => {
    const card = createGroupCard();
    list.append(card);
    pairs.push(...fillGroupCard(card, group, i));
  });
  resultsState.visibleThumbnailPaths = new Set(pairs.map((pair) => pair.path));
  return { on: pairs.slice(0, 60), off: pairs.slice(60), pairs };
}

const asked = (host) => host.callsOf('get_thumbnails_batch').map((call) => call.args.paths);

let host;
let urls;
beforeEach(() => {
  vi.useFakeTimers();
  initResultsState();
  host = installFakeHost();
  host.answer('get_thumbnails_batch', thumbnailAnswer);
  urls = stubObjectUrls();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe('render schedule', () => {
  it('asks 25 at once, 25 after 80 ms, 30 off-screen after 200 ms, and the rest in one retry at 600 ms', async () => {
    const { on, off } = drawnPairs();
    const g = ++resultsState.thumbnailLoadGeneration;
    scheduleRenderThumbnails(on, off, g);
    await settle();
    expect(asked(host)).toEqual([on.slice(0, 25).map((p) => p.path)]);
    vi.advanceTimersByTime(79);
    expect(asked(host)).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await settle();
    expect(asked(host)[1]).toEqual(on.slice(25, 50).map((p) => p.path));
    vi.advanceTimersByTime(120);
    await settle();
    expect(asked(host)[2]).toEqual(off.slice(0, 30).map((p) => p.path));
    vi.advanceTimersByTime(399);
    expect(asked(host)).toHaveLength(3);
    vi.advanceTimersByTime(1);
    await settle();
    expect(asked(host)[3].sort()).toEqual([...on.slice(50), ...off.slice(30)].map((p) => p.path).sort());
    const boxes = [...document.querySelectorAll('.thumbnail')];
    expect(boxes.every((box) => box.classList.contains('loaded'))).toBe(true);
  });

  it('a newer render cancels the delayed batches and drops the earlier answer', async () => {
    const { on, off } = drawnPairs();
    host.hold('get_thumbnails_batch');
    const g = ++resultsState.thumbnailLoadGeneration;
    scheduleRenderThumbnails(on, off, g);
    resultsState.thumbnailLoadGeneration += 1; // the newer render
    vi.advanceTimersByTime(1000);
    expect(host.heldCount('get_thumbnails_batch')).toBe(1);
    host.release('get_thumbnails_batch');
    await settle();
    expect(resultsState.thumbnailUrlByPath.size).toBe(0);
    expect(resultsState.loadingThumbnailPaths.size).toBe(0);
    expect(on[0].img.hasAttribute('src')).toBe(false);
  });

  it('a fast scroll holds the delayed batches back; the retry still runs', async () => {
    const { on, off } = drawnPairs();
    const g = ++resultsState.thumbnailLoadGeneration;
    scheduleRenderThumbnails(on, off, g);
    resultsState.fastScrollActive = true;
    vi.advanceTimersByTime(599);
    await settle();
    expect(asked(host)).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await settle();
    expect(asked(host)[1]).toHaveLength(75);
  });
});

describe('batch answers', () => {
  it('serves cached paths without a request and types the bytes of the others', async () => {
    const { pairs } = drawnPairs();
    host.answer('get_thumbnails_batch', () => ({ [pairs[1].path]: [0x89, 0x50, 0x4e, 0x47, 0] }));
    resultsState.thumbnailUrlByPath.set(pairs[0].path, 'blob:cached');
    const blobs = [];
    URL.createObjectURL = vi.fn((blob) => {
      blobs.push(blob.type);
      return 'blob:new';
    });
    await loadThumbnailBatch(pairs.slice(0, 2), resultsState.thumbnailLoadGeneration);
    expect(asked(host)).toEqual([[pairs[1].path]]);
    expect(pairs.slice(0, 2).map((p) => p.img.getAttribute('src'))).toEqual(['blob:cached', 'blob:new']);
    expect(blobs).toEqual(['image/png']);
  });

  it('shows the photo file for a path missing from the answer, and the camera mark when it fails', async () => {
    const { pairs } = drawnPairs();
    host.answer('get_thumbnails_batch', () => ({ [pairs[1].path]: [] }));
    await loadThumbnailBatch(pairs.slice(0, 2), resultsState.thumbnailLoadGeneration);
    const [a, b] = pairs;
    expect(a.img.getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent(a.path)}`);
    a.img.dispatchEvent(new Event('load'));
    expect(a.img.parentElement.classList.contains('loaded')).toBe(true);
    b.img.dispatchEvent(new Event('error'));
    const mark = b.img.parentElement.querySelector('.thumb-error');
    expect([mark.textContent, mark.title, b.img.classList.contains('hidden')]).toEqual(['📷', b.path, true]);
    expect(b.img.parentElement.classList.contains('loaded')).toBe(false);
    // Bound to another photo, the slot shows a picture again.
    const card = b.img.closest('.duplicate-group');
    fillGroupCard(card, makeGroups(9, { photosOf: () => 25 })[8], 0);
    expect([b.img.parentElement.querySelector('.thumb-error'), b.img.classList.contains('hidden')]).toEqual([null, false]);
  });

  it('drops an answer for an image that left the page or stopped being shown', async () => {
    const { pairs } = drawnPairs();
    pairs[0].img.closest('.duplicate-group').remove();
    resultsState.visibleThumbnailPaths.delete(pairs[30].path);
    await loadThumbnailBatch([pairs[0], pairs[30]], resultsState.thumbnailLoadGeneration);
    expect(resultsState.thumbnailUrlByPath.size).toBe(0);
  });

  it('after a failed batch asks the first 20 pending paths one by one', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { pairs } = drawnPairs();
    host.fail('get_thumbnails_batch', 'pool busy');
    host.answer('get_thumbnail', () => [0xff, 0xd8, 0, 0]);
    await loadThumbnailBatch(pairs.slice(0, 30), resultsState.thumbnailLoadGeneration);
    await settle();
    expect(error).toHaveBeenCalledWith('Batch thumbnail load failed:', 'pool busy');
    expect(host.callsOf('get_thumbnail').map((c) => c.args.path)).toEqual(pairs.slice(0, 20).map((p) => p.path));
    expect(resultsState.loadingThumbnailPaths.size).toBe(20);
    pairs[0].img.dispatchEvent(new Event('load'));
    expect(resultsState.loadingThumbnailPaths.has(pairs[0].path)).toBe(false);
    expect(pairs[0].img.parentElement.classList.contains('loaded')).toBe(true);
    expect(pairs[25].img.hasAttribute('src')).toBe(false);
  });
});

describe('object-URL cache', () => {
  function fillCache(count) {
    for (let i = 0; i < count; i += 1) {
      const url = `blob:${i}`;
      resultsState.thumbnailUrlByPath.set(`/p/${i}`, url);
      resultsState.thumbnailObjectUrls.add(url);
    }
  }

  it('130 entries, 5 of the oldest 30 shown: the cap revokes 25 and leaves 105', () => {
    fillCache(130);
    resultsState.visibleThumbnailPaths = new Set(['/p/0', '/p/7', '/p/12', '/p/20', '/p/29', '/p/100']);
    pruneThumbnailCache();
    expect(resultsState.thumbnailUrlByPath.size).toBe(105);
    expect(resultsState.thumbnailObjectUrls.size).toBe(105);
    expect(urls.revoked).toHaveLength(25);
    expect(['/p/0', '/p/7', '/p/12', '/p/20', '/p/29', '/p/30'].every((p) => resultsState.thumbnailUrlByPath.has(p)))
      .toBe(true);
  });

  it('40 entries neither shown nor loading: the 10 oldest go and their images are emptied', () => {
    document.body.innerHTML = '<div class="thumbnail loaded"><img src="blob:3"></div>'
      + '<div class="thumbnail loaded"><img src="blob:35"></div>';
    fillCache(42);
    resultsState.loadingThumbnailPaths.add('/p/0');
    pruneHiddenThumbnails(new Set(['/p/1']));
    expect(urls.revoked).toEqual(['blob:2', 'blob:3', 'blob:4', 'blob:5', 'blob:6', 'blob:7', 'blob:8', 'blob:9',
      'blob:10', 'blob:11']);
    const [gone, kept] = document.querySelectorAll('.thumbnail');
    expect([gone.querySelector('img').hasAttribute('src'), gone.classList.contains('loaded')]).toEqual([false, false]);
    expect(kept.classList.contains('loaded')).toBe(true);
  });

  it('release revokes every URL and starts a new set of shown paths', () => {
    fillCache(3);
    const shown = resultsState.visibleThumbnailPaths;
    releaseAllThumbnails();
    expect([urls.revoked.length, resultsState.thumbnailUrlByPath.size, resultsState.visibleThumbnailPaths === shown])
      .toEqual([3, 0, false]);
  });
});
