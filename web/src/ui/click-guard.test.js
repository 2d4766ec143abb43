import { describe, expect, it } from 'vitest';
import { isHidden, quietPageTests, settle, startPage } from '../../test/page.js';
import { openResults } from '../../test/results-fixtures.js';
import { isBackdropClick, isContinuation, startsSequence, wasHidden } from './click-guard.js';

const byId = (id) => document.getElementById(id);
const target = (node) => (typeof node === 'string' ? byId(node) : node);
const active = () => document.activeElement?.id || document.activeElement?.tagName;

function fire(node, type, detail) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, composed: true, detail, button: 0 });
  node.dispatchEvent(event);
  return event;
}

function commonAncestor(a, b) {
  let node = a;
  while (node && !node.contains(b)) node = node.parentNode;
  return node;
}

// The events of one pointer click with click count `detail` as the window sends them: the press on
// `down`, the release on `up` (the same by default), the click on the nearest element holding both,
// and a dblclick after the second click. Answers whether the press and the click were cancelled.
function pointerClick(down, { detail = 1, up = down } = {}) {
  const [from, to] = [target(down), target(up)];
  const press = fire(from, 'mousedown', detail);
  fire(to, 'mouseup', detail);
  const click = fire(commonAncestor(from, to), 'click', detail);
  if (detail === 2) fire(commonAncestor(from, to), 'dblclick', detail);
  return { pressed: !press.defaultPrevented, clicked: !click.defaultPrevented };
}

// The clicks of a double (or triple) click on one element; the guard's observer runs between them
// as the window's own tasks would let it.
async function multiClick(node, count = 2) {
  const results = [];
  for (let detail = 1; detail <= count; detail += 1) {
    results.push(pointerClick(node, { detail }));
    await settle();
  }
  return results;
}

// The keyboard's click (Enter or Space on a button): detail 0 and no press before it.
function keyboardClick(node) {
  return !fire(target(node), 'click', 0).defaultPrevented;
}

quietPageTests();

describe('click guard rules', () => {
  it('a press with click count 0 or 1 starts a sequence; 2 and more continue it', () => {
    expect([0, 1, 2, 3].map(startsSequence)).toEqual([true, true, false, false]);
  });

  it('continues the opening click only for a press of the sequence in which the overlay was shown', () => {
    expect(isContinuation(2, 5, 5)).toBe(true);
    expect(isContinuation(3, 5, 5)).toBe(true);
    expect(isContinuation(1, 5, 5)).toBe(false); // a click of its own
    expect(isContinuation(0, 5, 5)).toBe(false); // made up by a script
    expect(isContinuation(2, 4, 5)).toBe(false); // shown before the sequence began
    expect(isContinuation(2, undefined, 5)).toBe(false);
  });

  it('a backdrop click is pressed and released on the overlay itself', () => {
    const overlay = document.createElement('div');
    const card = document.createElement('div');
    overlay.append(card);
    expect(isBackdropClick(overlay, overlay, overlay)).toBe(true);
    expect(isBackdropClick(overlay, card, overlay)).toBe(false);
    expect(isBackdropClick(overlay, overlay, card)).toBe(false);
    expect(isBackdropClick(overlay, overlay, null)).toBe(false);
    expect(isBackdropClick(null, null, null)).toBe(false);
  });

  it('reads "hidden" among the earlier classes', () => {
    expect(wasHidden('modal-overlay hidden')).toBe(true);
    expect(wasHidden('hidden')).toBe(true);
    expect(wasHidden('modal-overlay')).toBe(false);
    expect(wasHidden('modal-overlay not-hidden')).toBe(false);
    expect(wasHidden(null)).toBe(false);
  });
});

