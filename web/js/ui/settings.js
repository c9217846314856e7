// Settings as a preferences view of its own: grouped cards for the
// appearance, security (locking, the clipboard, the master password), the
// hub account and sync, the vault's data (transfer.js) and wiping this
// device's vault. Preferences apply at once through "set"; every value shown
// comes from the latest state.

import * as commands from '../commands.js';
import { h, field, uid, selectInput, switchInput, whileBusy, isBusy } from './dom.js';
import { card, row } from './prefs.js';
import { toast } from './toast.js';
import { passwordInput } from './password.js';
import { accountSection } from './account.js';
import { transferBlocks } from './transfer.js';
import { browsersSection } from './browsers.js';
import { MIN_MASTER_LENGTH, lengthOf } from '../lib/strength.js';
import { createMasterMeter } from './meter.js';
import { DEFAULT_ACCENT, parseHex } from '../lib/color.js';
import { sameKey } from '../lib/same_key.js';

const AUTOLOCK = [[0, 'Никогда'], [1, 'Через 1 минуту'], [5, 'Через 5 минут'], [15, 'Через 15 минут'], [30, 'Через 30 минут'], [60, 'Через час']];
const CLEAR = [[0, 'Никогда'], [10, 'Через 10 секунд'], [30, 'Через 30 секунд'], [60, 'Через минуту'], [120, 'Через 2 минуты']];
const THEMES = [['system', 'Как в системе'], ['light', 'Светлая'], ['dark', 'Тёмная']];
const ACCENTS = [['#4f6bed', 'Синий'], ['#2e9e6b', 'Зелёный'], ['#c64600', 'Оранжевый'], ['#c01c60', 'Малиновый'], ['#8140c8', 'Фиолетовый'], ['#5e5e6e', 'Графит']];

function set(key, value) {
  return commands.setSetting(key, value).catch((error) => toast(error.message, { error: true }));
}

// A drop-down whose options include the stored value even when it is not one
// of the usual choices (another program, or an older version, may have set it).
function choice(options, current, unit) {
  const list = options.some(([v]) => v === current) ? options : [...options, [current, `${current} ${unit}`]];
  return selectInput(list, current);
}

function themeChoice(settings) {
  const group = uid('theme');
  const chosen = ['light', 'dark'].includes(settings.theme) ? settings.theme : 'system';
  const themes = h('div', { class: 'segmented', role: 'radiogroup', 'aria-labelledby': `${group}-l` },
    THEMES.map(([value, label]) => {
      const id = `${group}-${value}`;
      const radio = h('input', { type: 'radio', name: group, id, value, checked: chosen === value });
      radio.addEventListener('change', () => radio.checked && set('theme', value));
      return h('span', { class: 'segment' }, radio, h('label', { for: id, text: label }));
    }));
  return row({ label: 'Тема', labelId: `${group}-l`, control: themes });
}

function accentChoice(settings) {
  const accentNow = parseHex(settings.accent) ? settings.accent.toLowerCase() : DEFAULT_ACCENT;
  const labelId = uid('accent');
  const swatches = h('div', { class: 'swatches', role: 'radiogroup', 'aria-labelledby': labelId },
    ACCENTS.map(([value, label]) => {
      const id = uid('acc');
      const radio = h('input', { type: 'radio', name: 'accent', id, value, checked: accentNow === value });
      radio.addEventListener('change', () => radio.checked && set('accent', value));
      const swatch = h('label', { for: id, class: 'swatch', title: label }, h('span', { class: 'visually-hidden', text: label }));
      swatch.style.setProperty('--swatch', value);
      return h('span', { class: 'swatch-item' }, radio, swatch);
    }));
  // The engine never lets Tab reach a colour input, so a button stands for
  // it (showing the colour) and opens its chooser.
  const custom = h('input', { type: 'color', class: 'color-input', value: accentNow, tabindex: '-1', 'aria-hidden': 'true' });
  custom.addEventListener('change', () => set('accent', custom.value));
  const pick = h('button', { type: 'button', class: 'color-button', 'aria-label': 'Свой цвет', title: 'Свой цвет', onclick: () => custom.click() });
  pick.style.setProperty('--swatch', accentNow);
  return row({ label: 'Акцентный цвет', labelId, control: h('div', { class: 'accent-row' }, swatches, h('span', { class: 'color-pick' }, custom, pick)) });
}

function appearanceRows(settings) {
  const icons = switchInput(settings.icons !== false, uid('icons'));
  icons.addEventListener('change', () => set('icons', icons.checked));
  return [
    themeChoice(settings),
    accentChoice(settings),
    row({ label: 'Значки сайтов', hint: 'Загружаются с самих сайтов', input: icons, control: icons }),
  ];
}

