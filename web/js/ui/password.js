// A password input with a show/hide button and a Caps Lock warning; also
// for other secrets, named by `show` and `hide`.

import { h, icon } from './dom.js';
import { capsLockAfter } from '../lib/caps.js';

export function passwordInput({ autocomplete = 'current-password', name = 'password', show = 'Показать пароль', hide = 'Скрыть пароль' } = {}) {
  const input = h('input', {
    type: 'password',
    name,
    autocomplete,
    spellcheck: 'false',
    autocapitalize: 'off',
    class: 'input mono',
  });
  const reveal = h('button', {
    type: 'button',
    class: 'icon-button',
    'aria-label': show,
    'aria-pressed': 'false',
  });
  reveal.append(icon('eye'));
  reveal.addEventListener('click', () => {
    const shown = input.type === 'password';
    input.type = shown ? 'text' : 'password';
    reveal.setAttribute('aria-pressed', String(shown));
    reveal.setAttribute('aria-label', shown ? hide : show);
    reveal.replaceChildren(icon(shown ? 'eye-off' : 'eye'));
  });
  const caps = h('p', { class: 'caps-hint', role: 'status', hidden: true, text: 'Включён Caps Lock' });
  const watchCaps = (event) => {
    caps.hidden = !capsLockAfter(event, !caps.hidden);
  };
  input.addEventListener('keydown', watchCaps);
  input.addEventListener('keyup', watchCaps);
  input.addEventListener('blur', () => {
    caps.hidden = true;
  });
  const control = h('div', { class: 'input-group' }, input, reveal);
  return { input, control, caps, hide() {
    if (input.type !== 'password') reveal.click();
  } };
}
