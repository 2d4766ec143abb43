import { describe, expect, it } from 'vitest';
import { setBulkSelectionLock } from './results-state.js';

describe('setBulkSelectionLock', () => {
  it('locks and frees every "Select All But One" control, and nothing else', () => {
    document.body.innerHTML = '<button class="auto-select">a</button><button class="auto-select">b</button>'
      + '<button class="other">c</button>';
    const [a, b, other] = document.querySelectorAll('button');
    setBulkSelectionLock(true);
    for (const button of [a, b]) {
      expect([button.classList.contains('disabled'), button.disabled, button.title])
        .toEqual([true, true, 'Disabled after bulk selection']);
    }
    expect(other.disabled).toBe(false);
    setBulkSelectionLock(false);
    for (const button of [a, b]) {
      expect([button.classList.contains('disabled'), button.hasAttribute('disabled'), button.hasAttribute('title')])
        .toEqual([false, false, false]);
    }
  });
});
