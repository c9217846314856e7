// The locked vault: one password field, focused, Enter unlocks.

import * as commands from '../commands.js';
import { h, field, icon, whileBusy, isBusy } from './dom.js';
import { passwordInput } from './password.js';
import { arrival } from './arrival.js';

export function unlockScreen() {
  const password = passwordInput();
  const passwordField = field({ label: 'Мастер-пароль', input: password.input, control: password.control });
  const submit = h('button', { type: 'submit', class: 'button primary wide' }, 'Открыть');
  // A relock is a warning (the vault closed by itself); the account's arrival a plain notice.
  const noticeText = h('p', {});
  const notice = h('div', { class: 'notice', role: 'status', hidden: true }, noticeText);

  const form = h(
    'form',
    { class: 'card narrow', novalidate: true, 'aria-labelledby': 'unlock-title' },
    h('div', { class: 'brand' }, icon('lock')),
    h('h1', { id: 'unlock-title', text: 'Хранилище закрыто' }),
    notice,
    passwordField.wrap,
    password.caps,
    submit,
  );

  password.input.addEventListener('input', () => passwordField.setError(''));

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (isBusy(submit)) return;
    await whileBusy(submit, async () => {
      try {
        await commands.unlock(password.input.value);
        password.input.value = '';
        arrival.fromAccount = false;
      } catch (error) {
        passwordField.setError(error.message);
        password.input.select();
        password.input.focus();
      }
    });
  });

  const root = h('main', { class: 'center-screen' }, form);
  return {
    root,
    focus: () => password.input.focus(),
    update(state) {
      // A relock (the master password was changed on another device) leaves
      // the sync idle with a notice, which belongs here.
      const relocked = state.sync?.state === 'idle' && state.sync?.error;
      const words = relocked
        ? state.sync.error
        : arrival.fromAccount
          ? 'Хранилище аккаунта загружено. Откройте его мастер-паролем этого хранилища (не паролем аккаунта).'
          : '';
      notice.hidden = !words;
      noticeText.textContent = words;
      notice.classList.toggle('warn', Boolean(relocked));
      const mark = notice.querySelector('.icon');
      if (relocked && !mark) notice.prepend(icon('warning', 'Внимание'));
      if (!relocked) mark?.remove();
    },
    destroy() {
      password.input.value = '';
    },
  };
}
