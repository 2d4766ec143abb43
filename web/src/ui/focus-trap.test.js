import { describe, expect, it } from 'vitest';
import { flush, quietPageTests, settle } from '../../test/page.js';
import { makeGroups, openResults } from '../../test/results-fixtures.js';
import { installFocusTraps, isTopOverlay, nextIndex, tabbables, topOverlay } from './focus-trap.js';

const byId = (id) => document.getElementById(id);
const active = () => document.activeElement?.id || document.activeElement?.tagName;
const inert = () => [...document.querySelectorAll('[inert]')].map((n) => n.id || n.tagName).sort();

function press(key, shiftKey = false) {
  const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event.defaultPrevented;
}

// Tab pressed `n` times (Shift+Tab for a negative n); the focused element's id after each press.
function tabs(n) {
  const seen = [];
  for (let i = 0; i < Math.abs(n); i += 1) {
    press('Tab', n < 0);
    seen.push(active());
  }
  return seen;
}

quietPageTests();

async function toggle(id, open) {
  byId(id).classList.toggle('hidden', !open);
  await settle();
}

// A page of the same shape as the real one: a title bar, a container with the sidebar, the large
// preview (put first here: it is drawn above the dialogs wherever it stands), the dialogs and the
// content, and a menu at the end of the body.
function fixture() {
  document.body.innerHTML = `
    <header id="bar"><button id="close-window">x</button></header>
    <div id="app">
      <aside id="side"><button id="nav">Nav</button></aside>
      <div id="preview" class="lightbox-overlay hidden"><button id="shut">x</button><button id="step">›</button></div>
      <div id="dialog" class="modal-overlay hidden"><div id="card">
        <button id="no">No</button><button id="off" disabled>Off</button>
        <span class="hidden"><button id="unseen">Unseen</button></span><a id="link" href="#">Link</a>
        <div id="skipped" tabindex="-1"></div><input id="field" /><button id="yes">Yes</button>
      </div></div>
      <div id="notice" class="modal-overlay hidden"><button id="ok">OK</button></div>
      <div id="busy" class="modal-overlay hidden"><p>Working</p></div>
      <main id="content"><button id="behind">Mark</button></main>
    </div>
    <div id="menu" class="context-menu hidden"><div id="open" tabindex="0">Open</div><div id="show" tabindex="0">Show</div></div>`;
  installFocusTraps(document);
  byId('behind').focus();
}

describe('focus rules', () => {
  it('Tab stops on enabled, shown controls left in the tab order, in document order', () => {
    fixture();
    byId('dialog').classList.remove('hidden');
    expect(tabbables(byId('dialog')).map((n) => n.id)).toEqual(['no', 'link', 'field', 'yes']);
    expect(tabbables(byId('busy'))).toEqual([]);
    expect(tabbables(byId('notice'))).toEqual([]); // hidden
  });

  it.each([
    // current, count, backwards, next
    [0, 3, false, 1],
    [2, 3, false, 0],
    [0, 3, true, 2],
    [1, 3, true, 0],
    [-1, 3, false, 0],
    [-1, 3, true, 2],
    [0, 1, false, 0],
    [-1, 0, false, -1],
  ])('from %i of %i (backwards %s) Tab goes to %i', (current, count, backwards, next) => {
    expect(nextIndex(current, count, backwards)).toBe(next);
  });
});

