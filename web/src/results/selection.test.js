import { describe, expect, it } from 'vitest';
import { quietPageTests, settle } from '../../test/page.js';
import { makeGroups, openResults } from '../../test/results-fixtures.js';
import cases from '../../test/selection-rule-cases.json';
import { pathsToMark } from './selection-rules.js';

const byId = (id) => document.getElementById(id);
const slots = () => [...document.querySelectorAll('#results-list .thumbnail-card')].filter((s) => s.style.display !== 'none');
const slotOf = (path) => slots().find((s) => s.dataset.path === path);
const shownMark = (path) => {
  const slot = slotOf(path);
  return [slot.querySelector('.thumbnail').classList.contains('selected'),
    slot.querySelector('.thumbnail-checkbox').classList.contains('checked'),
    slot.querySelector('.thumbnail-checkbox').getAttribute('aria-pressed')];
};
const ACTION_IDS = ['btn-deselect-all', 'btn-move-selected', 'btn-recycle-selected', 'btn-delete-selected'];

quietPageTests();

describe('keep rules', () => {
  // The same table is checked against the native rules by a native test, so both keep the same photo.
  it.each(Object.entries(cases.kept))('%s keeps the photo the native side keeps', (rule, kept) => {
    const groups = structuredClone(cases.groups);
    const marked = new Set(pathsToMark(groups, rule));
    const keptNow = groups.map((g) => {
      const unmarked = g.photos.filter((p) => !marked.has(p.path)).map((p) => p.path);
      return unmarked.length === g.photos.length ? null : unmarked;
    });
    expect(keptNow).toEqual(kept.map((path) => (path === null ? null : [path])));
  });

  it('an unknown rule marks nothing', () => {
    expect(pathsToMark(structuredClone(cases.groups), 'Keep-largest')).toEqual([]);
  });
});

describe('marking by hand', () => {
  it('a click marks the photo, writes it to the store and updates the count and buttons', async () => {
    const { host } = await openResults();
    expect(byId('selection-count').textContent).toBe('0');
    expect(ACTION_IDS.map((id) => byId(id).disabled)).toEqual([true, true, true, true]);
    slotOf('/photos/g0/p1.jpg').querySelector('.thumbnail-checkbox').click();
    await settle();
    expect(host.callsOf('toggle_selection').map((c) => c.args)).toEqual([{ path: '/photos/g0/p1.jpg', selected: true }]);
    expect(shownMark('/photos/g0/p1.jpg')).toEqual([true, true, 'true']);
    expect(byId('selection-count').textContent).toBe('1');
    expect(ACTION_IDS.map((id) => byId(id).disabled)).toEqual([false, false, false, false]);
  });

  it('a failed mark puts the photo back as it was', async () => {
    const { host } = await openResults({ beforeStart: (h) => h.fail('toggle_selection', 'database is locked') });
    slotOf('/photos/g1/p0.jpg').querySelector('.thumbnail-checkbox').click();
    await settle();
    expect(host.callsOf('toggle_selection')).toHaveLength(1);
    expect(shownMark('/photos/g1/p0.jpg')).toEqual([false, false, 'false']);
    expect(byId('selection-count').textContent).toBe('0');
  });

  it.each([
    ['first fails, second succeeds', ['error', 'ok'], false],
    ['first succeeds, second fails', ['ok', 'error'], true],
    ['both succeed', ['ok', 'ok'], false],
  ])('two quick clicks are sent in order; %s', async (_name, outcomes, finalMark) => {
    const { host } = await openResults({ beforeStart: (h) => h.hold('toggle_selection') });
    const checkbox = slotOf('/photos/g0/p0.jpg').querySelector('.thumbnail-checkbox');
    checkbox.click();
    checkbox.click();
    await settle();
    expect(host.heldCount('toggle_selection')).toBe(1); // the second waits for the first answer
    for (const outcome of outcomes) {
      if (outcome === 'ok') host.release('toggle_selection');
      else host.releaseWithError('toggle_selection', 'locked');
      await settle();
    }
    expect(host.callsOf('toggle_selection').map((c) => c.args.selected)).toEqual([true, false]);
    expect(shownMark('/photos/g0/p0.jpg')[0]).toBe(finalMark);
  });
});

