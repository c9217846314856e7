import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plural, countOf, number, ITEMS, SECONDS, timeAgo, groupCode, groupFingerprint, copiedMessage, recoveredMessage, namedItems } from '../../web/js/lib/format.js';

test('Russian plural forms follow the number', () => {
  const cases = [
    [0, 'записей'], [1, 'запись'], [2, 'записи'], [4, 'записи'], [5, 'записей'],
    [11, 'записей'], [12, 'записей'], [21, 'запись'], [22, 'записи'], [111, 'записей'], [10000, 'записей'],
  ];
  for (const [n, word] of cases) assert.equal(plural(n, ITEMS), word, `n=${n}`);
  assert.equal(countOf(30, SECONDS), '30 секунд');
  assert.equal(countOf(1, SECONDS), '1 секунду');
});

test('numbers group thousands with a non-breaking space', () => {
  assert.equal(number(999), '999');
  assert.equal(number(10008), '10\u00a0008');
  assert.equal(countOf(1234567, ITEMS), '1\u00a0234\u00a0567 записей');
});

test('past times read in words', () => {
  const now = Date.UTC(2026, 11, 16, 12, 0, 0);
  assert.equal(timeAgo(now - 10_000, now), 'только что');
  assert.equal(timeAgo(now - 2 * 60_000, now), '2 минуты назад');
  assert.equal(timeAgo(now - 5 * 3600_000, now), '5 часов назад');
  assert.equal(timeAgo(now - 24 * 3600_000, now), 'вчера');
  assert.equal(timeAgo(now - 21 * 60_000, now), '21 минуту назад');
});

test('a fingerprint reads in groups of four, two lines of eight', () => {
  const hex = '3B1F'.padEnd(64, '0a');
  assert.equal(groupFingerprint(hex), '3b1f 0a0a 0a0a 0a0a 0a0a 0a0a 0a0a 0a0a\n0a0a 0a0a 0a0a 0a0a 0a0a 0a0a 0a0a 0a0a');
  assert.equal(groupFingerprint(''), '');
});

test('codes are split in two halves for reading', () => {
  assert.equal(groupCode('123456'), '123 456');
  assert.equal(groupCode('1234567'), '123 4567');
  assert.equal(groupCode('12345678'), '1234 5678');
  assert.equal(groupCode(undefined), '');
});

test('a copy says when the clipboard is cleared, only for sensitive copies', () => {
  assert.equal(copiedMessage('Пароль скопирован', true, 30), 'Пароль скопирован. Буфер обмена очистится через 30 секунд');
  assert.equal(copiedMessage('Пароль скопирован', true, 0), 'Пароль скопирован');
  assert.equal(copiedMessage('Имя пользователя скопировано', false, 30), 'Имя пользователя скопировано');
});

test('recovered held changes say how many later edits were kept', () => {
  const cases = [
    [{ restored: 3, superseded: 0 }, 'Возвращено: 3 изменения'],
    [{ restored: 1, superseded: 1 }, 'Возвращено: 1 изменение. Ещё 1 изменение заменено более поздними правками'],
    [{ restored: 0, superseded: 5 }, 'Возвращено: 0 изменений. Ещё 5 изменений заменены более поздними правками'],
    [null, 'Возвращено: 0 изменений'],
  ];
  for (const [result, text] of cases) assert.equal(recoveredMessage(result), text);
});

test('items are named in a sentence, the rest and the new ones counted', () => {
  const cases = [
    [[['Почта'], 0], '«Почта»'],
    [[['Почта', 'Банк'], 0], '«Почта» и «Банк»'],
    [[['Почта', 'Банк', 'Заметка'], 0], '«Почта», «Банк» и «Заметка»'],
    [[['А', 'Б', 'В', 'Г', 'Д'], 0], '«А», «Б», «В» и ещё 2 записи'],
    [[['А', 'Б', 'В', 'Г'], 2], '«А», «Б», «В», ещё 1 запись и 2 новые записи'],
    [[['Почта'], 1], '«Почта» и 1 новая запись'],
    [[[], 5], '5 новых записей'],
  ];
  for (const [[titles, fresh], words] of cases) assert.equal(namedItems(titles, fresh), words);
});
