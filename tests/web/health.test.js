import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chipsOf, graded, meterText, summaryOf } from '../../web/js/lib/health.js';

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
  // Every grade the native side counts as weak (2 and below) reads "слабый".
  for (let score = 0; score <= 4; score += 1) {
    const word = graded({ score, hint: '' }).word;
    assert.equal(/слабый/i.test(word), score <= 2, `${score}: ${word}`);
  }
  // The report's chip words a weak finding as the meter does, with the native hint.
  const short = 'Слишком короткий: нужно хотя бы 8 символов';
  assert.equal(meterText({ score: 2, hint: short }, 'Zx#9qL!'), `Слабый. ${short}`);
  assert.equal(chipsOf({ reasons: ['weak'], score: 2, hint: short })[0].detail, `Слабый. ${short}`);
  assert.equal(chipsOf({ reasons: ['weak'], score: 2, hint: '' })[0].detail, 'Слабый');
});
