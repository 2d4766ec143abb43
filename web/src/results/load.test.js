import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeFakeHost } from '../../test/fake-host.js';
import { settle, tab } from '../../test/page.js';
import {
  groupNumbers, makeGroups, openResults, shownCards,
} from '../../test/results-fixtures.js';
import { formatBytes } from '../ui/format.js';
import { formatScanTime } from './group-rules.js';

const byId = (id) => document.getElementById(id);
const metaValues = () => ['meta-scan-time', 'meta-scan-type', 'meta-scan-mode', 'meta-threshold']
  .map((id) => document.querySelector(`#${id} .meta-value`).textContent);
const stats = () => [...document.querySelectorAll('#results-stats .stat-item')]
  .map((item) => [item.querySelector('.label').textContent, item.querySelector('.value').textContent]);
const EXACT = { scan_date: 1700000000, scan_type: 'system_scan', scan_mode: 'exact' };
const SIMILAR = { scan_date: 1700000000, scan_type: 'lightroom_classic', scan_mode: 'similar' };

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe('loading', () => {
  it.each([
    ['exact metadata', EXACT, null, 'get_exact_duplicates', undefined, 'none',
      [formatScanTime(1700000000), 'System Scan', 'Exact', '—']],
    ['similar metadata, no stored threshold', SIMILAR, null, 'get_similar_photos', { threshold: 9 }, 'flex',
      [formatScanTime(1700000000), 'Lightroom Classic', 'Similar', '9']],
    ['similar metadata, threshold 6 stored', SIMILAR, 6, 'get_similar_photos', { threshold: 9 }, 'flex',
      [formatScanTime(1700000000), 'Lightroom Classic', 'Similar', '6']],
    ['no metadata', null, null, 'get_similar_photos', { threshold: 9 }, '',
      ['—', '—', '—', '—']],
  ])('%s: the header is filled and the groups of the mode are asked', async (_name, meta, threshold, command, args, display, values) => {
    const { host } = await openResults({ meta, threshold, storage: { sc_threshold: '4' } });
    await settle();
    expect(host.callsOf(command).map((c) => c.args)).toEqual([args ?? {}]);
    expect(byId('meta-threshold').style.display).toBe(display);
    expect(metaValues()).toEqual(values);
    expect(window.localStorage.getItem('sc_threshold')).toBe('9');
    expect(groupNumbers()).toEqual(['Group 1 of 3', 'Group 2 of 3', 'Group 3 of 3']);
  });

  it('a failed metadata read shows dashes and still asks the groups of the current mode', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await openResults({ beforeStart: (h) => h.fail('get_scan_metadata', 'locked') });
    expect(error).toHaveBeenCalledWith('Failed to fetch scan metadata:', 'locked');
    expect(metaValues()).toEqual(['—', '—', '—', '—']);
    expect(host.callsOf('get_similar_photos')).toHaveLength(1);
  });

  it('an empty similar answer says so, with empty stats and no card', async () => {
    await openResults({ meta: SIMILAR, groups: () => [] });
    const card = document.querySelector('#empty-results-message .empty-results .empty-results-card');
    expect(card.className).toBe('empty-results-card glass-card');
    expect([...card.children].map((n) => n.textContent)).toEqual([
      '✨', 'No similar duplicates found', 'Your library looks clean. Try adjusting the strictness if needed.']);
    expect(byId('results-stats').childElementCount).toBe(0);
    expect(shownCards()).toHaveLength(0);
  });

  it('a failed group read shows the error as text, hides the cards and keeps the previous groups', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = await openResults();
    const before = stats();
    host.fail('get_exact_duplicates', '<b>database is locked</b>');
    tab('results').click();
    await settle();
    const box = byId('results-error-message').querySelector('.error');
    expect([box.textContent, box.querySelector('b')]).toEqual(['<b>database is locked</b>', null]);
    expect(error).toHaveBeenCalledWith('Failed to load results:', '<b>database is locked</b>');
    expect([shownCards().length, byId('results-spacer').style.height, stats()]).toEqual([0, '0px', before]);
    // The next successful load takes the box away.
    host.answer('get_exact_duplicates', () => makeGroups(2));
    tab('results').click();
    await settle();
    expect([byId('results-error-message').childElementCount, groupNumbers().length]).toEqual([0, 2]);
  });

  it('shows the skeleton only when the groups take 100 ms or more', async () => {
    const { host } = await openResults();
    const skeletons = () => byId('skeleton-container')?.childElementCount ?? 0;
    vi.advanceTimersByTime(1000);
    expect(skeletons()).toBe(0);
    host.hold('get_exact_duplicates');
    tab('results').click();
    await settle();
    vi.advanceTimersByTime(99);
    expect(skeletons()).toBe(0);
    vi.advanceTimersByTime(1);
    const groups = byId('skeleton-container').querySelectorAll('.skeleton-group');
    expect(groups).toHaveLength(3);
    expect([...groups].map((g) => [
      g.querySelectorAll('.skeleton-header .skeleton-badge, .skeleton-header .skeleton-button').length,
      g.querySelectorAll('.skeleton-thumbnails .skeleton-thumb-card > .skeleton-thumb + .skeleton-meta').length,
    ])).toEqual([[2, 4], [2, 4], [2, 4]]);
    host.release('get_exact_duplicates');
    await settle();
    expect([byId('skeleton-container').childElementCount, groupNumbers().length]).toEqual([0, 3]);
  });

  it('drops the answer of a load that a newer load overtook', async () => {
    const { host } = await openResults();
    host.hold('get_exact_duplicates');
    tab('results').click(); // the older load
    await settle();
    tab('results').click(); // the newer load
    await settle();
    host.release('get_exact_duplicates', makeGroups(5));
    await settle();
    expect(groupNumbers()).toEqual([]);
    host.release('get_exact_duplicates', makeGroups(2));
    await settle();
    expect(groupNumbers()).toEqual(['Group 1 of 2', 'Group 2 of 2']);
    expect(stats()[0]).toEqual(['Total Groups', '2']);
  });

  it('drops a load that a reset overtook', async () => {
    const { host } = await openResults();
    host.hold('get_exact_duplicates');
    tab('results').click();
    await settle();
    const { resetResultsView } = await import('./load.js');
    resetResultsView();
    host.release('get_exact_duplicates', makeGroups(4));
    await settle();
    expect([groupNumbers(), byId('results-stats').childElementCount]).toEqual([[], 0]);
  });
});

