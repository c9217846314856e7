// Choosing the sync server: its address, then its certificate's fingerprint
// for the person to compare with the one `vault-hub serve` printed, and only
// on their confirmation the server is saved and used.

import * as commands from '../commands.js';
import { h, field, whileBusy, isBusy } from './dom.js';
import { groupFingerprint } from '../lib/format.js';

// `onSaved` runs once the server is saved; `onCancel`, when given, adds a
// button that leaves the form unchanged.
export function hubForm({ onSaved, onCancel, current = '' } = {}) {
  const address = field({
    label: 'Адрес сервера',
    input: h('input', { type: 'url', class: 'input', autocomplete: 'url', spellcheck: 'false', placeholder: 'https://hub.example.org:8443', value: current }),
    hint: 'Адрес, который дал тот, кто запустил сервер Vault.',
  });
  const check = h('button', { type: 'submit', class: 'button primary' }, 'Проверить сервер');
  const cancel = onCancel ? h('button', { type: 'button', class: 'button', text: 'Отмена', onclick: onCancel }) : null;
  const found = h('div', { class: 'hub-found', hidden: true });
  const form = h('form', { class: 'subform hub-form', novalidate: true }, address.wrap, h('div', { class: 'actions' }, check, cancel), found);

  const showFound = (probe) => {
    const pinned = !probe.trusted && probe.fingerprint;
    const save = h('button', { type: 'button', class: 'button primary' }, pinned ? 'Отпечаток совпадает, подключить' : 'Подключить');
    const error = h('p', { class: 'form-error', role: 'alert', hidden: true });
    save.addEventListener('click', async () => {
      if (isBusy(save)) return;
      const saved = await whileBusy(save, async () => {
        try {
          await commands.chooseHub(probe.url, pinned ? probe.fingerprint : '');
          return true;
        } catch (failure) {
          error.textContent = failure.message;
          error.hidden = false;
          return false;
        }
      });
      if (saved) onSaved?.(probe.url);
    });
    const words = !probe.fingerprint
      ? 'Сервер на этом компьютере, без шифрования: так можно только для проверки.'
      : probe.trusted
        ? 'Сертификат сервера заверен центром, которому доверяет система. Отпечаток для сверки:'
        : 'Сертификат сервера никем не заверен (так бывает у своего сервера). Сравните его отпечаток с тем, что напечатал vault-hub serve при запуске, знак в знак:';
    found.replaceChildren(
      h('p', { class: 'field-label', text: probe.url }),
      h('p', { text: words }),
      probe.fingerprint ? h('pre', { class: 'fingerprint mono', 'aria-label': 'Отпечаток сертификата SHA-256', text: groupFingerprint(probe.fingerprint) }) : null,
      h('div', { class: 'actions' }, save),
      error,
    );
    found.hidden = false;
    check.classList.remove('primary');  // the confirmation is the step that follows
    save.focus();
  };

  address.input.addEventListener('input', () => {
    address.setError('');
    check.classList.add('primary');
    found.hidden = true;
    found.replaceChildren();
  });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (isBusy(check)) return;
    found.hidden = true;
    const probe = await whileBusy(check, async () => {
      try {
        return await commands.probeHub(address.input.value);
      } catch (failure) {
        address.setError(failure.message);
        address.input.focus();
        return null;
      }
    });
    if (probe) showFound(probe);
  });
  return { el: form, focus: () => address.input.focus() };
}
