// The one strength meter: five segments filled and coloured by the native
// estimator's grade as the health report judges it (a short password is weak
// whatever its grade; the worst grade is one red segment, never an empty bar),
// with the grade and the estimator's hint under it. Answers that arrive for
// a password no longer in the field are dropped.

import * as commands from '../commands.js';
import { h } from './dom.js';
import { graded, meterText } from '../lib/health.js';
import { MIN_MASTER_LENGTH, lengthOf } from '../lib/strength.js';
import { countOf } from '../lib/format.js';

const CHARACTERS = { one: 'символ', few: 'символа', many: 'символов', other: 'символа' };

// `words()` gives the item's own title, user and site, which make a
// password easier to guess when it is built on them; `note(password)` may
// give a text that says more than the grade (a length rule not met yet).
export function createMeter(input, { words = () => ({}), note = () => '', label = 'Надёжность пароля' } = {}) {
  const segments = Array.from({ length: 5 }, () => h('span', { class: 'meter-segment' }));
  const bar = h('div', {
    class: 'strength-bar', role: 'meter', 'aria-label': label, 'aria-valuemin': 0, 'aria-valuemax': 4, 'aria-valuenow': 0,
  }, segments);
  const text = h('p', { class: 'meter-text', 'aria-live': 'polite' });
  const root = h('div', { class: 'strength', 'data-score': 'none' }, bar, text);
  let asked = 0;
  let timer = 0;

  function show(result, password) {
    const grade = password ? graded(result) : null;
    root.dataset.score = grade ? String(grade.score) : 'none';
    bar.setAttribute('aria-valuenow', String(grade?.score ?? 0));
    bar.setAttribute('aria-valuetext', grade ? grade.word : 'Пароль не введён');
    text.textContent = (password && note(password)) || meterText(result, password);
  }

  async function measure() {
    const password = input.value;
    const ticket = ++asked;
    if (!password) {
      show(null, '');
      return;
    }
    try {
      const result = await commands.passwordStrength(password, words());
      if (ticket === asked) show(result, password);
    } catch {
      if (ticket === asked) show(null, '');
    }
  }

  // A key press answers within a frame or two; a burst of keys asks once.
  function soon() {
    clearTimeout(timer);
    timer = setTimeout(measure, 60);
  }

  input.addEventListener('input', soon);
  measure();
  return {
    root,
    refresh: soon,
    destroy() {
      clearTimeout(timer);
      asked += 1;
      input.removeEventListener('input', soon);
    },
  };
}

// The meter for a master password (and a backup's, which has the same
// minimum): until the minimum length is reached it says how far it is.
export function createMasterMeter(input, label = 'Надёжность мастер-пароля') {
  return createMeter(input, {
    label,
    note: (value) => (lengthOf(value) < MIN_MASTER_LENGTH ? `Ещё ${countOf(MIN_MASTER_LENGTH - lengthOf(value), CHARACTERS)} до минимума` : ''),
  });
}
