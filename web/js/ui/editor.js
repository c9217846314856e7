// The editor for logins, notes and one-time codes. A new item starts blank;
// an existing one keeps every key the page does not edit. Errors are shown at
// the field they concern; the generator opens inline in the password field.

import * as commands from '../commands.js';
import { h, field, icon, uid, selectInput, whileBusy, isBusy } from './dom.js';
import { confirmDialog } from './confirm.js';
import { passwordInput } from './password.js';
import { createGenerator } from './generator.js';
import { createMeter } from './meter.js';
import { ALGORITHMS, TYPE_NAMES, blankItem, editedItem, normalizeSecret, sameCode, titleOf, totpProblems } from '../lib/items.js';

// A new item's heading, in the gender of its type.
const NEW_TITLES = { login: 'Новый логин', note: 'Новая заметка', totp: 'Новый одноразовый код' };

function textInput(value, attrs = {}) {
  return h('input', { type: 'text', class: 'input', value: value ?? '', spellcheck: 'false', ...attrs });
}

// The site's address, for a login and (optional) for a one-time code.
function siteField(item, hint) {
  return field({ label: 'Сайт', input: textInput(item.url, { type: 'url', inputmode: 'url', placeholder: 'example.org' }), hint });
}

// A drop-down as a field takes it: the <select> is the input, its box the control.
function select(options, value) {
  const { el, control } = selectInput(options, value);
  return { input: el, control };
}

function loginFields(item, fields, generate) {
  const pass = passwordInput({ autocomplete: 'new-password', name: 'pass' });
  pass.input.value = item.pass ?? '';
  const genButton = h('button', {
    type: 'button',
    class: 'icon-button',
    'aria-label': 'Сгенерировать пароль',
    title: 'Сгенерировать пароль',
    'aria-expanded': 'false',
  }, icon('dice'));
  pass.control.append(genButton);
  const genSlot = h('div', { class: 'gen-slot' });
  genButton.addEventListener('click', () => {
    const open = genButton.getAttribute('aria-expanded') !== 'true';
    genButton.setAttribute('aria-expanded', String(open));
    genSlot.replaceChildren();
    if (!open) return;
    const gen = createGenerator({
      heading: 'Новый пароль',
      onUse(value) {
        pass.input.value = value;
        pass.input.dispatchEvent(new Event('input'));
        genButton.click();
        pass.input.focus();
      },
    });
    genSlot.append(gen.root);
    gen.focus();
  });
  fields.title = field({ label: 'Название', input: textInput(item.title, { autocomplete: 'off' }) });
  fields.user = field({ label: 'Имя пользователя', input: textInput(item.user, { autocomplete: 'off' }) });
  fields.pass = field({ label: 'Пароль', input: pass.input, control: pass.control });
  fields.url = siteField(item);
  fields.notes = field({ label: 'Заметки', input: h('textarea', { class: 'input', rows: 4, value: item.notes ?? '' }) });
  // The item's own words make a password built on them weaker.
  const meter = createMeter(pass.input, {
    words: () => ({ title: fields.title.input.value, user: fields.user.input.value, url: fields.url.input.value }),
  });
  for (const key of ['title', 'user', 'url']) fields[key].input.addEventListener('input', meter.refresh);
  if (generate) queueMicrotask(() => genButton.click());
  return [fields.title.wrap, fields.user.wrap, fields.pass.wrap, pass.caps, meter.root, genSlot, fields.url.wrap, fields.notes.wrap];
}

function noteFields(item, fields) {
  fields.title = field({ label: 'Название', input: textInput(item.title, { autocomplete: 'off' }) });
  fields.notes = field({ label: 'Текст', input: h('textarea', { class: 'input', rows: 12, value: item.notes ?? '' }) });
  return [fields.title.wrap, fields.notes.wrap];
}

function totpFields(item, fields, isNew) {
  fields.issuer = field({ label: 'Сервис', input: textInput(item.issuer, { autocomplete: 'off' }) });
  fields.account = field({ label: 'Учётная запись', input: textInput(item.account, { autocomplete: 'off' }) });
  fields.url = siteField(item, 'Необязательно: на этом сайте браузер предложит код');
  // The key makes every code: hidden like a password until asked for.
  const secret = passwordInput({ autocomplete: 'off', name: 'secret', show: 'Показать ключ', hide: 'Скрыть ключ' });
  secret.input.value = item.secret ?? '';
  fields.secret = field({
    label: 'Секретный ключ',
    input: secret.input,
    control: secret.control,
    hint: 'Буквы и цифры, которые сайт показывает рядом с QR-кодом',
  });
  fields.digits = field({ label: 'Цифр в коде', ...select([[6, '6'], [7, '7'], [8, '8']], item.digits ?? 6) });
  fields.period = field({ label: 'Период, секунд', input: h('input', { type: 'number', class: 'input small', min: 1, max: 300, value: item.period ?? 30 }) });
  fields.algo = field({ label: 'Алгоритм', ...select(ALGORITHMS.map((a) => [a, a]), item.algo ?? 'SHA1') });

  const fill = (parsed) => {
    for (const key of ['issuer', 'account', 'secret']) fields[key].input.value = typeof parsed[key] === 'string' ? parsed[key] : '';
    fields.digits.input.value = String(parsed.digits ?? 6);
    fields.period.input.value = String(parsed.period ?? 30);
    fields.algo.input.value = ALGORITHMS.includes(parsed.algo) ? parsed.algo : 'SHA1';
    for (const key of Object.keys(fields)) fields[key].setError('');
  };

  // A link's error is about that link: it goes once the field or the form is edited.
  const link = field({
    label: 'Ссылка otpauth://',
    input: textInput('', { class: 'input mono', placeholder: 'otpauth://totp/…', autocomplete: 'off' }),
    hint: 'Вставьте ссылку, и поля ниже заполнятся сами',
  });
  fields.link = link;
  for (const key of ['issuer', 'account', 'secret']) fields[key].input.addEventListener('input', () => link.setError(''));
  const parse = async () => {
    const uri = link.input.value.trim();
    if (!uri) return false;
    try {
      fill(await commands.parseTotpLink(uri));
      link.setError('');
      link.input.value = '';
      fields.issuer.input.focus();
      return true;
    } catch (error) {
      link.setError(error.message);
      return false;
    }
  };
  link.input.addEventListener('paste', () => setTimeout(parse, 0));
  link.input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      parse();
    }
  });
  const fromImage = h('button', { type: 'button', class: 'button' }, icon('qr'), 'Из картинки с QR-кодом');
  fromImage.addEventListener('click', async () => {
    try {
      const found = await commands.readQrImage();
      if (typeof found !== 'string') return;
      link.input.value = found;
      // What the picture held was not a code's link: it is not left behind as if typed.
      if (!(await parse())) link.input.value = '';
    } catch (error) {
      link.setError(error.message);
    }
  });
  const details = h('details', { class: 'advanced', open: !isNew && ((item.digits ?? 6) !== 6 || (item.period ?? 30) !== 30 || (item.algo ?? 'SHA1') !== 'SHA1') },
    h('summary', { text: 'Параметры кода' }),
    h('div', { class: 'field-row' }, fields.digits.wrap, fields.period.wrap, fields.algo.wrap));
  return [
    h('div', { class: 'link-box' }, link.wrap, fromImage),
    fields.issuer.wrap, fields.account.wrap, fields.url.wrap, fields.secret.wrap, details,
  ];
}

