import { describe, expect, it } from 'vitest';
import { flush, quietPageTests, settle, startPage, tab } from '../../test/page.js';
import { makeGroups, openResults } from '../../test/results-fixtures.js';
import { installFocusTraps, tabbables } from './focus-trap.js';
import { focusStandIn } from './focus-return.js';

const byId = (id) => document.getElementById(id);
const active = () => document.activeElement?.id || document.activeElement?.tagName;

quietPageTests();

// The window takes the focus from a control that gets disabled while focused; jsdom does not, and
// blurs only an enabled one, so the control is disabled again as the focus leaves it.
function dropFocus(node) {
  node.disabled = false;
  window.addEventListener('focusout', () => { node.disabled = true; }, { capture: true, once: true });
  node.blur();
}

describe('the control standing in for a lost way back', () => {
  // A list, the toolbar acting on it, and a view of cards with one button each.
  function page() {
    document.body.innerHTML = `
      <header id="bar"><button id="close">x</button></header>
      <main id="main">
        <div id="list">
          <div><button id="box1" class="box">1</button><button id="look1">1</button></div>
          <div><button id="box2" class="box">2</button><button id="look2">2</button></div>
        </div>
        <div id="toolbar" data-focus-fallback="#list .box">
          <button id="pick">Pick</button><button id="clear">Clear</button><button id="act">Act</button><button id="last">Last</button>
        </div>
        <div id="cards">
          <div id="card-a"><button id="early">Early</button></div>
          <div id="card-b"><button id="check">Check</button></div>
          <div id="card-c"><button id="late">Late</button></div>
        </div>
      </main>`;
  }

  const trailOf = (node) => {
    const trail = [];
    for (let n = node; n; n = n === document.body ? null : n.parentElement) trail.push(n);
    return trail;
  };

  it.each([
    // case, origin, disabled, removed, seen (all when absent), stand-in
    ['the toolbar hands over to the first list checkbox', 'act', ['act'], null, null, 'box1'],
    ['the first one seen', 'act', ['act'], null, ['box2', 'look1', 'pick'], 'box2'],
    ['one not seen when no control is seen', 'act', ['act'], null, [], 'box1'],
    ['with no checkbox left, the next button of the toolbar', 'act', ['act', 'box1', 'box2'], null, null, 'last'],
    ['else the nearest before it', 'act', ['act', 'last', 'clear', 'box1', 'box2'], null, null, 'pick'],
    ['a card without another control: the next of the view', 'check', ['check'], null, null, 'late'],
    ['nothing after it: the last before it', 'late', ['late', 'check'], null, null, 'early'],
    ['a seen control comes before a nearer one that is not', 'check', ['check'], null, ['early', 'close'], 'early'],
    ['a removed origin: the first control of the closest area left', 'check', [], 'card-b', null, 'early'],
    ['an origin hidden with its area: from the area around it', 'look2', ['box1', 'box2'], 'list', null, 'pick'],
  ])('%s', (_, originId, disabled, removed, seenIds, expected) => {
    page();
    const origin = byId(originId);
    const trail = trailOf(origin);
    for (const id of disabled) byId(id).disabled = true;
    byId(removed)?.remove();
    const seen = seenIds ? (node) => seenIds.includes(node.id) : undefined;
    expect(focusStandIn(origin, trail, tabbables(document.body), seen)?.id).toBe(expected);
  });

  it('no control left: none', () => {
    page();
    expect(focusStandIn(byId('act'), trailOf(byId('act')), [])).toBeNull();
  });
});

describe('the way back while its control is disabled', () => {
  function fixture() {
    document.body.innerHTML = `
      <aside id="side"><button id="nav">Nav</button></aside>
      <div id="dialog" class="modal-overlay hidden"><button id="no">No</button></div>
      <div id="notice" class="modal-overlay hidden"><button id="ok">OK</button></div>
      <main id="content"><button id="origin">Check</button></main>`;
    installFocusTraps(document);
    byId('origin').focus();
  }

  async function toggle(id, open) {
    byId(id).classList.toggle('hidden', !open);
    await settle();
  }

  async function closedWhileDisabled() {
    fixture();
    await toggle('dialog', true);
    byId('origin').disabled = true;
    await toggle('dialog', false);
    expect(active()).toBe('nav');
  }

  it('the focus waits on the nearest control and goes back once the control is enabled', async () => {
    await closedWhileDisabled();
    byId('origin').disabled = false;
    await settle();
    expect(active()).toBe('origin');
  });

  it('a control the window dropped the focus from when it was disabled is the way back', async () => {
    fixture();
    dropFocus(byId('origin'));
    expect(active()).toBe('BODY');
    await toggle('dialog', true);
    await toggle('dialog', false);
    expect(active()).toBe('nav');
    byId('origin').disabled = false;
    await settle();
    expect(active()).toBe('origin');
  });

  it('one the user left with a click beside the controls is not', async () => {
    fixture();
    byId('origin').blur();
    await toggle('dialog', true);
    await toggle('dialog', false);
    expect(active()).toBe('BODY');
  });

  it.each([
    ['a key pressed', async () => {
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true }));
    }, 'nav'],
    ['the pointer pressed', async () => {
      byId('nav').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    }, 'nav'],
    ['an overlay shown over the page', () => toggle('notice', true), 'ok'],
  ])('after %s it stays where it is', async (_, meanwhile, stays) => {
    await closedWhileDisabled();
    await meanwhile();
    byId('origin').disabled = false;
    await settle();
    expect(active()).toBe(stays);
  });
});

