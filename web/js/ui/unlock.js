// The locked vault: one password field, focused, Enter unlocks.

import { call } from '../bridge.js';
import { h, field, icon } from './dom.js';
import { passwordInput } from './password.js';
import { arrival } from './arrival.js';

export function unlockScreen() {
  const password = passwordInput();
  const passwordField = field({ label: 'Мастер-пароль', input: password.input, control: password.control });
  const submit = h('button', { type: 'submit', class: 'button primary wide' }, h('span', { text: 'Открыть' }));
  const notice = h('p', { class: 'notice', role: 'status', hidden: true });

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
    if (form.getAttribute('aria-busy') === 'true') return;
    form.setAttribute('aria-busy', 'true');
    submit.disabled = true;
    submit.firstChild.textContent = 'Открываю…';
    try {
      await call('vault.unlock', { password: password.input.value });
      password.input.value = '';
      arrival.fromAccount = false;
    } catch (error) {
      passwordField.setError(error.message);
      password.input.select();
      password.input.focus();
    } finally {
      form.removeAttribute('aria-busy');
      submit.disabled = false;
      submit.firstChild.textContent = 'Открыть';
    }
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
      notice.textContent = words;
    },
    destroy() {
      password.input.value = '';
    },
  };
}
