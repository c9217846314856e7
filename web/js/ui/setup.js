// First run: make the vault with a master password typed twice.

import { call } from '../bridge.js';
import { h, field } from './dom.js';
import { passwordInput } from './password.js';
import { MIN_MASTER_LENGTH, lengthOf } from '../lib/strength.js';
import { createMeter } from './meter.js';
import { countOf } from '../lib/format.js';

const CHARACTERS = { one: 'символ', few: 'символа', many: 'символов', other: 'символа' };

export function setupScreen() {
  const first = passwordInput({ autocomplete: 'new-password' });
  const second = passwordInput({ autocomplete: 'new-password', name: 'repeat' });
  const firstField = field({
    label: 'Мастер-пароль',
    input: first.input,
    control: first.control,
    hint: `Не короче ${MIN_MASTER_LENGTH} символов. Его нельзя восстановить: запишите его и храните отдельно.`,
  });
  const secondField = field({ label: 'Повторите мастер-пароль', input: second.input, control: second.control });
  const meter = createMeter(first.input, {
    label: 'Надёжность мастер-пароля',
    note: (value) => (lengthOf(value) < MIN_MASTER_LENGTH ? `Ещё ${countOf(MIN_MASTER_LENGTH - lengthOf(value), CHARACTERS)} до минимума` : ''),
  });
  const submit = h('button', { type: 'submit', class: 'button primary wide', text: 'Создать хранилище' });
  const formError = h('p', { class: 'form-error', role: 'alert', hidden: true });

  first.input.addEventListener('input', () => firstField.setError(''));
  second.input.addEventListener('input', () => secondField.setError(''));

  const form = h(
    'form',
    { class: 'card narrow', novalidate: true, 'aria-labelledby': 'setup-title' },
    h('h1', { id: 'setup-title', text: 'Новое хранилище' }),
    h('p', {
      class: 'lead',
      text: 'Логины, заметки и одноразовые коды хранятся в одном зашифрованном файле на этом компьютере. Откройте его мастер-паролем.',
    }),
    firstField.wrap,
    first.caps,
    meter.root,
    secondField.wrap,
    formError,
    submit,
  );

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const password = first.input.value;
    formError.hidden = true;
    if (lengthOf(password) < MIN_MASTER_LENGTH) {
      firstField.setError(`Мастер-пароль должен быть не короче ${MIN_MASTER_LENGTH} символов`);
      first.input.focus();
      return;
    }
    if (second.input.value !== password) {
      secondField.setError('Пароли не совпадают');
      second.input.focus();
      return;
    }
    submit.disabled = true;
    form.setAttribute('aria-busy', 'true');
    try {
      await call('vault.create', { password });
    } catch (error) {
      firstField.setError(error.message);
      first.input.focus();
    } finally {
      submit.disabled = false;
      form.removeAttribute('aria-busy');
    }
  });

  const root = h('main', { class: 'center-screen' }, form);
  return {
    root,
    focus: () => first.input.focus(),
    update() {},
    destroy: meter.destroy,
  };
}
