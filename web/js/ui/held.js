// After a relock (the master password was changed on another device), the
// changes made here before it are held aside, sealed under the previous
// master password. This offer brings them back: with that password they are
// sealed again under the current one and synchronised.

import * as commands from '../commands.js';
import { h, field, whileBusy, isBusy } from './dom.js';
import { passwordInput } from './password.js';
import { toast } from './toast.js';
import { CHANGES, countOf, namedItems, plural, recoveredMessage } from '../lib/format.js';
const WAIT = { one: 'ждёт', few: 'ждут', many: 'ждут', other: 'ждут' };

// Asks the native side how many changes are held and to which items; `show`
// gets the banner element, or nothing when none are held (or this build
// keeps none). `titleOf(id)` names an item of the vault, or gives nothing
// for one made here, which only the held change knows.
export async function heldChangesOffer(show, titleOf) {
  let count = 0;
  let ids = [];
  try {
    count = Number(await commands.heldCount()) || 0;
    if (count > 0) ids = await commands.heldItems();
  } catch {
    return;
  }
  if (count <= 0) return;
  const titles = (Array.isArray(ids) ? ids : []).map((id) => titleOf(id));
  const named = titles.filter(Boolean);
  const password = passwordInput();
  const pf = field({ label: 'Прежний мастер-пароль', input: password.input, control: password.control });
  const submit = h('button', { type: 'submit', class: 'button primary', text: 'Вернуть изменения' });
  const later = h('button', { type: 'button', class: 'button', text: 'Позже' });
  const form = h('form', { class: 'banner', 'aria-labelledby': 'held-title', novalidate: true },
    h('h2', { id: 'held-title', text: `${countOf(count, CHANGES)} ${plural(count, WAIT)} возврата` }),
    h('p', { text: `Мастер-пароль сменили на другом устройстве, а сделанное здесь до этого (${namedItems(named, titles.length - named.length)}) зашифровано прежним паролем. Введите его, чтобы вернуть изменения в хранилище.` }),
    pf.wrap, password.caps, h('div', { class: 'actions' }, submit, later));
  later.addEventListener('click', () => {
    password.input.value = '';
    form.remove();
  });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (isBusy(submit)) return;
    await whileBusy(submit, async () => {
      try {
        const result = await commands.recoverHeld(password.input.value);
        password.input.value = '';
        form.remove();
        toast(recoveredMessage(result));
      } catch (error) {
        pf.setError(error.message);
        password.input.focus();
      }
    });
  });
  show(form, () => {
    password.input.value = '';
  });
}