describe('group cards and stats', () => {
  it('fills the stats and every card text', async () => {
    const sizes = [[100, 300], [50, 50], [10, 20, 30, 40, 500]];
    await openResults({
      groups: () => makeGroups(3, { photosOf: (i) => sizes[i].length, sizeOf: (i, j) => sizes[i][j] }),
    });
    expect(stats()).toEqual([
      ['Total Groups', '3'], ['Redundant Photos', '6'], ['Wasted Space', formatBytes(100 + 50 + 100)],
    ]);
    const card = shownCards()[2];
    expect(['.group-number', '.group-badge', '.group-wasted'].map((s) => card.querySelector(s).textContent))
      .toEqual(['Group 3 of 3', '5 photos', '100 B recoverable']);
    const button = card.querySelector('.auto-select');
    expect([button.dataset.groupIndex, button.disabled, button.title, button.textContent])
      .toEqual(['2', false, '', 'Select All But One']);
    const slots = [...card.querySelectorAll('.thumbnail-card')];
    expect(slots.map((s) => s.style.display)).toEqual([...Array(5).fill(''), ...Array(20).fill('none')]);
    const preview = slots[4].querySelector('.preview-btn');
    expect([slots[4].dataset.path, preview.dataset.path, preview.dataset.group])
      .toEqual(['/photos/g2/p4.jpg', '/photos/g2/p4.jpg', '2']);
    expect(card.querySelector('.show-more-btn').classList.contains('hidden')).toBe(true);
  });

  it('marks selected photos and locks "Select All But One" after a bulk rule', async () => {
    const { host } = await openResults({
      groups: () => {
        const groups = makeGroups(1);
        groups[0].photos[1].selected = true;
        return groups;
      },
    });
    const [first, second] = document.querySelectorAll('.thumbnail-card');
    const marks = (slot) => [slot.querySelector('.thumbnail').classList.contains('selected'),
      slot.querySelector('.thumbnail-checkbox').classList.contains('checked'),
      slot.querySelector('.thumbnail-checkbox').getAttribute('aria-pressed')];
    expect([marks(first), marks(second)]).toEqual([[false, false, 'false'], [true, true, 'true']]);
    const { resultsState } = await import('../state/results-state.js');
    resultsState.bulkSelectionActive = true;
    const { renderResultsList } = await import('./virtual-list.js');
    renderResultsList(true);
    const button = document.querySelector('.auto-select');
    expect([button.classList.contains('disabled'), button.disabled, button.title])
      .toEqual([true, true, 'Disabled after bulk selection']);
    expect(host.callsOf('get_exact_duplicates')).toHaveLength(1);
  });

  it('shows more photos 25 at a time and loads their pictures in three parts', async () => {
    const { host } = await openResults({ groups: () => makeGroups(1, { photosOf: () => 80 }) });
    vi.advanceTimersByTime(1000);
    await settle();
    const card = shownCards()[0];
    const more = card.querySelector('.show-more-btn');
    const texts = [more.textContent];
    const asked = [];
    for (let i = 0; i < 3; i += 1) {
      const before = host.callsOf('get_thumbnails_batch').length;
      more.click();
      const sizes = () => host.callsOf('get_thumbnails_batch').slice(before).map((c) => c.args.paths.length);
      const now = sizes();
      vi.advanceTimersByTime(150);
      const at150 = sizes();
      vi.advanceTimersByTime(150);
      asked.push([now, at150, sizes()]);
      await settle();
      texts.push(more.classList.contains('hidden') ? null : more.textContent);
    }
    expect(texts).toEqual(['Show 25 more (55 remaining)', 'Show 25 more (30 remaining)', 'Show 5 more (5 remaining)', null]);
    expect(asked).toEqual([[[10], [10, 15], [10, 15]], [[10], [10, 15], [10, 15]], [[5], [5], [5]]]);
    expect(card.querySelectorAll('.thumbnail-card')).toHaveLength(80);
    expect(card.querySelectorAll('.thumbnail.loaded')).toHaveLength(80);
  });
});

