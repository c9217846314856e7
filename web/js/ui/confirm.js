// A modal question with two answers, on the page's one <dialog>.

import { h } from './dom.js';

// Resolves true when the person confirms. `danger` paints the button red;
// `cancel` names the way back where "Отмена" would read as the action itself.
export function confirmDialog({ title, message, confirm, cancel = 'Отмена', danger = false }) {
  const dialog = document.getElementById('dialog');
  return new Promise((resolve) => {
    const titleId = 'dialog-title';
    const messageId = 'dialog-message';
    const cancelButton = h('button', { type: 'button', class: 'button', text: cancel, onclick: () => dialog.close('cancel') });
    const okButton = h('button', {
      type: 'button',
      class: danger ? 'button danger' : 'button primary',
      text: confirm,
      onclick: () => dialog.close('ok'),
    });
    dialog.replaceChildren(
      h('h2', { id: titleId, text: title }),
      h('p', { id: messageId, text: message }),
      h('div', { class: 'dialog-actions' }, cancelButton, okButton),
    );
    dialog.setAttribute('aria-labelledby', titleId);
    dialog.setAttribute('aria-describedby', messageId);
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
