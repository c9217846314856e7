// Settings: appearance and locking applied at once through "set", import and
// export (transfer.js), the master password, the hub account and sync, and wiping this
// device's vault. Every value shown comes from the latest state.

import { call } from '../bridge.js';
import { h, field, uid } from './dom.js';
import { toast } from './toast.js';
import { passwordInput } from './password.js';
import { accountSection } from './account.js';
import { transferSection } from './transfer.js';
import { browsersSection } from './browsers.js';
import { MIN_MASTER_LENGTH, lengthOf } from '../lib/strength.js';
import { createMeter } from './meter.js';
import { DEFAULT_ACCENT, parseHex } from '../lib/color.js';

const AUTOLOCK = [[0, 'Никогда'], [1, 'Через 1 минуту'], [5, 'Через 5 минут'], [15, 'Через 15 минут'], [30, 'Через 30 минут'], [60, 'Через час']];
const CLEAR = [[0, 'Никогда'], [10, 'Через 10 секунд'], [30, 'Через 30 секунд'], [60, 'Через минуту'], [120, 'Через 2 минуты']];
const THEMES = [['system', 'Как в системе'], ['light', 'Светлая'], ['dark', 'Тёмная']];
const ACCENTS = [['#4f6bed', 'Синий'], ['#2e9e6b', 'Зелёный'], ['#c64600', 'Оранжевый'], ['#c01c60', 'Малиновый'], ['#8140c8', 'Фиолетовый'], ['#5e5e6e', 'Графит']];

function set(key, value) {
  return call('set', { key, value }).catch((error) => toast(error.message, { error: true }));
}

function section(title, ...children) {
  const id = uid('s');
  return h('section', { class: 'settings-section', 'aria-labelledby': id }, h('h3', { id, text: title }), children);
}

// A select whose options include the stored value even when it is not one of
// the usual choices (another program, or an older version, may have set it).
function choice(options, current, unit) {
  const list = options.some(([v]) => v === current) ? options : [...options, [current, `${current} ${unit}`]];
  const el = h('select', { class: 'input' }, list.map(([v, label]) => h('option', { value: String(v), text: label })));
  el.value = String(current);
  return el;
}

function appearance(settings) {
  const group = uid('theme');
  const themes = h('div', { class: 'segmented', role: 'radiogroup', 'aria-labelledby': `${group}-l` },
    THEMES.map(([value, label]) => {
      const id = `${group}-${value}`;
      const radio = h('input', { type: 'radio', name: group, id, value, checked: settings.theme === value || (value === 'system' && !['light', 'dark'].includes(settings.theme)) });
      radio.addEventListener('change', () => radio.checked && set('theme', value));
      return h('span', { class: 'segment' }, radio, h('label', { for: id, text: label }));
    }));
  const accentNow = parseHex(settings.accent) ? settings.accent.toLowerCase() : DEFAULT_ACCENT;
  const swatches = h('div', { class: 'swatches', role: 'radiogroup', 'aria-label': 'Акцентный цвет' },
    ACCENTS.map(([value, label]) => {
      const id = uid('acc');
      const radio = h('input', { type: 'radio', name: 'accent', id, value, checked: accentNow === value });
      radio.addEventListener('change', () => radio.checked && set('accent', value));
      const swatch = h('label', { for: id, class: 'swatch', title: label }, h('span', { class: 'visually-hidden', text: label }));
      swatch.style.setProperty('--swatch', value);
      return h('span', { class: 'swatch-item' }, radio, swatch);
    }));
  const custom = h('input', { type: 'color', class: 'color', value: accentNow });
  custom.addEventListener('change', () => set('accent', custom.value));
  const icons = h('input', { type: 'checkbox', id: uid('icons'), checked: settings.icons !== false });
  icons.addEventListener('change', () => set('icons', icons.checked));
  return section('Внешний вид',
    h('div', { class: 'field' }, h('span', { class: 'field-label', id: `${group}-l`, text: 'Тема' }), themes),
    h('div', { class: 'field' }, h('span', { class: 'field-label', text: 'Акцентный цвет' }),
      h('div', { class: 'accent-row' }, swatches, field({ label: 'Свой цвет', input: custom }).wrap)),
    h('div', { class: 'check' }, icons, h('label', { for: icons.id, text: 'Показывать значки сайтов (загружаются с самих сайтов)' })));
}

function locking(settings) {
  const autolock = choice(AUTOLOCK, settings.autolock ?? 5, 'мин');
  autolock.addEventListener('change', () => set('autolock', Number(autolock.value)));
  const clear = choice(CLEAR, settings.clear ?? 30, 'с');
  clear.addEventListener('change', () => set('clear', Number(clear.value)));
  const onClose = h('input', { type: 'checkbox', id: uid('close'), checked: settings.lockonclose !== false });
  onClose.addEventListener('change', () => set('lockonclose', onClose.checked));
  return section('Блокировка и буфер обмена',
    field({ label: 'Закрывать хранилище без дела', input: autolock, hint: 'Хранилище закрывается и при блокировке экрана или сне.' }).wrap,
    h('div', { class: 'check' }, onClose, h('label', { for: onClose.id, text: 'Блокировать при закрытии окна' })),
    field({ label: 'Очищать скопированные пароли и коды', input: clear }).wrap);
}

