import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WEAK_SCORE, chipsOf, judged, meterText, summaryOf } from '../../web/js/lib/health.js';

const finding = {
  id: 'a',
  reasons: ['breached', 'reused', 'weak', 'similar'],
  score: 1,
  hint: 'Распространённые слова и пароли подбирают первыми',
  breachCount: 2413945,
  reusedWith: ['b'],
  reusedCount: 1,
  similarTo: ['c', 'd'],
  similarCount: 4,
};

test('a finding reads as chips in the order of severity, each with its detail', () => {
  const titles = new Map([['b', 'Банк'], ['c', 'Почта']]);
  const chips = chipsOf(finding, titles);
  assert.deepEqual(chips.map((c) => c.label), ['В утечках', 'Повторяется', 'Слабый', 'Похож на другой']);
  assert.equal(chips[0].detail, 'Встречался в утечках 2\u00a0413\u00a0945 раз');
  assert.equal(chips[1].detail, 'Тот же пароль в другой записи: Банк');
  assert.equal(chips[2].detail, 'Слабый. Распространённые слова и пароли подбирают первыми');
  assert.equal(chips[3].detail, 'Похож на пароль: Почта, без названия и ещё 2');
  assert.deepEqual(chipsOf({ ...finding, reasons: ['unknown', 'old'] }).map((c) => c.reason), ['old']);
});

test('the summary counts logins at risk in proper Russian, or gives the all-clear', () => {
  const counts = { breached: 1, master: 0, reused: 2, weak: 3, similar: 0, old: 0 };
  assert.equal(summaryOf({ checked: 21, items: [{}, {}, {}], counts }),
    'Под угрозой 3 из 21 логина (в утечках: 1, повторяется: 2, слабый: 3)');
  assert.equal(summaryOf({ checked: 5, items: [{}], counts: { weak: 1 } }), 'Под угрозой 1 из 5 логинов (слабый: 1)');
  assert.equal(summaryOf({ checked: 12000, items: [{}], counts: { weak: 10008 } }), 'Под угрозой 1 из 12\u00a0000 логинов (слабый: 10\u00a0008)');
  assert.equal(summaryOf({ checked: 2, items: [], counts: {} }), 'Все пароли в порядке: проверено 2 логина');
  assert.equal(summaryOf({ checked: 0, items: [], counts: {} }), 'Логинов с паролями пока нет');
});

test('the meter says the grade and the hint, and nothing for an empty field', () => {
  assert.equal(meterText({ score: 4, hint: '' }, 'long enough'), 'Надёжный');
  assert.equal(meterText({ score: 0, hint: 'Повторы' }, 'aaa'), 'Очень слабый. Повторы');
  assert.equal(meterText({ score: 0, hint: 'Введите пароль' }, ''), '');
  assert.equal(meterText(null, 'x'), '');
});

test('the meter and the report call the same passwords weak', () => {
  // Every grade the report counts as weak reads "слабый" on the meter.
  for (let score = 0; score <= 4; score += 1) {
    const word = judged({ score, hint: '' }, 'long enough').word;
    assert.equal(/слабый/i.test(word), score <= WEAK_SCORE, `${score}: ${word}`);
  }
  // A short password is weak whatever its grade, on the meter and in the report's chip.
  assert.deepEqual(judged({ score: 4, hint: '' }, 'Zx#9qL!'), { score: 2, word: 'Слабый', hint: 'Короче 8 символов' });
  assert.equal(meterText({ score: 3, hint: '' }, 'Zx#9qL!'), 'Слабый. Короче 8 символов');
  assert.equal(chipsOf({ reasons: ['weak'], score: 3, hint: 'x' })[0].detail, 'Слабый. Короче 8 символов');
  assert.equal(chipsOf({ reasons: ['weak'], score: 2, hint: '' })[0].detail, 'Слабый');
  // Eight characters are not short; graphemes count, not code units.
  assert.equal(judged({ score: 3, hint: '' }, 'abcdefgh').word, 'Хороший');
  assert.equal(judged({ score: 3, hint: '' }, 'ёжик🙂🙂🙂').word, 'Слабый');
});
