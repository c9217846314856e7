// The first screen, while this device has no vault: make one, or sign in to
// an account and take its vault. Signed in without a vault (after a wipe),
// it brings the account's vault down, or makes the account's first one; a
// new vault in place of the account's is made only after a warning.

import * as commands from '../commands.js';
import { h, field, whileBusy, isBusy } from './dom.js';
import { passwordInput } from './password.js';
import { confirmDialog } from './confirm.js';
import { signInForm } from './account.js';
import { hubForm } from './hub_form.js';
import { arrival } from './arrival.js';
import { toast } from './toast.js';
import { MIN_MASTER_LENGTH, lengthOf } from '../lib/strength.js';
import { createMasterMeter } from './meter.js';

// A new master password typed twice; `replace` makes the vault replace the account's.
function createForm({ replace = false } = {}) {
  const first = passwordInput({ autocomplete: 'new-password' });
  const second = passwordInput({ autocomplete: 'new-password', name: 'repeat' });
  const firstField = field({
    label: 'Мастер-пароль',
    input: first.input,
    control: first.control,
    hint: `Не короче ${MIN_MASTER_LENGTH} символов. Его нельзя восстановить: запишите его и храните отдельно.`,
  });
  const secondField = field({ label: 'Повторите мастер-пароль', input: second.input, control: second.control });
  const meter = createMasterMeter(first.input);
  const label = replace ? 'Создать и заменить' : 'Создать хранилище';
  const submit = h('button', { type: 'submit', class: `button wide ${replace ? 'danger' : 'primary'}`, text: label });

  first.input.addEventListener('input', () => firstField.setError(''));
  second.input.addEventListener('input', () => secondField.setError(''));

  const form = h('form', { class: 'create-form', novalidate: true },
    firstField.wrap, first.caps, meter.root, secondField.wrap, submit);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const password = first.input.value;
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
    if (isBusy(submit)) return;
    await whileBusy(submit, async () => {
      try {
        await commands.createVault(password, replace);
      } catch (error) {
        firstField.setError(error.message);
        first.input.focus();
      }
    });
  });
  return {
    el: form,
    focus: () => first.input.focus(),
    clear() {
      meter.destroy();
      first.input.value = '';
      second.input.value = '';
    },
  };
}

function card(title, ...children) {
  return h('section', { class: 'card narrow setup-card', 'aria-labelledby': 'setup-title' },
    h('h1', { id: 'setup-title', text: title }), children);
}

function lead(text) {
  return h('p', { class: 'lead', text });
}

// Signed out: a new vault, with the way to an account beside it.
function newVault(go) {
  const form = createForm();
  const join = h('button', { type: 'button', class: 'button wide', text: 'Войти в аккаунт', onclick: () => go('join') });
  return {
    el: card('Новое хранилище',
      lead('Логины, заметки и одноразовые коды хранятся в одном зашифрованном файле на этом компьютере. Откройте его мастер-паролем.'),
      form.el,
      h('div', { class: 'or', 'aria-hidden': 'true' }, h('span', { text: 'или' })),
      h('p', { class: 'setup-alt', text: 'Уже пользуетесь Vault на другом компьютере? Войдите в аккаунт, и его хранилище появится здесь.' }),
      join),
    focus: form.focus,
    clear: form.clear,
  };
}

// Signed out, joining: the server first when there is none, then the account.
function joinAccount(state, go, { changeServer = false } = {}) {
  const back = h('button', { type: 'button', class: 'button wide', text: 'Назад, к новому хранилищу', onclick: () => go('create') });
  const intro = lead('Хранилище аккаунта загрузится на этот компьютер; откроете его мастер-паролем этого хранилища.');
  if (!state.hubReady || changeServer) {
    const server = hubForm({ onSaved: () => go('join'), onCancel: changeServer ? () => go('join') : undefined, current: changeServer ? state.hub?.url : '' });
    return {
      el: card('Вход в аккаунт', intro, h('p', { text: 'Сначала укажите сервер синхронизации.' }), server.el, back),
      focus: server.focus,
      clear() {},
    };
  }
  const signIn = signInForm(() => {
    arrival.fromAccount = true;
  });
  const change = state.hub?.fixed ? null : h('button', { type: 'button', class: 'button small', text: 'Сменить сервер', onclick: () => go('server') });
  return {
    el: card('Вход в аккаунт', intro,
      h('div', { class: 'server-line' }, h('span', { class: 'field-label', text: 'Сервер' }), h('span', { class: 'server-url', text: state.hub?.url ?? '' }), change),
      signIn.el, back),
    focus: () => signIn.el.querySelector('input:checked, input')?.focus(),
    clear: signIn.clear,
  };
}

