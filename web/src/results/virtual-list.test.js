import { afterEach, describe, expect, it, vi } from 'vitest';
import { removeFakeHost } from '../../test/fake-host.js';
import {
  groupNumbers, makeGroups, openResults, scrollTo, shownCards,
} from '../../test/results-fixtures.js';
import { settle } from '../../test/page.js';

const byId = (id) => document.getElementById(id);
const spacerHeight = () => byId('results-spacer').style.height;
const batchCalls = (host) => host.callsOf('get_thumbnails_batch').length;

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe('10,000 groups', () => {
  it('never puts more than 20 cards in the document, and the last group is reachable', { timeout: 60000 }, async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { container } = await openResults({ groups: () => makeGroups(10000) });
    const total = 10000 * 254;
    expect(spacerHeight()).toBe(`${total}px`);
    const positions = [0, 254, 5000, 123457, 1270000, 2000001, total - 3000, total - 800];
    for (const y of positions) {
      scrollTo(container, y);
      vi.advanceTimersByTime(200);
      expect(document.querySelectorAll('.duplicate-group')).toHaveLength(20);
      const numbers = groupNumbers();
      expect(numbers.length).toBeGreaterThan(0);
      expect(numbers.length).toBeLessThanOrEqual(20);
      // The group under the top edge of the viewport is drawn.
      expect(numbers).toContain(`Group ${Math.floor(y / 254) + 1} of 10000`);
    }
    expect(groupNumbers().at(-1)).toBe('Group 10000 of 10000');
    expect(byId('results-list').style.transform).toBe(`translateY(${(10000 - shownCards().length) * 254}px)`);
  });
});

// Each row: the groups loaded, what the test does, what it then reads, and options of the start
// (holdThumbnails: no batch ever answers, so every render's on-screen slots are asked at once).
const EDGE_CASES = [
  ['one group: the range is 0 to 0, one card shown and 19 hidden', 1, async () => {
    const cards = [...document.querySelectorAll('.duplicate-group')];
    return [groupNumbers(), cards.length - shownCards().length];
  }, [['Group 1 of 1'], 19]],

  ['1,000 groups at 144 px are estimated at 254,000 px', 1000, async () => spacerHeight(), '254000px'],

  ['at offset 0 with 800 px and overscan 600, the groups whose tops lie above 1,400 px', 1000,
    async () => groupNumbers().length, 6], // tops 0, 254, ..., 1270

  ['a step of exactly 80 px is not fast: thumbnails are asked', 1000, async ({ container, host }) => {
    const before = batchCalls(host);
    scrollTo(container, 80); // same range: nothing to draw
    vi.advanceTimersByTime(41);
    scrollTo(container, 160); // another 80 px step, after the throttle: a new range
    await settle();
    return batchCalls(host) - before;
  }, 1, { holdThumbnails: true }],

  ['a step of 81 px is fast: the cards follow, no thumbnail is asked until the scroll settles', 1000,
    async ({ container, host }) => {
      vi.advanceTimersByTime(1000);
      const before = batchCalls(host);
      scrollTo(container, 1600);
      vi.advanceTimersByTime(41);
      scrollTo(container, 1681);
      await settle();
      const during = batchCalls(host) - before;
      const drawn = groupNumbers()[0];
      vi.advanceTimersByTime(150);
      await settle();
      return [during, drawn, batchCalls(host) - before];
    }, [0, 'Group 5 of 1000', 1], { holdThumbnails: true }],

  ['a step of 250 px sets the overscan to 1,200 px; 150 ms after the last step it is 600 px again', 1000,
    async ({ container }) => {
      scrollTo(container, 250);
      const wide = groupNumbers().length; // tops above 250 + 800 + 1200
      vi.advanceTimersByTime(149);
      const stillWide = groupNumbers().length;
      vi.advanceTimersByTime(1);
      return [wide, stillWide, groupNumbers().length];
    }, [9, 9, 7]],

  ['scrolling inside the drawn range draws nothing again', 1000, async ({ container, host }) => {
    vi.advanceTimersByTime(1000);
    const before = batchCalls(host);
    const card = shownCards()[0];
    card.querySelector('.group-number').textContent = 'untouched';
    scrollTo(container, 10);
    await settle();
    return [card.querySelector('.group-number').textContent, batchCalls(host) - before];
  }, ['untouched', 0]],

  ['a measured height within 2 px changes nothing', 3, async ({ frames }) => {
    for (const card of shownCards()) Object.defineProperty(card, 'offsetHeight', { configurable: true, value: 256 });
    frames.run();
    return spacerHeight();
  }, '762px'],

  ['a measured height 3 px off re-lays out and draws again', 3, async ({ frames }) => {
    const first = shownCards()[0];
    Object.defineProperty(first, 'offsetHeight', { configurable: true, value: 257 });
    for (const card of shownCards().slice(1)) Object.defineProperty(card, 'offsetHeight', { configurable: true, value: 254 });
    first.querySelector('.group-number').textContent = 'stale';
    frames.run();
    return [spacerHeight(), first.querySelector('.group-number').textContent];
  }, ['765px', 'Group 1 of 3']],

  ['more than 20 groups in viewport and overscan: only the first 20 are drawn', 1000, async ({ container }) => {
    Object.defineProperty(container, 'clientHeight', { configurable: true, get: () => 6000 });
    window.dispatchEvent(new Event('resize'));
    return groupNumbers();
  }, Array.from({ length: 20 }, (_, i) => `Group ${i + 1} of 1000`)],
];