describe('focus trap', () => {
  it('an open dialog takes focus, Tab and Shift+Tab wrap inside it, and the page behind is inert', async () => {
    fixture();
    await toggle('dialog', true);
    expect(active()).toBe('no');
    expect(inert()).toEqual(['bar', 'busy', 'content', 'menu', 'notice', 'preview', 'side']);
    expect(tabs(5)).toEqual(['link', 'field', 'yes', 'no', 'link']);
    expect(tabs(-3)).toEqual(['no', 'yes', 'field']);
    expect(press('Tab')).toBe(true); // the browser's own move never runs
    // Focus that lands behind (where inert is not honoured) is taken back.
    byId('behind').focus();
    expect(active()).toBe('no');
    await toggle('dialog', false);
    expect(active()).toBe('behind');
    expect(inert()).toEqual([]);
    expect(press('Tab')).toBe(false); // nothing open: Tab is the browser's again
  });

  it('an overlay without controls holds focus itself; the menu inerts the whole page beside it', async () => {
    fixture();
    await toggle('busy', true);
    expect([active(), byId('busy').getAttribute('tabindex')]).toEqual(['busy', '-1']);
    expect(tabs(2)).toEqual(['busy', 'busy']);
    await toggle('busy', false);
    await toggle('menu', true);
    expect(active()).toBe('open');
    expect(inert()).toEqual(['app', 'bar']);
    expect(tabs(2)).toEqual(['show', 'open']);
    await toggle('menu', false);
    expect(active()).toBe('behind');
  });

  it('nested overlays stack: the upper one traps, closing it returns to the lower one', async () => {
    fixture();
    await toggle('dialog', true);
    tabs(3); // on "yes"
    await toggle('notice', true);
    expect(active()).toBe('ok');
    expect(inert()).toContain('dialog');
    expect(inert()).not.toContain('notice');
    expect(tabs(2)).toEqual(['ok', 'ok']);
    await toggle('notice', false);
    expect(active()).toBe('yes');
    expect(inert()).toContain('notice');
    expect(inert()).not.toContain('dialog');
    await toggle('dialog', false);
    expect([active(), inert()]).toEqual(['behind', []]);
  });

  it('a lower overlay closed first hands its way back to the one above', async () => {
    fixture();
    await toggle('dialog', true);
    await toggle('notice', true);
    await toggle('dialog', false);
    expect(active()).toBe('ok');
    expect(inert()).toContain('dialog');
    await toggle('notice', false);
    expect([active(), inert()]).toEqual(['behind', []]);
  });

  it('shown and hidden in one go (one overlay replacing another) ends on the new one; a removed origin gives way to a control near it', async () => {
    fixture();
    byId('menu').classList.remove('hidden');
    await settle();
    byId('open').focus();
    // An item's click opens a dialog and the same click closes the menu.
    byId('dialog').classList.remove('hidden');
    byId('menu').classList.add('hidden');
    await settle();
    expect(active()).toBe('no');
    byId('behind').remove();
    await toggle('dialog', false);
    expect([active(), inert()]).toEqual(['nav', []]);
  });
});

describe('the overlay drawn on top holds the focus, whatever the order they opened in', () => {
  const shownAt = () => ({ active: active(), top: topOverlay()?.id, inert: inert() });

  it.each([
    // opened first, opened second beneath it, focus while both show, focus once the upper one closes
    ['preview', 'notice', 'shut', 'ok'],
    ['preview', 'dialog', 'shut', 'no'],
    ['notice', 'dialog', 'ok', 'no'],
  ])('%s, then %s beneath it: it waits inert, then takes the focus and gives it back', async (upper, lower, held, handed) => {
    fixture();
    await toggle(upper, true);
    await toggle(lower, true);
    expect(shownAt()).toMatchObject({ active: held, top: upper });
    expect(inert()).toContain(lower);
    expect(inert()).not.toContain(upper);
    expect(isTopOverlay(byId(lower))).toBe(false);
    tabs(3);
    expect(byId(upper).contains(document.activeElement)).toBe(true);
    // Focus that lands in the waiting overlay is taken back up.
    byId(lower).querySelector('button').focus();
    expect(byId(upper).contains(document.activeElement)).toBe(true);

    await toggle(upper, false);
    expect(shownAt()).toMatchObject({ active: handed, top: lower });
    expect(inert()).not.toContain(lower);
    await toggle(lower, false);
    expect(shownAt()).toEqual({ active: 'behind', top: undefined, inert: [] });
  });

  it('the waiting overlay closed first leaves the upper one as it was', async () => {
    fixture();
    await toggle('preview', true);
    await toggle('notice', true);
    await toggle('notice', false);
    expect(shownAt()).toMatchObject({ active: 'shut', top: 'preview' });
    await toggle('preview', false);
    expect(shownAt()).toEqual({ active: 'behind', top: undefined, inert: [] });
  });

  it('the menu closes when a dialog opens over it, and focus goes back to where the menu came from', async () => {
    fixture();
    await toggle('menu', true);
    byId('show').focus();
    await toggle('notice', true);
    expect(byId('menu').classList.contains('hidden')).toBe(true);
    expect(shownAt()).toMatchObject({ active: 'ok', top: 'notice' });
    await toggle('notice', false);
    expect(shownAt()).toEqual({ active: 'behind', top: undefined, inert: [] });
  });
});