function readForm(type, fields) {
  const value = (key) => fields[key].input.value;
  switch (type) {
    case 'login':
      return { title: value('title').trim(), user: value('user').trim(), pass: value('pass'), url: value('url').trim(), notes: value('notes') };
    case 'note':
      return { title: value('title').trim(), notes: value('notes') };
    default:
      return {
        issuer: value('issuer').trim(),
        account: value('account').trim(),
        url: value('url').trim(),
        secret: normalizeSecret(value('secret')),
        digits: Number(value('digits')),
        period: Number(value('period')),
        algo: value('algo'),
      };
  }
}

// A one-time code already in the vault with the same issuer, account and
// secret: saving it again makes a second row that shows the same codes.
function duplicateAsked(item, values, items) {
  const twin = items().find((other) => other.id !== item.id && sameCode(other, values));
  if (!twin) return Promise.resolve(true);
  return confirmDialog({
    title: 'Такой код уже есть',
    message: `«${titleOf(twin)}» уже даёт коды с этим ключом для этой учётной записи. Сохранить ещё одну запись с теми же кодами?`,
    confirm: 'Сохранить вторую',
    cancel: 'Не сохранять',
  });
}

// `generate`: a login opens with the generator ready (to replace a weak password).
// `items()`: the vault's items, to warn of a one-time code saved twice.
export function createEditor(original, { onSaved, onCancel, generate = false, items = () => [] }) {
  const isNew = !original.id;
  const item = isNew ? blankItem(original.t) : original;
  const fields = {};
  const parts = item.t === 'login' ? loginFields(item, fields, generate) : item.t === 'note' ? noteFields(item, fields) : totpFields(item, fields, isNew);
  const headingId = uid('h');
  const formError = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const save = h('button', { type: 'submit', class: 'button primary', text: 'Сохранить' });
  const cancel = h('button', { type: 'button', class: 'button', text: 'Отмена', onclick: () => onCancel() });
  const form = h('form', { class: 'editor', novalidate: true, 'aria-labelledby': headingId },
    h('h2', { id: headingId, text: isNew ? NEW_TITLES[item.t] : `Изменить: ${TYPE_NAMES[item.t].toLowerCase()}` }),
    parts, formError, h('div', { class: 'actions' }, save, cancel));
  const initial = JSON.stringify(readForm(item.t, fields));

  form.addEventListener('input', (event) => {
    for (const f of Object.values(fields)) if (f.input === event.target) f.setError('');
  });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const values = readForm(item.t, fields);
    formError.hidden = true;
    if (item.t === 'totp') {
      const problems = totpProblems(values);
      for (const [key, f] of Object.entries(fields)) f.setError(problems[key] ?? '');
      const first = Object.keys(fields).find((key) => problems[key]);
      if (first) {
        if (['digits', 'period', 'algo'].includes(first)) form.querySelector('details.advanced').open = true;
        fields[first].input.focus();
        return;
      }
    } else if (!Object.values(values).some((v) => v !== '')) {
      fields.title.setError('Заполните хотя бы одно поле');
      fields.title.input.focus();
      return;
    }
    if (isBusy(save)) return;
    if (item.t === 'totp' && !(await duplicateAsked(item, values, items))) return;
    const id = await whileBusy(save, async () => {
      try {
        return await commands.saveItem(editedItem(item, values));
      } catch (error) {
        formError.textContent = error.message;
        formError.hidden = false;
        return null;
      }
    });
    if (id) onSaved(id);
  });
  form.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.defaultPrevented) {
      event.preventDefault();
      onCancel();
    }
  });

  return {
    root: form,
    focus: () => form.querySelector('input, textarea')?.focus(),
    dirty: () => JSON.stringify(readForm(item.t, fields)) !== initial,
    destroy() {
      form.querySelectorAll('input, textarea').forEach((input) => {
        input.value = '';
      });
    },
  };
}
