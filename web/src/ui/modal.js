// The modal convention: one overlay per modal in the markup, hidden by the class "hidden"; shown by
// removing it. A question asked in the middle of a flow is a promise with one-shot button handlers.
import { hide, show } from './dom.js';

export const showModal = show;
export const hideModal = hide;

// Shows `overlay` and resolves true when `confirmButton` is clicked, false for `cancelButton`.
// Either click hides the modal and detaches both handlers.
export function askModal(overlay, confirmButton, cancelButton) {
  return new Promise((resolve) => {
    const finish = (answer) => {
      confirmButton.removeEventListener('click', onConfirm);
      cancelButton.removeEventListener('click', onCancel);
      hide(overlay);
      resolve(answer);
    };
    const onConfirm = () => finish(true);
    const onCancel = () => finish(false);
    confirmButton.addEventListener('click', onConfirm);
    cancelButton.addEventListener('click', onCancel);
    show(overlay);
  });
}