describe('"Select All But One"', () => {
  it('keeps the first of equal sizes, marks the rest and sends the batch, then the kept photo', async () => {
    const { host } = await openResults({ groups: () => makeGroups(2, { photosOf: () => 3, sizeOf: () => 500 }) });
    const button = document.querySelector('#results-list .auto-select[data-group-index="0"]');
    button.click();
    expect(button.querySelector('.auto-select-label').textContent).toBe('Selecting...');
    await settle();
    expect(host.calls.filter((c) => c.name.startsWith('toggle_selection')).map((c) => [c.name, c.args])).toEqual([
      ['toggle_selection_batch', { paths: ['/photos/g0/p1.jpg', '/photos/g0/p2.jpg'], selected: true }],
      ['toggle_selection', { path: '/photos/g0/p0.jpg', selected: false }],
    ]);
    expect(['p0', 'p1', 'p2'].map((p) => shownMark(`/photos/g0/${p}.jpg`)[0])).toEqual([false, true, true]);
    expect(button.querySelector('.auto-select-label').textContent).toBe('Select All But One');
    expect(button.disabled).toBe(false);
  });
});

describe('"Bulk Selection" and "Deselect All"', () => {
  it('a rule marks all but the largest, locks per-photo marking until "Deselect All"', async () => {
    const { host } = await openResults({ groups: () => makeGroups(2, { sizeOf: (i, j) => (j === 1 ? 900 : 100) }) });
    byId('btn-auto-select').click();
    expect(byId('bulk-select-modal').classList.contains('hidden')).toBe(false);
    document.querySelector('.rule-option[data-rule="keep-largest"]').click();
    expect(byId('bulk-select-content').classList.contains('loading')).toBe(true);
    await settle();
    const [call] = host.callsOf('apply_selection_rule');
    expect(call.args.rule).toBe('keep-largest');
    expect(call.args.groups.map((g) => g.photos.map((p) => p.path))).toEqual([
      ['/photos/g0/p0.jpg', '/photos/g0/p1.jpg'], ['/photos/g1/p0.jpg', '/photos/g1/p1.jpg']]);
    expect(byId('bulk-select-modal').classList.contains('hidden')).toBe(true);
    expect(byId('bulk-select-content').classList.contains('loading')).toBe(false);
    expect(byId('selection-count').textContent).toBe('2');
    expect(shownMark('/photos/g0/p0.jpg')[0]).toBe(true);
    expect(shownMark('/photos/g0/p1.jpg')[0]).toBe(false);

    slotOf('/photos/g0/p1.jpg').querySelector('.thumbnail-checkbox').click();
    document.querySelector('#results-list .auto-select').click();
    await settle();
    expect(host.callsOf('toggle_selection')).toHaveLength(0);
    expect(host.callsOf('toggle_selection_batch')).toHaveLength(0);

    byId('btn-deselect-all').click();
    await settle();
    expect(host.callsOf('clear_selections_in_db')).toHaveLength(1);
    expect(byId('selection-count').textContent).toBe('0');
    expect(document.querySelector('#results-list .auto-select').disabled).toBe(false);
    slotOf('/photos/g0/p1.jpg').querySelector('.thumbnail-checkbox').click();
    await settle();
    expect(host.callsOf('toggle_selection')).toHaveLength(1);
  });

  it('a failed rule shows the notice, keeps the dialog open and changes no mark', async () => {
    await openResults({ beforeStart: (h) => h.fail('apply_selection_rule', 'locked') });
    byId('btn-auto-select').click();
    document.querySelector('.rule-option[data-rule="keep-oldest"]').click();
    await settle();
    expect(byId('notify-modal-title').textContent).toBe('Selection Failed');
    expect(byId('notify-modal-text').textContent).toBe('Failed to apply bulk selection rule: locked');
    expect(byId('bulk-select-content').classList.contains('loading')).toBe(true);
    byId('btn-notify-ok').click();
    await settle();
    expect(byId('bulk-select-content').classList.contains('loading')).toBe(false);
    expect(byId('bulk-select-modal').classList.contains('hidden')).toBe(false);
    expect(byId('selection-count').textContent).toBe('0');
  });
});
