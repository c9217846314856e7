// The words of imports and restores, and how the page hands files to the
// native side: text files as text, anything else (QR images) as Base64.

import { countOf, number, plural } from './format.js';

export const FORMAT_NAMES = {
  csv: 'CSV',
  otpauth: 'ссылки otpauth://',
  migration: 'перенос кодов otpauth-migration://',
  'authenticator-json': 'JSON приложения-аутентификатора',
  'manager-json': 'JSON менеджера паролей',
  'keepass-xml': 'XML KeePass 2',
};

const LOGINS = { one: 'логин', few: 'логина', many: 'логинов', other: 'логина' };
const CODES = { one: 'код', few: 'кода', many: 'кодов', other: 'кода' };
const NOTES = { one: 'заметка', few: 'заметки', many: 'заметок', other: 'заметки' };
const SKIPPED = { one: 'пропущена', few: 'пропущены', many: 'пропущено', other: 'пропущены' };

// Skipped entries named one by one; the rest are counted.
const SHOWN_SKIPPED = 5;

// "124 логина, 12 кодов, 3 заметки; 2 пропущены: Имя — причина; …" from the
// summary "import.read" answers.
export function foundText(summary) {
  const parts = [];
  if (summary.logins > 0) parts.push(countOf(summary.logins, LOGINS));
  if (summary.codes > 0) parts.push(countOf(summary.codes, CODES));
  if (summary.notes > 0) parts.push(countOf(summary.notes, NOTES));
  let text = parts.length ? parts.join(', ') : 'ничего, что можно импортировать';
  const skipped = Array.isArray(summary.skipped) ? summary.skipped : [];
  if (skipped.length) {
    const named = skipped.slice(0, SHOWN_SKIPPED).map((s) => (s.name ? `${s.name} — ${s.reason}` : s.reason));
    const rest = skipped.length - named.length;
    text += `; ${number(skipped.length)} ${plural(skipped.length, SKIPPED)}: ${named.join('; ')}`;
    if (rest > 0) text += ` и ещё ${number(rest)}`;
  }
  return text;
}

// "CSV и XML KeePass 2": what the files turned out to be.
export function formatsText(formats) {
  const names = (formats ?? []).map((f) => FORMAT_NAMES[f] ?? f);
  return names.length > 1 ? `${names.slice(0, -1).join(', ')} и ${names.at(-1)}` : names[0] ?? '';
}

export function restoredText({ added = 0, updated = 0, skipped = 0 }) {
  return `добавлено ${number(added)}, обновлено ${number(updated)}, пропущено ${number(skipped)}`;
}

function base64Of(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// One chosen File as the import command takes it.
export async function fileForImport(file) {
  if (file.type.startsWith('image/')) return { name: file.name, data: base64Of(await file.arrayBuffer()) };
  return { name: file.name, text: await file.text() };
}