function lockingRows(settings) {
  const autolock = choice(AUTOLOCK, settings.autolock ?? 5, 'мин');
  autolock.el.addEventListener('change', () => set('autolock', Number(autolock.el.value)));
  const clear = choice(CLEAR, settings.clear ?? 30, 'с');
  clear.el.addEventListener('change', () => set('clear', Number(clear.el.value)));
  const onClose = switchInput(settings.lockonclose !== false, uid('close'));
  onClose.addEventListener('change', () => set('lockonclose', onClose.checked));
  return [
    row({ label: 'Закрывать хранилище без дела', hint: 'И при блокировке экрана или сне', input: autolock.el, control: autolock.control }),
    row({ label: 'Блокировать при закрытии окна', input: onClose, control: onClose }),
    row({ label: 'Очищать скопированные пароли и коды', input: clear.el, control: clear.control }),
  ];
}

function masterPassword() {
  const old = passwordInput();
  const fresh = passwordInput({ autocomplete: 'new-password', name: 'new' });
  const again = passwordInput({ autocomplete: 'new-password', name: 'again' });
  const oldField = field({ label: 'Текущий мастер-пароль', input: old.input, control: old.control });
  const freshField = field({ label: 'Новый мастер-пароль', input: fresh.input, control: fresh.control, hint: `Не короче ${MIN_MASTER_LENGTH} символов` });
  const againField = field({ label: 'Повторите новый', input: again.input, control: again.control });
  const submit = h('button', { type: 'submit', class: 'button' }, 'Сменить мастер-пароль');
  const meter = createMasterMeter(fresh.input, 'Надёжность нового мастер-пароля');
  const form = h('form', { class: 'subform', novalidate: true, 'aria-labelledby': 'master-title' },
    h('h4', { id: 'master-title', class: 'pref-label', text: 'Мастер-пароль' }),
    oldField.wrap, old.caps, freshField.wrap, fresh.caps, meter.root, againField.wrap, again.caps, h('div', { class: 'actions' }, submit));
  form.addEventListener('input', () => [oldField, freshField, againField].forEach((f) => f.setError('')));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (isBusy(submit)) return;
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
    await whileBusy(submit, async () => {
      try {
        await commands.changeMasterPassword(old.input.value, fresh.input.value);
        for (const p of [old, fresh, again]) p.input.value = '';
        meter.refresh();
        toast('Мастер-пароль изменён');
      } catch (error) {
        (error.code === commands.WRONG_MASTER_PASSWORD ? oldField : freshField).setError(error.message);
      }
    });
  });
  return {
    el: h('div', { class: 'pref-block' }, form),
    clear() {
      meter.destroy();
      [old, fresh, again].forEach((p) => { p.input.value = ''; });
    },
  };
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
      await commands.wipe();
    } catch (error) {
      toast(error.message, { error: true });
    }
  });
  return card('Опасная зона', { id: 'danger-title', className: 'danger-zone' },
    h('div', { class: 'pref-block' },
      h('p', { text: 'Стирание удаляет хранилище с этого компьютера. Если вы вошли в аккаунт, копия на сервере останется, и после входа записи вернутся. Без аккаунта записи пропадут навсегда.' }),
      confirmField.wrap, h('div', { class: 'actions' }, button)));
}

// `section`: the group to bring into view first ("account" from the header's sync status).
export function createSettings(state, { section = '' } = {}) {
  const headingId = uid('h');
  const password = masterPassword();
  const account = accountSection(state);
  const browsers = browsersSection(state);
  // The rows drawn from the settings, drawn anew when they change.
  const looks = h('div', { class: 'pref-rows' });
  const locks = h('div', { class: 'pref-rows' });
  const groups = {
    appearance: card('Внешний вид', {}, looks),
    security: card('Безопасность', {}, locks, password.el),
    account: card('Аккаунт и синхронизация', { id: 'account-title' }, account.el),
    browsers: card('Браузеры', {}, browsers.el),
    data: card('Данные', {}, transferBlocks()),
    danger: dangerZone(),
  };
  const root = h('div', { class: 'settings', 'aria-labelledby': headingId },
    h('h2', { id: headingId, text: 'Настройки' }), Object.values(groups));
  let shown = '';
  const render = (s) => {
    const key = sameKey(s.settings);
    if (key === shown) return;
    shown = key;
    // Keep focus where it was when the state comes back after a change.
    const controls = () => [...root.querySelectorAll('input, select, button')];
    const active = document.activeElement;
    const at = active && root.contains(active) ? controls().indexOf(active) : -1;
    looks.replaceChildren(...appearanceRows(s.settings));
    locks.replaceChildren(...lockingRows(s.settings));
    if (at >= 0) controls()[at]?.focus();
  };
  render(state);
  const first = () => (groups[section]?.querySelector('input, select, button') ?? root.querySelector('input, select, button'));
  return {
    root,
    focus() {
      const target = first();
      target?.focus();
      if (groups[section]) groups[section].scrollIntoView({ block: 'start' });
    },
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