describe('sort and display size', () => {
  // Load order: a (2 photos, 100 B recoverable), b (4 photos, 30 B), c (3 photos, 300 B), d (2, 30 B).
  const SIZES = [[100, 100], [10, 10, 10, 10], [150, 150, 150], [30, 30]];
  const sorted = () => makeGroups(4, { photosOf: (i) => SIZES[i].length, sizeOf: (i, j) => SIZES[i][j] });
  const firstPaths = () => shownCards().map((card) => card.querySelector('.thumbnail-card').dataset.path.split('/')[2]);

  it.each([
    ['wasted', ['g2', 'g0', 'g1', 'g3']],
    ['count', ['g1', 'g2', 'g0', 'g3']],
    ['default', ['g0', 'g1', 'g2', 'g3']],
  ])('the stored order %s applies at load', async (order, groups) => {
    await openResults({ groups: sorted, storage: { sc_sort_preference: order } });
    expect(byId('group-sort').value).toBe(order);
    expect(firstPaths()).toEqual(groups);
  });

  it('choosing an order sorts, stores it, goes to the top and reloads the thumbnails', async () => {
    const { container, frames, urls, host } = await openResults({ groups: sorted });
    container.scrollTop = 300;
    const select = byId('group-sort');
    for (const [order, groups] of [['wasted', ['g2', 'g0', 'g1', 'g3']], ['count', ['g1', 'g2', 'g0', 'g3']],
      ['default', ['g0', 'g1', 'g2', 'g3']]]) {
      const asked = host.callsOf('get_thumbnails_batch').length;
      const revoked = urls.revoked.length;
      select.value = order;
      select.dispatchEvent(new Event('change'));
      frames.run();
      await settle();
      expect([firstPaths(), window.localStorage.getItem('sc_sort_preference'), container.scrollTop])
        .toEqual([groups, order, 0]);
      expect(urls.revoked.length).toBeGreaterThan(revoked);
      expect(host.callsOf('get_thumbnails_batch').length).toBeGreaterThan(asked);
    }
  });

  it.each([
    [undefined, '144', '144px'],
    ['200', '144', '144px'],
    ['96', '96', '96px'],
    ['300', '300', '300px'],
  ])('a stored size of %s shows %s', async (stored, value, property) => {
    await openResults({ storage: stored ? { sc_thumbnail_size: stored } : {} });
    expect(byId('thumbnail-size').value).toBe(value);
    expect(byId('results-view').style.getPropertyValue('--thumbnail-size')).toBe(property);
  });

  it('choosing a size stores it, lays the list out again and keeps the thumbnails', async () => {
    const { frames, urls } = await openResults({ groups: () => makeGroups(10) });
    const select = byId('thumbnail-size');
    select.value = '300';
    select.dispatchEvent(new Event('change'));
    expect([window.localStorage.getItem('sc_thumbnail_size'), byId('results-view').style.getPropertyValue('--thumbnail-size'),
      byId('results-spacer').style.height]).toEqual(['300', '300px', `${10 * 410}px`]);
    frames.run();
    expect([groupNumbers().length, urls.revoked.length]).toEqual([4, 0]);
  });
});