function masterPassword() {
  const old = passwordInput();
  const fresh = passwordInput({ autocomplete: 'new-password', name: 'new' });
  const again = passwordInput({ autocomplete: 'new-password', name: 'again' });
  const oldField = field({ label: 'Текущий мастер-пароль', input: old.input, control: old.control });
  const freshField = field({ label: 'Новый мастер-пароль', input: fresh.input, control: fresh.control, hint: `Не короче ${MIN_MASTER_LENGTH} символов` });
  const againField = field({ label: 'Повторите новый', input: again.input, control: again.control });
  const submit = h('button', { type: 'submit', class: 'button' }, h('span', { text: 'Сменить мастер-пароль' }));
  const meter = createMeter(fresh.input, { label: 'Надёжность нового мастер-пароля' });
  const form = h('form', { class: 'subform', novalidate: true }, oldField.wrap, old.caps, freshField.wrap, meter.root, againField.wrap, h('div', { class: 'actions' }, submit));
  form.addEventListener('input', () => [oldField, freshField, againField].forEach((f) => f.setError('')));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (lengthOf(fresh.input.value) < MIN_MASTER_LENGTH) {
      freshField.setError(`Мастер-пароль должен быть не короче ${MIN_MASTER_LENGTH} символов`);
      fresh.input.focus();
      return;
    }
    if (fresh.input.value !== again.input.value) {
      againField.setError('Пароли не совпадают');
      again.input.focus();
      return;
    }
    submit.disabled = true;
    form.setAttribute('aria-busy', 'true');
    submit.firstChild.textContent = 'Меняю…';
    try {
      await call('vault.change', { old: old.input.value, new: fresh.input.value });
      for (const p of [old, fresh, again]) p.input.value = '';
      meter.refresh();
      toast('Мастер-пароль изменён');
    } catch (error) {
      (error.message.includes('Неверный') ? oldField : freshField).setError(error.message);
    } finally {
      submit.disabled = false;
      form.removeAttribute('aria-busy');
      submit.firstChild.textContent = 'Сменить мастер-пароль';
    }
  });
  return { el: section('Мастер-пароль', form), clear: () => [old, fresh, again].forEach((p) => { p.input.value = ''; }) };
}

const WIPE_WORD = 'стереть';

function dangerZone() {
  const input = h('input', { type: 'text', class: 'input', autocomplete: 'off', spellcheck: 'false' });
  const confirmField = field({ label: `Чтобы подтвердить, введите «${WIPE_WORD}»`, input });
  const button = h('button', { type: 'button', class: 'button danger', disabled: true, text: 'Стереть хранилище на этом устройстве' });
  input.addEventListener('input', () => {
    button.disabled = input.value.trim().toLowerCase() !== WIPE_WORD;
  });
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    try {
      await call('vault.wipe');
    } catch (error) {
      toast(error.message, { error: true });
    }
  });
  return h('section', { class: 'settings-section danger-zone', 'aria-labelledby': 'danger-title' },
    h('h3', { id: 'danger-title', text: 'Опасная зона' }),
    h('p', { text: 'Стирание удаляет хранилище с этого компьютера. Если вы вошли в аккаунт, копия на сервере останется, и после входа записи вернутся. Без аккаунта записи пропадут навсегда.' }),
    confirmField.wrap, h('div', { class: 'actions' }, button));
}

export function createSettings(state) {
  const headingId = uid('h');
  const password = masterPassword();
  const account = accountSection(state);
  const browsers = browsersSection(state);
  const root = h('div', { class: 'settings', 'aria-labelledby': headingId },
    h('h2', { id: headingId, text: 'Настройки' }));
  let look = null;
  let lock = null;
  let shown = '';
  const render = (s) => {
    const key = JSON.stringify(s.settings);
    if (key === shown) return;
    shown = key;
    const nextLook = appearance(s.settings);
    const nextLock = locking(s.settings);
    if (look) {
      // Keep focus where it was when the state comes back after a change.
      const active = document.activeElement;
      const path = active && root.contains(active) ? [...root.querySelectorAll('input, select, button')].indexOf(active) : -1;
      look.replaceWith(nextLook);
      lock.replaceWith(nextLock);
      look = nextLook;
      lock = nextLock;
      if (path >= 0) root.querySelectorAll('input, select, button')[path]?.focus();
    } else {
      look = nextLook;
      lock = nextLock;
      root.append(look, lock, account.el, browsers.el, transferSection(), password.el, dangerZone());
    }
  };
  render(state);
  return {
    root,
    focus: () => root.querySelector('input, select, button')?.focus(),
    update(s) {
      render(s);
      account.update(s);
      browsers.update(s);
    },
    destroy() {
      password.clear();
      account.destroy();
    },
  };
}
