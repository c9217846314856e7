// A modal question with two answers, on the page's one <dialog>.

import { h, openDialog } from './dom.js';

// Resolves true when the person confirms. `danger` paints the button red;
// `cancel` names the way back where "Отмена" would read as the action itself.
export function confirmDialog({ title, message, confirm, cancel = 'Отмена', danger = false }) {
  return new Promise((resolve) => {
    const titleId = 'dialog-title';
    const messageId = 'dialog-message';
    const dialog = document.getElementById('dialog');
    const cancelButton = h('button', { type: 'button', class: 'button', text: cancel, onclick: () => dialog.close('cancel') });
    const okButton = h('button', {
      type: 'button',
      class: danger ? 'button danger' : 'button primary',
      text: confirm,
      onclick: () => dialog.close('ok'),
    });
    openDialog([
      h('h2', { id: titleId, text: title }),
      h('p', { id: messageId, text: message }),
      h('div', { class: 'dialog-actions' }, cancelButton, okButton),
    ], { title: titleId, message: messageId, closed: (answer) => resolve(answer === 'ok') });
    (danger ? cancelButton : okButton).focus();
  });
}