describe('after file actions and resets', () => {
  it('removing one photo of a group of two takes the group away and renumbers the cards', async () => {
    await openResults({ groups: () => makeGroups(3, { sizeOf: () => 10 }) });
    const { removeHandledPhotos } = await import('./load.js');
    removeHandledPhotos(['/photos/g0/p1.jpg']);
    expect(groupNumbers()).toEqual(['Group 1 of 2', 'Group 2 of 2']);
    expect(stats()).toEqual([['Total Groups', '2'], ['Redundant Photos', '2'], ['Wasted Space', '20 B']]);
  });

  it('removing the last photos says every duplicate is handled', async () => {
    const { urls } = await openResults({ groups: () => makeGroups(2) });
    const { removeHandledPhotos } = await import('./load.js');
    removeHandledPhotos(['/photos/g0/p0.jpg', '/photos/g1/p1.jpg']);
    const card = document.querySelector('#empty-results-message .empty-results-card');
    expect([card.className, card.querySelector('h3').textContent, card.querySelector('p').textContent])
      .toEqual(['empty-results-card', 'All duplicates handled!', 'No more similar photos to review.']);
    expect(stats()).toEqual([['Total Groups', '0'], ['Redundant Photos', '0'], ['Wasted Space', '0 B']]);
    expect([shownCards().length, byId('results-spacer').style.height, urls.revoked.length]).toEqual([0, '0px', 4]);
  });

  it('a reset empties the view', async () => {
    await openResults();
    const { resetResultsView } = await import('./load.js');
    resetResultsView();
    expect([shownCards().length, byId('results-stats').childElementCount, byId('results-spacer').style.height])
      .toEqual([0, 0, '0px']);
  });

  it('leaving the tab releases the thumbnails, and coming back loads them again', async () => {
    const { host, urls } = await openResults();
    const shown = urls.created.length;
    tab('settings').click();
    await settle();
    expect(urls.revoked).toHaveLength(shown);
    const asked = host.callsOf('get_thumbnails_batch').length;
    tab('results').click();
    await settle();
    await settle();
    expect(host.callsOf('get_thumbnails_batch').length).toBe(asked + 1);
    expect(document.querySelectorAll('.thumbnail.loaded')).toHaveLength(6);
  });
});
