import { beforeEach, describe, expect, it } from 'vitest';
import { loadMarkup } from '../../test/page.js';
import { showNotify } from './notify.js';

const byId = (id) => document.getElementById(id);
const open = () => !byId('notify-modal').classList.contains('hidden');

beforeEach(loadMarkup);

describe('showNotify', () => {
  it.each([
    ['success', '✓', 'success'],
    ['error', '✕', 'error'],
    ['info', 'ℹ', 'info'],
    ['warning', 'ℹ', 'info'],
    ['anything', 'ℹ', 'info'],
  ])('kind %s shows %s with the one class %s', (kind, glyph, cls) => {
    showNotify('error', 'first', '');
    showNotify(kind, 'T', 'x');
    const icon = byId('notify-modal-icon');
    expect(icon.textContent).toBe(glyph);
    expect(['success', 'error', 'info'].filter((c) => icon.classList.contains(c))).toEqual([cls]);
  });

  it('shows title and text as plain text, line breaks kept', () => {
    showNotify('error', '<b>Failed</b>', 'Could not open "/a/<b>x</b>.jpg":\n\nPermission denied');
    expect(byId('notify-modal-title').textContent).toBe('<b>Failed</b>');
    expect(byId('notify-modal-text').textContent).toBe('Could not open "/a/<b>x</b>.jpg":\n\nPermission denied');
    expect(byId('notify-modal').querySelector('b')).toBeNull();
  });

  it('two overlapping notices: the second shows, one OK resolves both', async () => {
    const settled = [];
    showNotify('info', 'First', 'one').then(() => settled.push('first'));
    showNotify('error', 'Second', 'two').then(() => settled.push('second'));
    expect(byId('notify-modal-title').textContent).toBe('Second');
    byId('btn-notify-ok').click();
    await Promise.resolve();
    expect(settled.sort()).toEqual(['first', 'second']);
    expect(open()).toBe(false);
    // The handlers went with that OK: a later notice resolves alone.
    const third = showNotify('info', 'Third', '');
    byId('btn-notify-ok').click();
    await expect(third).resolves.toBeUndefined();
  });

  it('closes only through OK: not on Escape, not on a click outside', () => {
    showNotify('info', 'T', 'x');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    byId('notify-modal').click();
    expect(open()).toBe(true);
  });
});