describe('focus in the page', () => {
  const P = (g, p) => `/photos/g${g}/p${p}.jpg`;
  const slot = (path) => document.querySelector(`#results-list .thumbnail-card[data-path="${path}"]`);
  const inLightbox = () => byId('preview-lightbox').contains(document.activeElement);

  it('the large preview keeps Tab inside it and gives focus back to its button; no photo gets marked', async () => {
    const { host } = await openResults({ beforeStart: (h) => h.answer('get_full_image', 'QUJD') });
    const button = slot(P(0, 0)).querySelector('.preview-btn');
    button.focus();
    button.click();
    await settle();
    expect(active()).toBe('lightbox-close');
    const seen = [];
    for (let i = 0; i < 8; i += 1) {
      press('Tab', i % 3 === 2);
      seen.push(inLightbox());
    }
    expect(seen.every(Boolean)).toBe(true);
    for (const selector of ['.sidebar', '.content-area', '.custom-titlebar', '#action-toolbar']) {
      expect(document.querySelector(selector).closest('[inert]')).not.toBeNull();
    }
    press(' ');
    press('Escape');
    await settle();
    expect(byId('preview-lightbox').classList.contains('hidden')).toBe(true);
    expect(document.activeElement).toBe(button);
    expect(inert()).toEqual([]);
    expect(host.callsOf('toggle_selection')).toHaveLength(0);
  });

  it('the confirmation takes focus on Cancel, and a notice over the progress gives it back in turn', async () => {
    const { host } = await openResults({ beforeStart: (h) => h.fail('delete_files', 'disk gone') });
    slot(P(0, 1)).querySelector('.thumbnail-checkbox').click();
    await settle();
    const trash = byId('btn-recycle-selected');
    trash.focus();
    trash.click();
    await settle();
    expect(active()).toBe('btn-action-no');
    expect(tabs(3)).toEqual(['btn-action-yes', 'btn-action-no', 'btn-action-yes']);
    expect(byId('action-toolbar').closest('[inert]')).not.toBeNull();
    byId('btn-action-yes').click();
    await settle();
    await settle();
    expect(host.callsOf('delete_files')).toHaveLength(1);
    expect(active()).toBe('btn-notify-ok');
    expect(byId('progress-modal').hasAttribute('inert')).toBe(true);
    byId('btn-notify-ok').click();
    await settle();
    await settle();
    expect(byId('progress-modal').classList.contains('hidden')).toBe(true);
    expect([active(), inert()]).toEqual(['btn-recycle-selected', []]);
  });

  it('the context menu: focus on its first item, Tab between items, Enter picks one, Escape closes', async () => {
    const { host } = await openResults();
    const checkbox = slot(P(1, 0)).querySelector('.thumbnail-checkbox');
    checkbox.focus();
    const rightClick = () => slot(P(1, 0)).querySelector('.thumbnail')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }));
    rightClick();
    await settle();
    expect(active()).toBe('menu-open');
    expect(tabs(3)).toEqual(['menu-reveal', 'menu-delete', 'menu-open']);
    press('Tab');
    press('Enter');
    await settle();
    expect(host.callsOf('reveal_in_explorer').map((c) => c.args)).toEqual([{ path: P(1, 0) }]);
    expect(byId('custom-context-menu').classList.contains('hidden')).toBe(true);
    expect(document.activeElement).toBe(checkbox);
    rightClick();
    await settle();
    press('Escape');
    await settle();
    expect(byId('custom-context-menu').classList.contains('hidden')).toBe(true);
    expect(document.activeElement).toBe(checkbox);
    // A right click beside the open menu (on the inert page it reaches the body) closes it.
    rightClick();
    await settle();
    document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect(byId('custom-context-menu').classList.contains('hidden')).toBe(true);
  });
  it.each([
    ['the large preview', 'preview-lightbox', 'lightbox-close'],
    ['About', 'about-modal', 'about-close'],
  ])('an update offer that arrives under %s waits there, and takes the focus once it closes', async (_, cover, coverFocus) => {
    const offer = { update_available: true, current_version: '1.0.0', latest_version: '2.1.0',
      download_url: 'https://downloads.example/mq-2.1.0', platform: 'linux' };
    const { host } = await openResults({ beforeStart: (h) => {
      h.answer('get_full_image', 'QUJD');
      h.answer('check_for_updates', offer);
      h.hold('check_for_updates');
    } });
    byId('btn-check-updates').click();
    const origin = cover === 'about-modal' ? byId('btn-about') : slot(P(0, 0)).querySelector('.preview-btn');
    origin.focus();
    origin.click();
    await settle();
    host.release('check_for_updates');
    await flush();
    expect(byId('update-modal').classList.contains('hidden')).toBe(false);
    expect(active()).toBe(coverFocus);
    expect(byId('update-modal').hasAttribute('inert')).toBe(true);
    expect(byId(cover).hasAttribute('inert')).toBe(false);
    // Keys reach only what is seen: Escape closes the cover, not the offer under it.
    press('Escape');
    await settle();
    expect(byId(cover).classList.contains('hidden')).toBe(true);
    expect(byId('update-modal').classList.contains('hidden')).toBe(false);
    expect(active()).toBe('btn-update-later');
    press('Escape');
    await settle();
    expect(byId('update-modal').classList.contains('hidden')).toBe(false);
    byId('btn-update-later').click();
    await flush();
    expect(host.callsOf('plugin:opener|open_url')).toEqual([]);
    expect([document.activeElement, inert()]).toEqual([origin, []]);
  });

  it('the context menu moves like a menu: Down and Up wrap, Home and End go to the ends', async () => {
    await openResults();
    slot(P(1, 0)).querySelector('.thumbnail')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }));
    await settle();
    const keys = (list) => list.map((key) => {
      expect(press(key)).toBe(true);
      return active();
    });
    expect(active()).toBe('menu-open');
    expect(keys(['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp', 'End', 'Home', 'ArrowUp']))
      .toEqual(['menu-reveal', 'menu-delete', 'menu-open', 'menu-delete', 'menu-reveal', 'menu-delete', 'menu-open', 'menu-delete']);
    // An item that is not shown is passed over.
    byId('menu-delete').classList.add('hidden');
    expect(keys(['ArrowDown', 'ArrowDown', 'End'])).toEqual(['menu-open', 'menu-reveal', 'menu-reveal']);
  });

  it('an arrow of the large preview that is used up hands the focus to the other one, or to close', async () => {
    const sizes = [3, 1];
    await openResults({
      groups: () => makeGroups(2, { photosOf: (i) => sizes[i] }),
      beforeStart: (h) => h.answer('get_full_image', 'QUJD'),
    });
    const open = async (group) => {
      slot(P(group, 0)).querySelector('.preview-btn').click();
      await settle();
    };
    const step = async (id) => {
      byId(id).focus();
      byId(id).click();
      await settle();
      return active();
    };
    await open(0);
    expect([await step('lightbox-next'), await step('lightbox-next')]).toEqual(['lightbox-next', 'lightbox-prev']);
    expect([await step('lightbox-prev'), await step('lightbox-prev')]).toEqual(['lightbox-prev', 'lightbox-next']);
    press('Escape');
    await settle();
    // A group of one photo left: both arrows are off from the start.
    await open(1);
    expect([byId('lightbox-prev').disabled, byId('lightbox-next').disabled, active()]).toEqual([true, true, 'lightbox-close']);
  });
});
