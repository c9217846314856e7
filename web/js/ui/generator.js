// The password generator: length and every switch of "gen", regenerate and
// copy. Shown on its own and inline in the editor's password field, where
// "Подставить" puts the password into the field.

import * as commands from '../commands.js';
import { h, uid, icon } from './dom.js';
import { copy } from './clipboard.js';
import { toast } from './toast.js';
import { lockedClasses } from '../lib/classes.js';

// Kept for the session so the generator opens as it was left.
const options = { length: 20, lower: true, upper: true, digits: true, symbols: true, ambiguous: false };

const SWITCHES = [
  ['lower', 'Строчные буквы (a–z)'],
  ['upper', 'Заглавные буквы (A–Z)'],
  ['digits', 'Цифры (0–9)'],
  ['symbols', 'Символы (!@#…)'],
  ['ambiguous', 'Разрешить похожие символы (O и 0, l и 1)'],
];

export function createGenerator({ onUse = null, heading = 'Генератор паролей' } = {}) {
  const id = uid('gen');
  const output = h('output', { class: 'gen-output mono', id: `${id}-out`, 'aria-live': 'polite', 'aria-label': 'Пароль' });
  const range = h('input', { type: 'range', min: 4, max: 128, value: options.length, id: `${id}-range`, 'aria-label': 'Длина' });
  const number = h('input', { type: 'number', min: 4, max: 128, value: options.length, class: 'input small', id: `${id}-len` });
  const boxes = new Map();
  // The last class left on cannot be turned off: its switch is disabled.
  const lockLastClass = () => {
    const locked = lockedClasses(options);
    for (const [key, box] of boxes) box.disabled = locked.includes(key);
  };
  const switches = SWITCHES.map(([key, label]) => {
    const box = h('input', { type: 'checkbox', id: `${id}-${key}`, checked: options[key] });
    boxes.set(key, box);
    box.addEventListener('change', () => {
      options[key] = box.checked;
      lockLastClass();
      generate();
    });
    return h('div', { class: 'check' }, box, h('label', { for: `${id}-${key}`, text: label }));
  });
  lockLastClass();
  let current = '';
  let request = 0;

  async function generate() {
    const mine = (request += 1);
    try {
      const value = await commands.generatePassword(options);
      if (mine !== request) return;
      current = typeof value === 'string' ? value : '';
      output.textContent = current;
    } catch (error) {
      toast(error.message, { error: true });
    }
  }

  function setLength(value, from) {
    const n = Math.max(4, Math.min(128, Math.round(Number(value)) || 20));
    options.length = n;
    if (from !== range) range.value = n;
    if (from !== number) number.value = n;
    generate();
  }
  range.addEventListener('input', () => setLength(range.value, range));
  number.addEventListener('change', () => setLength(number.value, number));

  const again = h('button', { type: 'button', class: 'button', onclick: generate }, icon('refresh'), 'Ещё вариант');
  const copyButton = h('button', {
    type: 'button',
    class: 'button',
    onclick: () => current && copy(current, 'Пароль скопирован'),
  }, icon('copy'), 'Скопировать');
  const use = onUse
    ? h('button', { type: 'button', class: 'button primary', onclick: () => current && onUse(current) }, 'Подставить')
    : null;

  const root = h(
    'section',
    { class: onUse ? 'generator inline' : 'generator', 'aria-labelledby': `${id}-title` },
    h(onUse ? 'h3' : 'h2', { id: `${id}-title`, text: heading }),
    output,
    h('div', { class: 'gen-length' }, h('label', { for: `${id}-len`, text: 'Длина' }), range, number),
    h('div', { class: 'gen-switches' }, switches),
    h('div', { class: 'actions' }, again, copyButton, use),
  );
  generate();
  return { root, focus: () => again.focus() };
}