describe('a click that continues the one that opened an overlay', () => {
  const aboutOpen = () => !isHidden('about-modal');

  it('a double click on the About button leaves About open; a deliberate click after closes it', async () => {
    await startPage();
    expect(pointerClick('btn-about', { detail: 1 })).toEqual({ pressed: true, clicked: true });
    await settle();
    expect(aboutOpen()).toBe(true);
    // The second press of the double click lands on About's backdrop, where the button lay.
    expect(pointerClick('about-modal', { detail: 2 })).toEqual({ pressed: false, clicked: false });
    expect(aboutOpen()).toBe(true);
    expect(pointerClick('about-modal', { detail: 1 })).toEqual({ pressed: false, clicked: true });
    expect(aboutOpen()).toBe(false);
  });

  it('a triple click is swallowed to its end, and its last press moves no focus', async () => {
    await startPage();
    pointerClick('btn-about');
    await settle();
    const focused = active();
    expect(pointerClick('about-close', { detail: 2 })).toEqual({ pressed: false, clicked: false });
    await settle();
    expect(pointerClick('about-close', { detail: 3 })).toEqual({ pressed: false, clicked: false });
    expect(aboutOpen()).toBe(true);
    expect(active()).toBe(focused);
    expect(pointerClick('about-close', { detail: 1 })).toEqual({ pressed: true, clicked: true });
    expect(aboutOpen()).toBe(false);
  });

  it('a double click that begins inside the overlay is the user\'s own', async () => {
    await startPage();
    pointerClick('btn-about');
    await settle();
    // Selecting a word of the tagline: both presses pass and About stays.
    expect(await multiClick('about-tagline')).toEqual([
      { pressed: true, clicked: true }, { pressed: true, clicked: true }]);
    expect(aboutOpen()).toBe(true);
    // A double click begun on the card whose second click is on the close button closes it.
    pointerClick('about-version', { detail: 1 });
    await settle();
    expect(pointerClick('about-close', { detail: 2 })).toEqual({ pressed: true, clicked: true });
    expect(aboutOpen()).toBe(false);
  });

  it('the confirmation opened by a first click is not answered by the second', async () => {
    const { host } = await openResults();
    const slot = document.querySelector('#results-list .thumbnail-card:not([style*="none"])');
    const { path } = slot.dataset;
    slot.querySelector('.thumbnail')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }));
    pointerClick('menu-delete', { detail: 1 });
    await settle();
    expect(isHidden('action-modal')).toBe(false);
    expect(active()).toBe('btn-action-no');
    expect(pointerClick('btn-action-yes', { detail: 2 })).toEqual({ pressed: false, clicked: false });
    await settle();
    expect(isHidden('action-modal')).toBe(false);
    expect(active()).toBe('btn-action-no');
    expect(host.callsOf('delete_files')).toEqual([]);
    // A deliberate click right after answers it.
    expect(pointerClick('btn-action-yes', { detail: 1 })).toEqual({ pressed: true, clicked: true });
    await settle();
    expect(isHidden('action-modal')).toBe(true);
    expect(host.callsOf('delete_files').map((c) => c.args)).toEqual([{ paths: [path], permanent: false }]);
  });

  it('the keyboard\'s click right after a swallowed press still acts', async () => {
    const { host } = await openResults();
    const slot = document.querySelector('#results-list .thumbnail-card:not([style*="none"])');
    slot.querySelector('.thumbnail-checkbox').click();
    await settle();
    pointerClick('btn-recycle-selected');
    await settle();
    expect(pointerClick('btn-action-no', { detail: 2 }).clicked).toBe(false);
    expect(isHidden('action-modal')).toBe(false);
    // The release never came (it was outside the window): Enter on the confirm button all the same.
    fire(byId('btn-action-yes'), 'mousedown', 2);
    expect(keyboardClick('btn-action-yes')).toBe(true);
    await settle();
    await settle();
    expect(isHidden('action-modal')).toBe(true);
    expect(host.callsOf('delete_files')).toHaveLength(1);
  });

  it('a notice shown again by the OK click that closed the first is not answered by the second click', async () => {
    await startPage();
    window.showNotify('info', 'First', 'one').then(() => window.showNotify('info', 'Second', 'two'));
    await settle();
    pointerClick('btn-notify-ok', { detail: 1 });
    await settle();
    expect(byId('notify-modal-title').textContent).toBe('Second');
    expect(pointerClick('btn-notify-ok', { detail: 2 }).clicked).toBe(false);
    expect(isHidden('notify-modal')).toBe(false);
    pointerClick('btn-notify-ok', { detail: 1 });
    expect(isHidden('notify-modal')).toBe(true);
  });

  it('the large preview opened by a double click on its button stays open', async () => {
    await openResults();
    const button = document.querySelector('#results-list .thumbnail-card:not([style*="none"]) .preview-btn');
    pointerClick(button, { detail: 1 });
    await settle();
    expect(isHidden('preview-lightbox')).toBe(false);
    expect(pointerClick('preview-lightbox', { detail: 2 })).toEqual({ pressed: false, clicked: false });
    expect(isHidden('preview-lightbox')).toBe(false);
    expect(pointerClick('preview-lightbox', { detail: 1 }).clicked).toBe(true);
    expect(isHidden('preview-lightbox')).toBe(true);
  });
});

describe('only a click on the backdrop closes what it covers', () => {
  it('About: a press inside the card released over the backdrop leaves it open', async () => {
    await startPage();
    byId('btn-about').click();
    await settle();
    expect(pointerClick('about-tagline', { up: 'about-modal' }).clicked).toBe(false);
    expect(isHidden('about-modal')).toBe(false);
    expect(pointerClick('about-modal', { up: 'about-version' }).clicked).toBe(false);
    expect(isHidden('about-modal')).toBe(false);
    expect(pointerClick('about-modal')).toEqual({ pressed: false, clicked: true });
    expect(isHidden('about-modal')).toBe(true);
  });

  it('the preview: a press on the image released on the backdrop leaves it open', async () => {
    await openResults();
    document.querySelector('#results-list .thumbnail-card:not([style*="none"]) .preview-btn').click();
    await settle();
    expect(pointerClick('lightbox-image', { up: 'preview-lightbox' }).clicked).toBe(false);
    expect(isHidden('preview-lightbox')).toBe(false);
    pointerClick('lightbox-image');
    expect(isHidden('preview-lightbox')).toBe(false);
    pointerClick('preview-lightbox');
    expect(isHidden('preview-lightbox')).toBe(true);
  });

  it('a click on the backdrop of a dialog that stays open leaves the focus where it was', async () => {
    await openResults();
    document.querySelector('#results-list .thumbnail-card:not([style*="none"]) .thumbnail-checkbox').click();
    await settle();
    byId('btn-recycle-selected').click();
    await settle();
    byId('btn-action-yes').focus();
    // The press on the overlay itself has its default (the focus move) cancelled; one on a button not.
    expect(pointerClick('action-modal')).toEqual({ pressed: false, clicked: true });
    expect(isHidden('action-modal')).toBe(false);
    expect(active()).toBe('btn-action-yes');
    expect(pointerClick('action-modal-title').pressed).toBe(true);
    expect(isHidden('action-modal')).toBe(false);
  });

  it('a click made by a script on the overlay is left to the page', async () => {
    await startPage();
    byId('btn-about').click();
    await settle();
    byId('about-modal').click();
    expect(isHidden('about-modal')).toBe(true);
  });
});