describe('focus after a dialog in the page', () => {
  const P = (g, p) => `/photos/g${g}/p${p}.jpg`;
  const slot = (path) => document.querySelector(`#results-list .thumbnail-card[data-path="${path}"]`);
  // The path of the shown photo whose checkbox has the focus, or what has it instead.
  const focusedPhoto = () => {
    const a = document.activeElement;
    const card = a?.closest('.thumbnail-card');
    const shown = card && card.style.display !== 'none' && card.closest('.duplicate-group').style.display !== 'none';
    return shown && a.classList.contains('thumbnail-checkbox') ? card.dataset.path : active();
  };

  // A key press as the window makes it: the key goes down on the focused control, Enter clicks a
  // button, Tab is the traps' while an overlay is open.
  function key(name) {
    const target = document.activeElement ?? document.body;
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
    if (name === 'Enter' && target instanceof HTMLButtonElement) target.click();
  }

  // Enter on the toolbar button, Tab to the confirm button, Enter.
  async function byKeyboard(id) {
    byId(id).focus();
    key('Enter');
    await settle();
    expect(active()).toBe('btn-action-no');
    key('Tab');
    expect(active()).toBe('btn-action-yes');
    key('Enter');
    await flush();
  }

  it.each([
    ['Trash', 'btn-recycle-selected', 'delete_files'],
    ['Move', 'btn-move-selected', 'move_files'],
  ])('%s by keyboard ends on a shown photo\'s checkbox, its button being disabled by then', async (_, id, command) => {
    const { host } = await openResults({ beforeStart: (h) => h.answer('plugin:dialog|open', '/chosen') });
    slot(P(0, 1)).querySelector('.thumbnail-checkbox').click();
    await settle();
    await byKeyboard(id);
    expect(host.callsOf(command)).toHaveLength(1);
    expect(byId(id).disabled).toBe(true);
    expect(focusedPhoto()).toBe(P(1, 0));
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it('with no photo left, the next enabled toolbar button', async () => {
    await openResults({ groups: () => makeGroups(1) });
    slot(P(0, 1)).querySelector('.thumbnail-checkbox').click();
    await settle();
    await byKeyboard('btn-recycle-selected');
    expect(document.querySelector('#empty-results-message h3')?.textContent).toBe('All duplicates handled!');
    expect(active()).toBe('btn-auto-select');
  });

  it.each([
    ['the catalogue tip over the progress', (h) => h.answer('get_scan_metadata',
      { scan_date: 1700000000, scan_type: 'lightroom_classic', scan_mode: 'exact' }), 'Update your catalog'],
    ['the error notice of an action that handled every marked photo before failing', (h) => h.fail('delete_files',
      'Some files failed:\n/photos/g2/p1.jpg: busy'), 'Recycle Failed'],
  ])('after %s, the notice keeps the focus and gives it to a checkbox', async (_, answer, title) => {
    await openResults({ beforeStart: answer });
    slot(P(0, 1)).querySelector('.thumbnail-checkbox').click();
    await settle();
    await byKeyboard('btn-recycle-selected');
    expect(byId('notify-modal-title').textContent).toBe(title);
    expect(active()).toBe('btn-notify-ok');
    key('Enter');
    await flush();
    expect(byId('progress-modal').classList.contains('hidden')).toBe(true);
    expect(byId('notify-modal').classList.contains('hidden')).toBe(true);
    expect(focusedPhoto()).toBe(P(1, 0));
  });

  const offer = { update_available: true, current_version: '1.0.0', latest_version: '2.1.0',
    download_url: 'https://downloads.example/mq-2.1.0', platform: 'linux' };

  // The offer by keyboard. While the check runs, the window drops the focus from the button, which
  // is disabled, before the offer arrives.
  async function offered(beforeStart) {
    const { host } = await startPage({ beforeStart: (h) => {
      h.answer('check_for_updates', offer);
      h.hold('check_for_updates');
      beforeStart?.(h);
    } });
    tab('settings').click();
    await flush();
    byId('btn-check-updates').focus();
    key('Enter');
    await flush();
    dropFocus(byId('btn-check-updates'));
    expect(active()).toBe('BODY');
    host.release('check_for_updates');
    await flush();
    expect(active()).toBe('btn-update-later');
    expect(byId('btn-check-updates').disabled).toBe(true);
  }

  it('Enter on "Later" ends on "Check for updates", enabled again', async () => {
    await offered();
    key('Enter');
    await flush();
    expect(byId('update-modal').classList.contains('hidden')).toBe(true);
    expect([active(), byId('btn-check-updates').disabled]).toEqual(['btn-check-updates', false]);
  });

  it('while the button stays disabled the focus waits beside it, then goes to it', async () => {
    let host;
    await offered((h) => {
      host = h;
      h.hold('plugin:opener|open_url');
    });
    key('Tab');
    key('Enter');
    await flush();
    expect(byId('update-modal').classList.contains('hidden')).toBe(true);
    expect([active(), byId('btn-check-updates').disabled]).toEqual(['btn-clear-db', true]);
    host.release('plugin:opener|open_url');
    await flush();
    expect(active()).toBe('btn-check-updates');
  });
});

describe("focus after a photo's own menu", () => {
  const P = (g, p) => `/photos/g${g}/p${p}.jpg`;
  const slot = (path) => [...document.querySelectorAll('#results-list .thumbnail-card')]
    .find((s) => s.dataset.path === path && s.style.display !== 'none');
  // The path of the shown photo whose control has the focus (its checkbox unless said), or what has
  // it instead.
  const focusedPhoto = () => {
    const a = document.activeElement;
    const card = a?.closest('#results-list .thumbnail-card');
    const shown = card && card.style.display !== 'none' && card.closest('.duplicate-group').style.display !== 'none';
    if (!shown) return active();
    return a.classList.contains('thumbnail-checkbox') ? card.dataset.path : `${a.className} of ${card.dataset.path}`;
  };
  function key(name) {
    const target = document.activeElement ?? document.body;
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
    if (name === 'Enter' && target instanceof HTMLButtonElement) target.click();
  }
  const press = (id) => {
    byId(id).focus();
    byId(id).click();
  };

  // The right press on the picture takes the focus from whatever had it before the menu opens; the
  // menu key opens it on the focused control.
  async function openMenu(path, byMenuKey) {
    const target = byMenuKey ? slot(path).querySelector('.preview-btn') : slot(path).querySelector('.thumbnail');
    if (byMenuKey) target.focus();
    else document.activeElement?.blur();
    target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }));
    await settle();
    expect(byId('custom-context-menu').classList.contains('hidden')).toBe(false);
  }

  const trash = async (confirmByKey) => {
    key('End');
    expect(active()).toBe('menu-delete');
    key('Enter');
    await settle();
    if (confirmByKey) {
      key('Tab');
      key('Enter');
    } else {
      press('btn-action-yes');
    }
  };
  const ENDINGS = {
    escape: async () => key('Escape'),
    elsewhere: async () => {
      document.activeElement.blur();
      document.body.click();
    },
    cancel: async () => {
      press('menu-delete');
      await settle();
      press('btn-action-no');
    },
    failed: async () => {
      await trash(true);
      await flush();
      expect(active()).toBe('btn-notify-ok');
      key('Enter');
    },
    trashByKey: () => trash(true),
    trashByClick: () => trash(false),
  };
  const pairs = () => makeGroups(3);
  const triples = () => makeGroups(3, { photosOf: () => 3 });

  it.each([
    ['Escape on the menu: its photo', pairs, P(1, 0), 'escape', P(1, 0)],
    ['a click elsewhere: its photo', pairs, P(1, 0), 'elsewhere', P(1, 0)],
    ['Cancel on the confirmation: its photo', pairs, P(1, 1), 'cancel', P(1, 1)],
    ['a Trash that fails: its photo, after the notice', pairs, P(1, 0), 'failed', P(1, 0)],
    ['opened by the menu key on the preview button: back there', pairs, P(1, 0), 'escape', `preview-btn of ${P(1, 0)}`],
    ['Trash by keys: the next photo of its group', triples, P(0, 1), 'trashByKey', P(0, 2)],
    ['Trash by click of the last of its group: the one before it', triples, P(0, 2), 'trashByClick', P(0, 1)],
    ['Trash of a pair: the first photo of the next group', pairs, P(1, 0), 'trashByKey', P(2, 0)],
    ['Trash of the last pair: the last photo of the group before', pairs, P(2, 1), 'trashByClick', P(1, 1)],
    ['Trash of the only pair: the toolbar', () => makeGroups(1), P(0, 0), 'trashByKey', 'btn-auto-select'],
  ])('%s', async (label, groups, path, ending, expected) => {
    const { host } = await openResults({ groups, beforeStart: (h) => {
      if (ending === 'failed') h.fail('delete_files', 'busy');
    } });
    await openMenu(path, label.includes('menu key'));
    await ENDINGS[ending]();
    await flush();
    expect(host.callsOf('delete_files')).toHaveLength(ending.startsWith('trash') || ending === 'failed' ? 1 : 0);
    expect(focusedPhoto()).toBe(expected);
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });
});
