// The hub account: choosing the server when there is none (or changing or
// forgetting it while signed out), sign-in (login and password, an invite,
// or a one-time code) when signed out, and the sync status with "sync now"
// and sign-out when signed in.

import * as commands from '../commands.js';
import { h, field, uid, whileBusy, isBusy } from './dom.js';
import { passwordInput } from './password.js';
import { toast } from './toast.js';
import { hubForm } from './hub_form.js';
import { timeAgo, dateAndTime } from '../lib/format.js';
import { sameKey } from '../lib/same_key.js';

const MODES = [
  ['login', 'Вход'],
  ['register', 'Регистрация'],
  ['code', 'По коду'],
];

const SYNC_WORDS = { off: 'Выключена', idle: 'Включена', syncing: 'Идёт синхронизация…', error: 'Ошибка' };

function chooseServer(options) {
  const form = hubForm(options);
  const words = options.onCancel ? 'Укажите новый сервер. Вход в аккаунт будет на нём.' : 'Сервер синхронизации не выбран. Укажите сервер Vault, чтобы хранилище было на всех ваших компьютерах.';
  return [h('p', { text: words }), form.el];
}

// The server in use while signed out, with changing and forgetting it.
function serverLine(state, { onChange } = {}) {
  const hub = state.hub ?? {};
  const buttons = [];
  if (!state.signedIn && !hub.fixed && onChange) {
    buttons.push(h('button', { type: 'button', class: 'button small', text: 'Сменить сервер', onclick: onChange }));
    const forget = h('button', { type: 'button', class: 'button small danger-text', text: 'Забыть сервер' });
    forget.addEventListener('click', () => commands.forgetHub().then(() => toast('Сервер забыт')).catch((error) => toast(error.message, { error: true })));
    buttons.push(forget);
  }
  return h('div', { class: 'server' },
    h('div', { class: 'server-line' },
      h('span', { class: 'field-label', text: 'Сервер' }),
      h('span', { class: 'server-url', text: hub.url ?? '' }),
      hub.fixed ? h('span', { class: 'field-hint', text: '(задан переменной VAULT_HUB_URL)' }) : null),
    buttons.length ? h('div', { class: 'actions' }, buttons) : null);
}

export function signInForm(onDone) {
  let mode = 'login';
  const tabsId = uid('mode');
  const login = field({ label: 'Логин', input: h('input', { type: 'email', class: 'input', autocomplete: 'username', spellcheck: 'false' }) });
  const pass = passwordInput({ autocomplete: 'current-password' });
  const password = field({ label: 'Пароль аккаунта', input: pass.input, control: pass.control, hint: 'Это пароль аккаунта на сервере, а не мастер-пароль.' });
  const invite = field({ label: 'Ключ приглашения', input: h('input', { type: 'text', class: 'input mono', autocomplete: 'off', spellcheck: 'false' }) });
  const code = field({ label: 'Одноразовый код входа', input: h('input', { type: 'text', class: 'input mono', autocomplete: 'one-time-code', spellcheck: 'false' }), hint: 'Код входа выдаёт тот, кто управляет сервером.' });
  const submit = h('button', { type: 'submit', class: 'button primary' }, 'Войти');
  const formError = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const tabs = h('div', { class: 'segmented', role: 'radiogroup', 'aria-label': 'Способ входа' },
    MODES.map(([value, label]) => {
      const id = `${tabsId}-${value}`;
      const radio = h('input', { type: 'radio', name: tabsId, id, value, checked: value === mode });
      radio.addEventListener('change', () => {
        mode = value;
        show();
      });
      return h('span', { class: 'segment' }, radio, h('label', { for: id, text: label }));
    }));
  const show = () => {
    login.wrap.hidden = mode === 'code';
    password.wrap.hidden = mode === 'code';
    pass.caps.hidden = true;
    invite.wrap.hidden = mode !== 'register';
    code.wrap.hidden = mode !== 'code';
    submit.textContent = mode === 'register' ? 'Зарегистрироваться' : 'Войти';
    formError.hidden = true;
  };
  const form = h('form', { class: 'subform', novalidate: true }, tabs, login.wrap, password.wrap, pass.caps, invite.wrap, code.wrap, formError, h('div', { class: 'actions' }, submit));
  form.addEventListener('input', () => {
    formError.hidden = true;
  });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const signIn = {
      login: () => commands.signIn(login.input.value, pass.input.value),
      register: () => commands.register(login.input.value, pass.input.value, invite.input.value),
      code: () => commands.signInWithCode(code.input.value),
    };
    if (isBusy(submit)) return;
    await whileBusy(submit, async () => {
      try {
        await signIn[mode]();
        pass.input.value = '';
        code.input.value = '';
        toast('Вы вошли. Хранилище синхронизируется');
        onDone();
      } catch (error) {
        formError.textContent = error.message;
        formError.hidden = false;
      }
    });
  });
  show();
  return { el: form, clear: () => { pass.input.value = ''; code.input.value = ''; } };
}

