// One item, read: its fields with copy buttons, the password masked until
// asked for, a live code for one-time-code items, and edit and delete.

import { h, icon, uid } from './dom.js';
import { copy } from './clipboard.js';
import { codeOf, watchCodes } from './codes.js';
import { setRingOn, ringSvg } from './ring.js';
import { TYPE_NAMES, text, titleOf, domainOf, tileOf, iconDomainOf } from '../lib/items.js';
import { iconOf } from './icons.js';
import { dateAndTime, groupCode } from '../lib/format.js';
import { endingSoon } from '../lib/countdown.js';

function copyButton(label, value, done, sensitive) {
  return h('button', {
    type: 'button',
    class: 'icon-button',
    'aria-label': label,
    title: label,
    onclick: () => copy(value, done, { sensitive }),
  }, icon('copy'));
}

function row(label, valueEl, ...buttons) {
  const id = uid('v');
  valueEl.id = id;
  return h('div', { class: 'prop' },
    h('span', { class: 'prop-label', id: `${id}-l`, text: label }),
    h('div', { class: 'prop-value', role: 'group', 'aria-labelledby': `${id}-l` }, valueEl, ...buttons));
}

function plainRow(label, value, { copyLabel, done } = {}) {
  if (!value) return null;
  return row(label, h('span', { class: 'value', text: value }),
    copyLabel ? copyButton(copyLabel, value, done, false) : null);
}

// A login's or a one-time code's site.
function siteRow(item) {
  return plainRow('Сайт', text(item, 'url'), { copyLabel: 'Скопировать адрес', done: 'Адрес скопирован' });
}

function passwordRow(pass) {
  if (!pass) return null;
  const value = h('span', { class: 'value mono masked', text: '••••••••••' });
  const reveal = h('button', { type: 'button', class: 'icon-button', 'aria-pressed': 'false', 'aria-label': 'Показать пароль', title: 'Показать пароль' }, icon('eye'));
  reveal.addEventListener('click', () => {
    const show = reveal.getAttribute('aria-pressed') !== 'true';
    value.textContent = show ? pass : '••••••••••';
    value.classList.toggle('masked', !show);
    reveal.setAttribute('aria-pressed', String(show));
    reveal.setAttribute('aria-label', show ? 'Скрыть пароль' : 'Показать пароль');
    reveal.replaceChildren(icon(show ? 'eye-off' : 'eye'));
  });
  return row('Пароль', value, reveal, copyButton('Скопировать пароль', pass, 'Пароль скопирован', true));
}

// `label` as the editor names the same field: a login's notes, a note's text.
function notesBlock(notes, label = 'Заметки') {
  if (!notes) return null;
  return h('div', { class: 'prop' }, h('span', { class: 'prop-label', text: label }), h('p', { class: 'notes', text: notes }));
}

function codeBlock(item, cleanups) {
  const code = h('span', { class: 'code-digits mono' });
  const left = h('span', { class: 'code-left' });
  const dial = ringSvg(28);
  const button = h('button', { type: 'button', class: 'code-button', 'aria-describedby': '' }, code, dial);
  const leftId = uid('left');
  left.id = leftId;
  button.setAttribute('aria-describedby', leftId);
  const hint = h('p', { class: 'field-hint', text: 'Нажмите на код, чтобы скопировать' });
  const missing = h('p', { class: 'field-error', text: 'Код не получается: проверьте секретный ключ и параметры', hidden: true });
  // The next code's line keeps its height while empty, so the block does not
  // grow in a period's last seconds.
  const next = h('p', { class: 'code-next', 'aria-hidden': 'true', text: '\u00a0' });
  const setNext = (words) => {
    next.textContent = words || '\u00a0';
    next.setAttribute('aria-hidden', String(!words));
  };
  let current = '';
  button.addEventListener('click', () => current && copy(current, 'Код скопирован', { sensitive: true }));
  const paint = () => {
    const c = codeOf(item.id);
    current = c?.code ?? '';
    button.hidden = !c;
    missing.hidden = Boolean(c);
    if (!c) return;
    code.textContent = groupCode(c.code);
    button.setAttribute('aria-label', `Код ${groupCode(c.code)}, скопировать`); // holds the visible text
    left.textContent = endingSoon(c.remaining, c.period) ? `Сменится через ${c.remaining} с` : `Ещё ${c.remaining} с`;
    left.classList.toggle('ending', endingSoon(c.remaining, c.period));
    setRingOn(dial, c.remaining, c.period);
    setNext(endingSoon(c.remaining, c.period) ? `Следующий: ${groupCode(c.next)}` : '');
  };
  cleanups.push(watchCodes(paint));
  paint();
  return h('div', { class: 'code-block' }, button, left, next, hint, missing);
}