describe('virtual list edge cases', () => {
  it.each(EDGE_CASES)('%s', async (_name, count, act, expected, options = {}) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const ctx = await openResults({
      groups: () => makeGroups(count),
      beforeStart: options.holdThumbnails ? (h) => h.hold('get_thumbnails_batch') : undefined,
    });
    expect(await act(ctx)).toEqual(expected);
  });

  it('measures each card for the group it is bound to, even after a newer render moved the range', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { container, frames } = await openResults({ groups: () => makeGroups(1000) });
    // The load's render scheduled a measurement for the range starting at group 0; slow steps move
    // the range to start at group 3 before that frame comes.
    for (let y = 80; y <= 1600; y += 80) {
      scrollTo(container, y);
      vi.advanceTimersByTime(41);
    }
    const cards = shownCards();
    expect(cards[0].querySelector('.group-number').textContent).toBe('Group 4 of 1000');
    Object.defineProperty(cards[0], 'offsetHeight', { configurable: true, value: 300 });
    for (const card of cards.slice(1)) Object.defineProperty(card, 'offsetHeight', { configurable: true, value: 254 });
    frames.run();
    // Group 3 got the 300 px, so the list still starts at 3 x 254 px; had the frame counted from
    // the old range start, group 0 would have, and the list would start at 300 + 2 x 254 px.
    expect(spacerHeight()).toBe(`${1000 * 254 + 46}px`);
    expect(byId('results-list').style.transform).toBe('translateY(762px)');
  });

  it('a scroll step rebinds only the cards of the groups that come into the range', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { container } = await openResults({ groups: () => makeGroups(1000) });
    const cardOf = () => new Map(shownCards().map((card) => [card.querySelector('.group-number').textContent, card]));
    for (const [from, to] of [[0, 1000], [1000, 3000], [3000, 2000], [2000, 30000], [30000, 29700]]) {
      scrollTo(container, from);
      vi.advanceTimersByTime(200);
      const before = cardOf();
      scrollTo(container, to);
      vi.advanceTimersByTime(200);
      const after = cardOf();
      const stayed = [...after].filter(([group]) => before.has(group));
      expect(stayed.every(([group, card]) => before.get(group) === card)).toBe(true);
      // The drawn cards stand in group order, the list moved to the first drawn group.
      expect(groupNumbers()).toEqual([...after.keys()].sort((a, b) => parseInt(a.slice(6), 10) - parseInt(b.slice(6), 10)));
      const first = parseInt(groupNumbers()[0].slice(6), 10) - 1;
      expect(byId('results-list').style.transform).toBe(`translateY(${first * 254}px)`);
    }
  });

  it('resizing discards measured heights and measures the drawn cards again', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const { frames } = await openResults({ groups: () => makeGroups(3) });
    for (const card of shownCards()) Object.defineProperty(card, 'offsetHeight', { configurable: true, value: 300 });
    frames.run();
    expect(spacerHeight()).toBe('900px');
    window.dispatchEvent(new Event('resize'));
    expect(spacerHeight()).toBe('762px');
    frames.run();
    expect(spacerHeight()).toBe('900px');
  });
});