// When something happened, in words ("5 минут назад") with the date and time on hover.
function when(ms) {
  return h('span', { title: dateAndTime(ms), text: timeAgo(ms) });
}

// Signed in: the server and the account among the sync's facts.
function syncStatus(state) {
  const sync = state.sync ?? {};
  const last = Number(sync.last) > 0 ? when(sync.last) : 'ещё не было';
  const failed = sync.state === 'error' && sync.error;
  const syncNow = h('button', { type: 'button', class: 'button', disabled: sync.state === 'syncing', text: 'Синхронизировать сейчас' });
  syncNow.addEventListener('click', () => commands.syncNow().catch((error) => toast(error.message, { error: true })));
  const signOut = h('button', { type: 'button', class: 'button danger-text', text: 'Выйти из аккаунта' });
  signOut.addEventListener('click', () => commands.signOut().catch((error) => toast(error.message, { error: true })));
  const hub = state.hub ?? {};
  return [
    h('dl', { class: 'facts' },
      h('dt', { text: 'Сервер' }), h('dd', { class: 'server-url' }, hub.url ?? '',
        hub.fixed ? h('span', { class: 'field-hint', text: ' (задан переменной VAULT_HUB_URL)' }) : null),
      h('dt', { text: 'Аккаунт' }), h('dd', { text: state.email || 'без адреса' }),
      // A failure says when it happened, beside the last sync that succeeded.
      h('dt', { text: 'Синхронизация' }), h('dd', { class: `sync-${sync.state}` }, SYNC_WORDS[sync.state] ?? sync.state ?? '',
        failed && Number(sync.failed) > 0 ? [', ', when(sync.failed)] : null),
      h('dt', { text: 'Последняя удачная' }), h('dd', {}, last)),
    // A failed run says why; an idle one may carry a notice (a relock).
    sync.error ? h('p', { class: failed ? 'form-error' : 'notice', role: 'status', text: sync.error }) : null,
    h('div', { class: 'actions' }, syncNow, signOut),
  ];
}

// The account card's content; `el` goes into the settings' card.
export function accountSection(state) {
  const body = h('div', { class: 'account-body pref-block' });
  const el = body;
  let form = null;
  let changing = false;
  let shownKey = '';
  let timer = null;
  const render = (s) => {
    const mode = !s.hubReady || changing ? 'none' : s.signedIn ? 'in' : 'out';
    const key = sameKey(mode === 'in' ? [mode, s.email, s.sync, s.hub, Math.floor(Date.now() / 30000)] : [mode, s.hub]);
    if (key === shownKey) return;
    shownKey = key;
    form?.clear();
    form = null;
    const hadFocus = body.contains(document.activeElement) ? document.activeElement.textContent : null;
    if (mode === 'out') {
      form = signInForm(() => {});
      body.replaceChildren(serverLine(s, { onChange: () => { changing = true; render(latest); body.querySelector('input')?.focus(); } }), form.el);
    } else if (mode === 'none') {
      const saved = () => {
        changing = false;
        toast('Сервер сохранён');
      };
      const cancel = () => {
        changing = false;
        render(latest);
      };
      body.replaceChildren(...chooseServer({ onSaved: saved, onCancel: changing ? cancel : undefined, current: changing ? s.hub?.url : '' }));
    } else {
      body.replaceChildren(...syncStatus(s).filter(Boolean));
    }
    if (hadFocus) [...body.querySelectorAll('button')].find((b) => b.textContent === hadFocus)?.focus();
  };
  render(state);
  // "2 минуты назад" moves on without a push.
  let latest = state;
  timer = setInterval(() => render(latest), 30000);
  return {
    el,
    update(s) {
      latest = s;
      render(s);
    },
    destroy() {
      clearInterval(timer);
      form?.clear();
    },
  };
}