function passkeyRows(item) {
  const known = [
    ['Сайт', text(item, 'rpId') || text(item, 'rp')],
    ['Пользователь', text(item, 'userName') || text(item, 'user')],
  ];
  const created = typeof item.created === 'number' ? dateAndTime(item.created) : '';
  return [
    ...known.map(([label, value]) => plainRow(label, value)),
    created ? plainRow('Создан', created) : null,
    h('p', { class: 'field-hint', text: 'Ключи доступа можно только смотреть: их создают и меняют сайты.' }),
  ];
}

// `icons`: the site's icon in place of the letter, as the list shows it.
export function createDetail(item, { onEdit, onDelete, icons = true }) {
  const cleanups = [];
  const title = titleOf(item);
  const { letter, tint } = tileOf(item, title);
  const tile = h('span', { class: 'tile large', 'aria-hidden': 'true', text: letter });
  tile.style.setProperty('--tile', `var(--tint-${tint})`);
  const showIcon = (url) => {
    if (!url) return;
    tile.replaceChildren(h('img', { src: url, alt: '', width: 32, height: 32 }));
    tile.classList.add('has-icon');
    tile.style.removeProperty('--tile');
  };
  const domain = icons ? iconDomainOf(item) : '';
  if (domain) showIcon(iconOf(domain, showIcon));
  const headingId = uid('h');

  let body;
  switch (item.t) {
    case 'login':
      body = [
        plainRow('Имя пользователя', text(item, 'user'), { copyLabel: 'Скопировать имя пользователя', done: 'Имя пользователя скопировано' }),
        passwordRow(text(item, 'pass')),
        siteRow(item),
        notesBlock(text(item, 'notes')),
      ];
      break;
    case 'note':
      body = [notesBlock(text(item, 'notes'), 'Текст')];
      break;
    case 'totp':
      body = [
        codeBlock(item, cleanups),
        plainRow('Сервис', text(item, 'issuer')),
        plainRow('Учётная запись', text(item, 'account'), { copyLabel: 'Скопировать учётную запись', done: 'Учётная запись скопирована' }),
        siteRow(item),
      ];
      break;
    default:
      body = passkeyRows(item);
  }

  const editable = item.t !== 'passkey';
  const editButton = editable
    ? h('button', { type: 'button', class: 'button', onclick: () => onEdit(item) }, icon('edit'), 'Изменить')
    : null;
  const deleteButton = h('button', { type: 'button', class: 'button danger-text', onclick: () => onDelete(item) }, icon('trash'), 'Удалить');
  const updated = typeof item.updated === 'number' && item.updated > 0
    ? h('p', { class: 'meta', text: `Изменено ${dateAndTime(item.updated)}` })
    : null;
  const site = domainOf(item.url);

  const health = h('div', { class: 'detail-health' });
  const root = h('article', { class: 'detail', 'aria-labelledby': headingId, tabindex: '-1' },
    h('header', { class: 'detail-head' }, tile,
      h('div', {},
        h('h2', { id: headingId, text: title }),
        h('p', { class: 'meta', text: site && site !== title ? `${TYPE_NAMES[item.t]} · ${site}` : TYPE_NAMES[item.t] ?? '' }))),
    health,
    h('div', { class: 'props' }, body),
    updated,
    h('div', { class: 'actions' }, editButton, deleteButton));

  return {
    root,
    item,
    focus: () => (root.querySelector('.code-button:not([hidden]), .prop-value button, .actions button') ?? root).focus(),
    // The password's problems from the health report (a list of chips), or none.
    setHealth: (chips) => health.replaceChildren(...(chips ? [chips] : [])),
    destroy: () => cleanups.forEach((stop) => stop()),
  };
}