// Signed in without a vault: bring the account's vault down.
function accountVault(state, go) {
  const sync = state.sync ?? {};
  const who = state.email || 'без адреса';
  if (sync.state === 'syncing') {
    return {
      el: card('Хранилище аккаунта', h('p', { class: 'lead busy-line', role: 'status', 'aria-busy': 'true', text: `Загружаю хранилище аккаунта ${who}…` })),
      focus() {},
      clear() {},
    };
  }
  if (state.accountEmpty) {
    const form = createForm();
    return {
      el: card('Новое хранилище', lead(`В аккаунте ${who} ещё нет хранилища. Создайте его: оно сохранится на сервере, и другие ваши компьютеры получат его после входа.`), form.el),
      focus: form.focus,
      clear: form.clear,
    };
  }
  const fetch = h('button', { type: 'button', class: 'button primary wide', text: 'Загрузить хранилище аккаунта' });
  fetch.addEventListener('click', () => commands.syncNow().catch((error) => toast(error.message, { error: true })));
  const signOut = h('button', { type: 'button', class: 'button wide', text: 'Выйти из аккаунта', onclick: () => commands.signOut() });
  const replace = h('button', { type: 'button', class: 'button danger-text wide', text: 'Создать новое хранилище вместо него…' });
  replace.addEventListener('click', async () => {
    const ok = await confirmDialog({
      title: 'Заменить хранилище аккаунта?',
      message: 'Новое хранилище заменит хранилище аккаунта на сервере. Все остальные ваши устройства потеряют доступ к его записям, а этот компьютер их не получит. Вернуть их будет нельзя.',
      confirm: 'Заменить',
      danger: true,
    });
    if (ok) go('replace');
  });
  const failed = sync.state === 'error' && sync.error;
  return {
    el: card('Хранилище аккаунта',
      lead(`Вы вошли в аккаунт ${who}. Загрузите его хранилище на этот компьютер и откройте мастер-паролем этого хранилища.`),
      failed ? h('p', { class: 'form-error', role: 'alert', text: sync.error }) : null,
      fetch, signOut, replace),
    focus: () => fetch.focus(),
    clear() {},
  };
}

function replaceVault(go) {
  const form = createForm({ replace: true });
  const cancel = h('button', { type: 'button', class: 'button wide', text: 'Отмена', onclick: () => go('account') });
  return {
    el: card('Новое хранилище вместо аккаунтного',
      h('p', { class: 'warning', role: 'note', text: 'Хранилище аккаунта будет заменено этим. Другие устройства потеряют доступ к прежним записям.' }),
      form.el, cancel),
    focus: form.focus,
    clear: form.clear,
  };
}

export function setupScreen() {
  const root = h('main', { class: 'center-screen' });
  let choice = 'create'; // what the person picked: create, join, server, replace
  let shownKey = '';
  let shown = null;
  let latest = null;

  const build = (state) => {
    if (state.signedIn) {
      if (choice === 'replace' && !state.accountEmpty) return replaceVault(go);
      return accountVault(state, go);
    }
    if (choice === 'join') return joinAccount(state, go);
    if (choice === 'server') return joinAccount(state, go, { changeServer: true });
    return newVault(go);
  };
  const keyOf = (state) => JSON.stringify(state.signedIn
    ? [choice === 'replace', state.email, state.accountEmpty, state.sync?.state, state.sync?.error]
    : [choice, state.hubReady, state.hub?.url]);
  const render = (state, { focus = false } = {}) => {
    const key = keyOf(state);
    if (key === shownKey) return;
    const hadFocus = root.contains(document.activeElement);
    shownKey = key;
    shown?.clear();
    shown = build(state);
    root.replaceChildren(shown.el);
    if (focus || hadFocus) shown.focus();
  };
  function go(next) {
    choice = next === 'account' ? 'create' : next;
    render(latest, { focus: true });
  }
  return {
    root,
    focus: () => shown?.focus(),
    update(state) {
      latest = state;
      render(state);
    },
    destroy() {
      shown?.clear();
    },
  };
}
