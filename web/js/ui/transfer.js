// Import and export in the settings: one file button (and a field for
// pasted links) for every format an import reads, said what it found before
// anything is saved; the encrypted backup and its restore; the logins as CSV,
// the codes as otpauth:// links or as QR images for a phone, each after a
// warning that what leaves is not encrypted.

import * as commands from '../commands.js';
import { h, field, icon, uid, whileBusy, isBusy, openDialog } from './dom.js';
import { toast } from './toast.js';
import { confirmDialog } from './confirm.js';
import { passwordInput } from './password.js';
import { codeImagesDialog } from './code_images.js';
import { createMasterMeter } from './meter.js';
import { MIN_MASTER_LENGTH, lengthOf } from '../lib/strength.js';
import { countOf, ITEMS } from '../lib/format.js';
import { foundText, formatsText, restoredText, fileForImport } from '../lib/transfer.js';

// Saves bytes the page made (a code's picture) through the app's save dialog (mode 0600).
function download(text, name, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = h('a', { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A form on the page's one <dialog>: resolves when it closes. `submit`
// returns true to close it; it shows its own errors otherwise.
function formDialog({ title, lead, fields, confirm, submit }) {
  const dialog = document.getElementById('dialog');
  return new Promise((resolve) => {
    const titleId = uid('dialog-title');
    const leadId = uid('dialog-lead');
    const ok = h('button', { type: 'submit', class: 'button primary', text: confirm });
    const cancel = h('button', { type: 'button', class: 'button', text: 'Отмена', onclick: () => dialog.close('cancel') });
    const form = h('form', { class: 'dialog-form', novalidate: true },
      h('h2', { id: titleId, text: title }), h('p', { id: leadId, text: lead }), fields,
      h('div', { class: 'dialog-actions' }, cancel, ok));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (isBusy(ok)) return;
      if (await whileBusy(ok, submit)) dialog.close('ok');
    });
    openDialog([form], { title: titleId, message: leadId, closed: (answer) => resolve(answer === 'ok') });
    form.querySelector('input')?.focus();
  });
}

function backupDialog(report) {
  const first = passwordInput({ autocomplete: 'new-password', name: 'backup' });
  const second = passwordInput({ autocomplete: 'new-password', name: 'backup-repeat' });
  const firstField = field({ label: 'Пароль копии', input: first.input, control: first.control, hint: `Не короче ${MIN_MASTER_LENGTH} символов. Без него копию не открыть.` });
  const secondField = field({ label: 'Повторите пароль', input: second.input, control: second.control });
  const meter = createMasterMeter(first.input, 'Надёжность пароля копии');
  first.input.addEventListener('input', () => firstField.setError(''));
  second.input.addEventListener('input', () => secondField.setError(''));
  const closed = formDialog({
    title: 'Резервная копия',
    lead: 'Все записи — логины, заметки, коды и ключи доступа — в одном файле, зашифрованном паролем копии. Файл будет доступен только вашей учётной записи.',
    fields: [firstField.wrap, first.caps, meter.root, secondField.wrap],
    confirm: 'Сохранить копию…',
    async submit() {
      const password = first.input.value;
      if (lengthOf(password) < MIN_MASTER_LENGTH) {
        firstField.setError(`Пароль копии должен быть не короче ${MIN_MASTER_LENGTH} символов`);
        first.input.focus();
        return false;
      }
      if (second.input.value !== password) {
        secondField.setError('Пароли не совпадают');
        second.input.focus();
        return false;
      }
      try {
        const saved = await commands.saveBackup(password);
        if (!saved) return false; // the save dialog was cancelled: the form stays
        report(`Копия сохранена: «${saved.file}» в папке ${saved.folder}`);
        return true;
      } catch (error) {
        firstField.setError(error.message);
        return false;
      }
    },
  });
  return closed.finally(() => meter.destroy());
}

async function restore(report) {
  const chosen = await commands.chooseBackup();
  if (!chosen) return;
  const secret = passwordInput({ name: 'backup' });
  const secretField = field({ label: 'Пароль копии', input: secret.input, control: secret.control });
  secret.input.addEventListener('input', () => secretField.setError(''));
  await formDialog({
    title: 'Восстановить из копии',
    lead: `Записи из «${chosen.name}» добавятся к хранилищу. Если запись есть и в копии, и здесь, останется версия, изменённая позже.`,
    fields: [secretField.wrap, secret.caps],
    confirm: 'Восстановить',
    async submit() {
      try {
        const count = await commands.restoreBackup(chosen.file, secret.input.value);
        report(`Восстановлено из «${chosen.name}»: ${restoredText(count)}`);
        return true;
      } catch (error) {
        secretField.setError(error.message);
        secret.input.focus();
        return false;
      }
    },
  });
}

// The file is written by the native side, where the person chose it (mode
// 0600); the page hears its name and folder, or nothing when the dialog was
// cancelled.
async function unencryptedExport({ title, message, what, done }) {
  const ok = await confirmDialog({ title, message, confirm: 'Сохранить файл', danger: true });
  if (!ok) return;
  try {
    const saved = await commands.saveExport(what);
    if (saved) toast(`${done}: «${saved.file}» в папке ${saved.folder}`);
  } catch (error) {
    toast(error.message, { error: true });
  }
}

async function codeImagesExport() {
  const ok = await confirmDialog({
    title: 'Показать коды QR-картинками?',
    message: 'Каждая картинка содержит секрет одноразового кода: его прочтёт любой, кто увидит экран или сохранённый файл. Отсканируйте коды телефоном и удалите сохранённые картинки, когда они станут не нужны.',
    confirm: 'Показать',
    danger: true,
  });
  if (ok) await codeImagesDialog((bytes, name) => download(bytes, name, 'image/png'));
}

// The data card's blocks: import, the backup, the exports without encryption.
export function transferBlocks() {
  const status = h('p', { class: 'field-hint transfer-status', role: 'status' });
  const report = (text) => {
    status.textContent = text;
    toast(text);
  };

  // The browser's own file button speaks English; this label is the button.
  const file = h('input', { type: 'file', multiple: true, class: 'file-input', accept: '.csv,.json,.xml,.txt,text/*,application/json,application/xml,image/*' });
  const pick = h('label', { class: 'button file-button', 'aria-hidden': 'true' }, icon('upload'), 'Выбрать файлы…');
  const fileField = field({
    label: 'Импорт',
    input: file,
    control: h('div', { class: 'file-row' }, file, pick),
    hint: 'CSV браузеров и менеджеров паролей, их JSON, XML KeePass 2, JSON приложения-аутентификатора, списки ссылок otpauth:// и otpauth-migration://, картинки с QR-кодами (все картинки переноса сразу). Формат узнаётся по содержимому.',
  });
  pick.htmlFor = fileField.input.id;
  const pasted = h('textarea', { class: 'input mono', rows: 3, spellcheck: 'false', placeholder: 'otpauth-migration://offline?data=…' });
  const pastedField = field({ label: 'Или вставьте ссылки', input: pasted });
  const readPasted = h('button', { type: 'button', class: 'button', text: 'Импортировать ссылки…' });

  const importFiles = async (files, where) => {
    where.setError('');
    let summary;
    try {
      summary = await commands.readImport(files);
    } catch (error) {
      where.setError(error.message);
      return false;
    }
    const found = `${foundText(summary)}. Формат: ${formatsText(summary.formats)}.`;
    if (!(summary.items > 0)) {
      where.setError(`Нечего импортировать. ${found}`);
      return false;
    }
    const ok = await confirmDialog({ title: 'Импортировать?', message: `Найдено: ${found}`, confirm: `Импортировать ${countOf(summary.items, ITEMS)}` });
    if (!ok) return false;
    try {
      const done = await commands.runImport(files);
      report(`Импортировано: ${countOf(done.imported, ITEMS)}`);
      return true;
    } catch (error) {
      where.setError(error.message);
      return false;
    }
  };

  file.addEventListener('change', async () => {
    const chosen = [...(file.files ?? [])];
    if (!chosen.length) return;
    try {
      await importFiles(await Promise.all(chosen.map(fileForImport)), fileField);
    } finally {
      file.value = '';
    }
  });
  readPasted.addEventListener('click', async () => {
    if (!pasted.value.trim()) {
      pastedField.setError('Вставьте ссылки otpauth:// или otpauth-migration://, по одной в строке');
      return;
    }
    if (await importFiles([{ name: '', text: pasted.value }], pastedField)) pasted.value = '';
  });
  pasted.addEventListener('input', () => pastedField.setError(''));

  const button = (label, iconName, onclick) => h('button', { type: 'button', class: 'button', onclick }, icon(iconName), label);
  const backupButton = button('Резервная копия…', 'download', () => backupDialog(report));
  const restoreButton = button('Восстановить из копии…', 'upload', () => restore(report).catch((error) => toast(error.message, { error: true })));
  const csvButton = button('Логины в CSV…', 'download', () => unencryptedExport({
    title: 'Сохранить логины без шифрования?',
    message: 'В файле CSV пароли лежат открытым текстом: его прочтёт любой, у кого будет доступ к файлу. Удалите его, когда он станет не нужен.',
    what: 'logins',
    done: 'Логины сохранены',
  }));
  const codesButton = button('Коды ссылками otpauth…', 'download', () => unencryptedExport({
    title: 'Сохранить коды без шифрования?',
    message: 'В файле секреты одноразовых кодов лежат открытым текстом, по ссылке otpauth:// в строке: его прочтёт любой, у кого будет доступ к файлу. Удалите его, когда он станет не нужен.',
    what: 'codes',
    done: 'Коды сохранены',
  }));
  const codeImagesButton = button('Коды QR-картинками…', 'download', codeImagesExport);

  return [
    h('div', { class: 'pref-block' }, fileField.wrap, pastedField.wrap, h('div', { class: 'actions' }, readPasted), status),
    h('div', { class: 'pref-block field' },
      h('span', { class: 'field-label', text: 'Резервная копия' }),
      h('p', { class: 'field-hint', text: 'Все записи в одном зашифрованном файле. При восстановлении у каждой записи остаётся более поздняя версия.' }),
      h('div', { class: 'actions' }, backupButton, restoreButton)),
    h('div', { class: 'pref-block field' },
      h('span', { class: 'field-label', text: 'Экспорт без шифрования' }),
      h('p', { class: 'field-hint', text: 'Файлы может читать только ваша учётная запись на этом компьютере.' }),
      h('div', { class: 'actions' }, csvButton, codesButton, codeImagesButton)),
  ];
}
