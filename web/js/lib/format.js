// Russian wording of numbers, times and codes. Plural forms and dates go
// through Intl so that the rules are the language's, not ours.

const pluralRules = new Intl.PluralRules('ru');
const relative = new Intl.RelativeTimeFormat('ru', { numeric: 'auto' });
const dateTime = new Intl.DateTimeFormat('ru', { dateStyle: 'long', timeStyle: 'short' });
const numbers = new Intl.NumberFormat('ru');

// forms: { one, few, many } as in "запись", "записи", "записей".
export function plural(n, forms) {
  const category = pluralRules.select(n);
  return forms[category] ?? forms.many;
}

// "10 008": thousands apart by a non-breaking space, as Russian writes them.
export function number(n) {
  return numbers.format(n);
}

export function countOf(n, forms) {
  return `${number(n)} ${plural(n, forms)}`;
}

export const SECONDS = { one: 'секунду', few: 'секунды', many: 'секунд', other: 'секунды' };
export const ITEMS = { one: 'запись', few: 'записи', many: 'записей', other: 'записи' };
export const CHANGES = { one: 'изменение', few: 'изменения', many: 'изменений', other: 'изменения' };
const REPLACED = { one: 'заменено', few: 'заменены', many: 'заменены', other: 'заменены' };

// "только что", "2 минуты назад", "вчера": the time of a past event in words.
export function timeAgo(then, now = Date.now()) {
  const seconds = Math.round((then - now) / 1000);
  if (seconds > -45) return 'только что';
  const steps = [
    [60, 'second'],
    [60, 'minute'],
    [24, 'hour'],
    [7, 'day'],
    [4.35, 'week'],
    [12, 'month'],
    [Infinity, 'year'],
  ];
  let value = seconds;
  for (const [size, unit] of steps) {
    if (Math.abs(value) < size) return relative.format(Math.round(value), unit);
    value /= size;
  }
  return relative.format(Math.round(value), 'year');
}

export function dateAndTime(ms) {
  return dateTime.format(new Date(ms));
}

// Splits a one-time code into two halves for reading aloud: "123 456".
export function groupCode(code) {
  if (typeof code !== 'string' || code.length < 6) return code ?? '';
  const half = Math.floor(code.length / 2);
  return `${code.slice(0, half)} ${code.slice(half)}`;
}

// A certificate fingerprint as people compare it by eye: the hex digits as
// the hub prints them, in groups of four, eight groups a line.
export function groupFingerprint(hex) {
  const groups = String(hex ?? '').toLowerCase().match(/.{1,4}/g) ?? [];
  const lines = [];
  for (let i = 0; i < groups.length; i += 8) lines.push(groups.slice(i, i + 8).join(' '));
  return lines.join('\n');
}

// What the page says after a copy ("Пароль скопирован"), with when the
// clipboard will empty itself for a sensitive copy.
export function copiedMessage(done, sensitive, clearSeconds) {
  if (!sensitive || !(clearSeconds > 0)) return done;
  return `${done}. Буфер обмена очистится через ${countOf(clearSeconds, SECONDS)}`;
}

// What the page says after held changes were recovered: how many came back,
// and how many were not needed because their items were changed again later
// (on this device or another), which keeps the later change.
export function recoveredMessage(result) {
  const restored = Number(result?.restored) || 0;
  const superseded = Number(result?.superseded) || 0;
  const done = `Возвращено: ${countOf(restored, CHANGES)}`;
  if (superseded <= 0) return done;
  return `${done}. Ещё ${countOf(superseded, CHANGES)} ${plural(superseded, REPLACED)} более поздними правками`;
}

const NEW_ITEMS = { one: 'новая запись', few: 'новые записи', many: 'новых записей', other: 'новые записи' };

// Items named in a sentence: «Почта», «Банк» и «Заметка»; past `limit`
// names the rest are counted, and so are the new items, which have no name
// here yet: «Почта», «Банк», «Заметка», ещё 2 записи и 1 новая запись.
export function namedItems(titles, fresh = 0, limit = 3) {
  const parts = titles.slice(0, limit).map((title) => `«${title}»`);
  const rest = titles.length - parts.length;
  if (rest > 0) parts.push(`ещё ${countOf(rest, ITEMS)}`);
  if (fresh > 0) parts.push(countOf(fresh, NEW_ITEMS));
  return parts.length > 1 ? `${parts.slice(0, -1).join(', ')} и ${parts.at(-1)}` : parts[0] ?? '';
}
