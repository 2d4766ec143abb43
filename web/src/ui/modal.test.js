import { describe, expect, it } from 'vitest';
import { askModal } from './modal.js';

function markup() {
  document.body.innerHTML = '<div id="m" class="modal-overlay hidden"><button id="yes">Yes</button>'
    + '<button id="no">No</button></div>';
  return ['m', 'yes', 'no'].map((id) => document.getElementById(id));
}

describe('askModal', () => {
  it.each([
    ['yes', true],
    ['no', false],
  ])('a click on %s hides the modal, resolves %s and detaches both handlers', async (id, answer) => {
    const [overlay, yes, no] = markup();
    const question = askModal(overlay, yes, no);
    expect(overlay.classList.contains('hidden')).toBe(false);
    document.getElementById(id).click();
    await expect(question).resolves.toBe(answer);
    expect(overlay.classList.contains('hidden')).toBe(true);
    // Shown again by another flow: the old question's handlers no longer hide it.
    overlay.classList.remove('hidden');
    yes.click();
    no.click();
    expect(overlay.classList.contains('hidden')).toBe(false);
  });
});
