// A modal question with two answers, on the page's one <dialog>.

import { h } from './dom.js';

// Resolves true when the person confirms. `danger` paints the button red.
export function confirmDialog({ title, message, confirm, danger = false }) {
  const dialog = document.getElementById('dialog');
  return new Promise((resolve) => {
    const titleId = 'dialog-title';
    const cancelButton = h('button', { type: 'button', class: 'button', text: 'Отмена', onclick: () => dialog.close('cancel') });
    const okButton = h('button', {
      type: 'button',
      class: danger ? 'button danger' : 'button primary',
      text: confirm,
      onclick: () => dialog.close('ok'),
    });
    dialog.replaceChildren(
      h('h2', { id: titleId, text: title }),
      h('p', { text: message }),
      h('div', { class: 'dialog-actions' }, cancelButton, okButton),
    );
    dialog.setAttribute('aria-labelledby', titleId);
    dialog.addEventListener(
      'close',
      () => {
        resolve(dialog.returnValue === 'ok');
        dialog.replaceChildren();
      },
      { once: true },
    );
    dialog.returnValue = '';
    dialog.showModal();
    (danger ? cancelButton : okButton).focus();
  });
}
