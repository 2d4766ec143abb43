// Generated groups and a jsdom stand-in for what the Results list needs from a real window: a
// scroll container with a height and a scroll offset, animation frames run on demand, object URLs.
import { vi } from 'vitest';
import { settle, startPage, tab } from './page.js';

// `count` DuplicateGroup records; group i holds photosOf(i) photos (2 by default), photo j of group
// i weighs sizeOf(i, j) bytes. Fresh objects on every call, as the native side answers them.
export function makeGroups(count, { photosOf = () => 2, sizeOf = (i, j) => 1000 + i + j, ext = 'jpg' } = {}) {
  const groups = [];
  for (let i = 0; i < count; i += 1) {
    const photos = [];
    for (let j = 0; j < photosOf(i); j += 1) {
      photos.push({
        path: `/photos/g${i}/p${j}.${ext}`,
        name: `p${j}.${ext}`,
        size: sizeOf(i, j),
        date_taken: null,
        date_created: 1700000000 + i,
        width: 640,
        height: 480,
        selected: false,
      });
    }
    groups.push({ hash_key: `${1000 + i}-${i.toString(16)}`, photos });
  }
  return groups;
}

// A batch answer in which every asked path has four JPEG bytes.
export function thumbnailAnswer(args) {
  return Object.fromEntries(args.paths.map((path) => [path, [0xff, 0xd8, 0xff, 0xe0]]));
}

// Animation frames wait in a queue until the test runs them.
export function stubFrames() {
  const queue = [];
  vi.stubGlobal('requestAnimationFrame', (fn) => {
    queue.push(fn);
    return queue.length;
  });
  return {
    queue,
    run() {
      while (queue.length > 0) queue.shift()(0);
    },
  };
}

export function stubObjectUrls() {
  let next = 0;
  const created = [];
  const revoked = [];
  URL.createObjectURL = vi.fn(() => {
    next += 1;
    created.push(`blob:thumb/${next}`);
    return `blob:thumb/${next}`;
  });
  URL.revokeObjectURL = vi.fn((url) => revoked.push(url));
  return { created, revoked };
}

// Gives the scroll container a height and a scroll offset that scroll events can report.
export function sizeContainer(height = 800) {
  const container = document.getElementById('results-virtualizer');
  let top = 0;
  Object.defineProperty(container, 'clientHeight', { configurable: true, get: () => height });
  Object.defineProperty(container, 'scrollTop', { configurable: true, get: () => top, set: (v) => { top = v; } });
  return container;
}

export function scrollTo(container, y) {
  container.scrollTop = y;
  container.dispatchEvent(new Event('scroll'));
}

export const shownCards = () => [...document.querySelectorAll('#results-list .duplicate-group')]
  .filter((card) => card.style.display !== 'none');

export const groupNumbers = () => shownCards().map((card) => card.querySelector('.group-number').textContent);

// Starts the page with stored results and opens the Results tab. `groups` is a function giving
// fresh records; `meta` the stored scan metadata.
export async function openResults({
  groups = () => makeGroups(3),
  meta = { scan_date: 1700000000, scan_type: 'system_scan', scan_mode: 'exact' },
  storage = {},
  threshold = null,
  viewport = 800,
  beforeStart,
} = {}) {
  const frames = stubFrames();
  const urls = stubObjectUrls();
  const { host } = await startPage({
    storage,
    beforeStart: (h) => {
      h.answer('get_scan_metadata', meta);
      h.answer('get_exact_duplicates', () => groups());
      h.answer('get_similar_photos', () => groups());
      h.answer('get_scanned_threshold', threshold);
      h.answer('get_thumbnails_batch', thumbnailAnswer);
      beforeStart?.(h);
    },
  });
  const container = sizeContainer(viewport);
  tab('results').click();
  await settle();
  await settle();
  return { host, frames, urls, container };
}
