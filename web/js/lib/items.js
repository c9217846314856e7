// What the page knows about item dictionaries: their types, how a person
// names them, and what a new one of each type starts with. The vault stores
// any further keys unchanged; these are the ones the page writes.

export const TYPES = ['login', 'note', 'totp', 'passkey'];

export const TYPE_LABELS = {
  login: 'Логины',
  note: 'Заметки',
  totp: 'Коды',
  passkey: 'Ключи доступа',
};

export const TYPE_NAMES = {
  login: 'Логин',
  note: 'Заметка',
  totp: 'Одноразовый код',
  passkey: 'Ключ доступа',
};

export function text(item, key) {
  const value = item?.[key];
  return typeof value === 'string' ? value : '';
}

// The site's host name from what people type as an address: "example.org",
// "https://mail.example.org/inbox", "mail.example.org:8443". Empty when none.
// A pattern rather than URL parsing: the list reads this for every item.
const HOST = /^(?:[a-z][a-z0-9+.-]*:\/\/)?(?:[^@/?#\s]*@)?(\[[0-9a-f:.]+\]|[^:/?#\s]+)(?::\d*)?(?:[/?#]\S*)?$/i;

export function domainOf(url) {
  const raw = typeof url === 'string' ? url.trim() : '';
  const m = raw ? HOST.exec(raw) : null;
  if (!m) return '';
  const host = m[1].toLowerCase().replace(/\.$/, '');
  return host.startsWith('www.') ? host.slice(4) : host;
}

// A login's own title; an importer that had no name for it may have put its
// whole address there ("https://mail.example.org/inbox"), which reads as its host.
function loginTitle(item) {
  const title = text(item, 'title').trim();
  return title && title === text(item, 'url').trim() ? domainOf(title) || title : title;
}

function firstLine(value) {
  return value.split('\n', 1)[0].trim();
}

export function titleOf(item) {
  switch (item?.t) {
    case 'login':
      return loginTitle(item) || domainOf(item.url) || text(item, 'user') || 'Без названия';
    case 'note':
      return text(item, 'title') || firstLine(text(item, 'notes')) || 'Без названия';
    case 'totp':
      return text(item, 'issuer') || text(item, 'account') || 'Без названия';
    case 'passkey':
      return text(item, 'title') || text(item, 'rpId') || text(item, 'rp') || 'Без названия';
    default:
      return text(item, 'title') || 'Без названия';
  }
}

export function subtitleOf(item) {
  switch (item?.t) {
    case 'login':
      return text(item, 'user') || domainOf(item.url);
    case 'note':
      return ''; // the body is the secret: the list shows none of it
    case 'totp':
      return text(item, 'issuer') ? text(item, 'account') : '';
    case 'passkey':
      return text(item, 'user') || text(item, 'userName');
    default:
      return '';
  }
}

// The site an item belongs to, for its icon: a one-time code's is optional.
export function iconDomainOf(item) {
  if (item?.t === 'login' || item?.t === 'totp') return domainOf(item.url);
  if (item?.t === 'passkey') return domainOf(text(item, 'rpId') || text(item, 'rp'));
  return '';
}

// How many tints the letter tiles take (--tint-0 … in tokens.css).
export const TINTS = 8;

// What a tile's colour is keyed by: the site, so that a renamed item keeps
// its colour and one site's items share it; the title when there is no site.
function tileKey(item, title) {
  const site = iconDomainOf(item) || (item?.t === 'totp' ? text(item, 'issuer').trim().toLowerCase() : '');
  return site || title.trim().toLowerCase();
}

// The letter of a tile and its tint (an index into the palette).
export function tileOf(item, title = titleOf(item)) {
  const letter = (Array.from(title.trim())[0] ?? '?').toLocaleUpperCase('ru');
  let hash = 0;
  for (const ch of tileKey(item, title)) hash = (hash * 31 + ch.codePointAt(0)) >>> 0;
  return { letter, tint: hash % TINTS };
}

export function blankItem(type) {
  switch (type) {
    case 'login':
      return { t: 'login', title: '', user: '', pass: '', url: '', notes: '' };
    case 'note':
      return { t: 'note', title: '', notes: '' };
    case 'totp':
      return { t: 'totp', issuer: '', account: '', secret: '', digits: 6, period: 30, algo: 'SHA1' };
    default:
      throw new Error(`no editor for ${type}`);
  }
}

// The item the editor saves: the original's other keys kept, the form's
// values over them. A one-time code without a site has no "url" key at all,
// also when the form cleared one it had.
export function editedItem(item, values) {
  const edited = { ...item, ...values };
  if (edited.t === 'totp' && !text(edited, 'url')) delete edited.url;
  return edited;
}

export const ALGORITHMS = ['SHA1', 'SHA256', 'SHA512'];

// Checks a one-time-code form before saving. Returns { field: message } for
// each field the person has to fix; an empty object when all is well.
export function totpProblems(item) {
  const problems = {};
  const secret = normalizeSecret(item.secret);
  if (!secret) problems.secret = 'Введите секретный ключ';
  else if (!/^[A-Z2-7]+=*$/.test(secret)) problems.secret = 'Ключ пишется буквами A–Z и цифрами 2–7';
  if (!text(item, 'issuer') && !text(item, 'account')) problems.issuer = 'Укажите сервис или учётную запись';
  if (![6, 7, 8].includes(item.digits)) problems.digits = 'Код бывает из 6, 7 или 8 цифр';
  if (!Number.isInteger(item.period) || item.period < 1 || item.period > 300)
    problems.period = 'Период — от 1 до 300 секунд';
  if (!ALGORITHMS.includes(item.algo)) problems.algo = 'Выберите алгоритм';
  return problems;
}

// Whether two one-time codes are the same: issuer and account alike (case
// and spaces aside) and the same secret.
export function sameCode(a, b) {
  const fold = (value) => (typeof value === 'string' ? value.trim().toLowerCase() : '');
  return a?.t === 'totp'
    && fold(a.issuer) === fold(b.issuer) && fold(a.account) === fold(b.account)
    && normalizeSecret(a.secret) !== '' && normalizeSecret(a.secret) === normalizeSecret(b.secret);
}

// Secrets are often shown in groups of four, in lower case, with spaces.
export function normalizeSecret(secret) {
  return typeof secret === 'string' ? secret.replace(/[\s-]/g, '').toUpperCase() : '';
}
