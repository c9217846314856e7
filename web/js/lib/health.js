// The password health report in words: the reasons as chips, the summary
// line, and the strength grades the meters show. No DOM here.

import { countOf, number, plural } from './format.js';

// Most severe first, as the native report orders them.
export const REASONS = ['breached', 'master', 'reused', 'weak', 'similar', 'old'];

export const REASON_LABELS = {
  breached: 'В утечках',
  master: 'Как мастер-пароль',
  reused: 'Повторяется',
  weak: 'Слабый',
  similar: 'Похож на другой',
  old: 'Давно не менялся',
};

// The grades' words, worst first. The native side judges the grade (a short
// password is held at a weak one) and every grade it calls weak is
// "слабый", so that a meter and a report never disagree.
export const GRADES = ['Очень слабый', 'Слабый', 'Слабый', 'Хороший', 'Надёжный'];

// A grade as the meters show it: its score, its word and the native hint.
export function graded(result) {
  if (!result) return null;
  return { score: result.score, word: GRADES[result.score] ?? GRADES[0], hint: result.hint ?? '' };
}

const TIMES = { one: 'раз', few: 'раза', many: 'раз', other: 'раза' };
const LOGINS = { one: 'логин', few: 'логина', many: 'логинов', other: 'логина' };
// After "из": "из 1 логина", "из 3 логинов", "из 21 логина".
const LOGINS_OF = { one: 'логина', few: 'логинов', many: 'логинов', other: 'логина' };
const OTHERS = { one: 'другой записи', few: 'других записях', many: 'других записях', other: 'других записях' };

function othersText(ids, count, titles) {
  const names = ids.map((id) => titles.get(id) || 'без названия');
  const more = count - names.length;
  return more > 0 ? `${names.join(', ')} и ещё ${number(more)}` : names.join(', ');
}

// The reason's longer wording, for a chip's tooltip and the item's detail.
// `titles`: item id -> title, to name the other logins.
export function reasonDetail(reason, finding, titles = new Map()) {
  switch (reason) {
    case 'breached':
      return `Встречался в утечках ${number(finding.breachCount)} ${plural(finding.breachCount, TIMES)}`;
    case 'master':
      return 'Совпадает с мастер-паролем или похож на него';
    case 'reused':
      return `Тот же пароль в ${finding.reusedCount === 1 ? 'другой записи' : `${number(finding.reusedCount)} ${plural(finding.reusedCount, OTHERS)}`}: ${othersText(finding.reusedWith, finding.reusedCount, titles)}`;
    case 'weak':
      return gradeText(graded(finding));
    case 'similar':
      return `Похож на пароль: ${othersText(finding.similarTo, finding.similarCount, titles)}`;
    case 'old':
      return 'Не менялся больше года';
    default:
      return '';
  }
}

export function chipsOf(finding, titles) {
  return finding.reasons
    .filter((reason) => REASON_LABELS[reason])
    .map((reason) => ({ reason, label: REASON_LABELS[reason], detail: reasonDetail(reason, finding, titles) }));
}

// "3 из 120 логинов под угрозой: в утечках 1, повторяются 2", or the all-clear.
export function summaryOf(report) {
  const checked = report.checked ?? 0;
  const risky = report.items?.length ?? 0;
  if (checked === 0) return 'Логинов с паролями пока нет';
  if (risky === 0) return `Все пароли в порядке: проверено ${countOf(checked, LOGINS)}`;
  const parts = REASONS.filter((reason) => report.counts?.[reason] > 0)
    .map((reason) => `${REASON_LABELS[reason].toLowerCase()}: ${number(report.counts[reason])}`);
  return `Под угрозой ${number(risky)} из ${countOf(checked, LOGINS_OF)}${parts.length ? ` (${parts.join(', ')})` : ''}`;
}

// What a meter says under a password: the grade and the estimator's hint.
// A grade in words: "Слабый. <hint>".
function gradeText(grade) {
  if (!grade) return '';
  return grade.hint ? `${grade.word}. ${grade.hint}` : grade.word;
}

export function meterText(result, password) {
  return password ? gradeText(graded(result)) : '';
}
