// A rough strength hint for a new master password: the size of the search
// space an attacker faces, less what obvious patterns give away. It only
// advises; the native side enforces the minimum length.

export const MIN_MASTER_LENGTH = 8;

const LABELS = ['Очень слабый', 'Слабый', 'Средний', 'Хороший', 'Сильный'];

const COMMON = ['password', 'qwerty', 'йцукен', 'пароль', '123456', 'admin', 'letmein', 'iloveyou'];

// Counts user-perceived characters, as the native length rule does.
export function lengthOf(password) {
  const segmenter = new Intl.Segmenter('ru', { granularity: 'grapheme' });
  let n = 0;
  for (const _ of segmenter.segment(password)) n += 1;
  return n;
}

function alphabetSize(password) {
  let size = 0;
  if (/[a-z]/.test(password)) size += 26;
  if (/[A-Z]/.test(password)) size += 26;
  if (/[а-яё]/.test(password)) size += 33;
  if (/[А-ЯЁ]/.test(password)) size += 33;
  if (/[0-9]/.test(password)) size += 10;
  if (/[^a-zA-Zа-яА-ЯёЁ0-9]/.test(password)) size += 33;
  return Math.max(size, 1);
}

// Characters that only repeat or continue the one before add little.
function effectiveLength(password) {
  const chars = Array.from(password);
  let n = 0;
  for (let i = 0; i < chars.length; i += 1) {
    const prev = i > 0 ? chars[i - 1].codePointAt(0) : NaN;
    const code = chars[i].codePointAt(0);
    n += Math.abs(code - prev) <= 1 ? 0.3 : 1;
  }
  return n;
}

// { score: 0..4, label, bits }.
export function strengthOf(password) {
  if (!password) return { score: 0, label: LABELS[0], bits: 0 };
  let bits = effectiveLength(password) * Math.log2(alphabetSize(password));
  const lower = password.toLowerCase();
  if (COMMON.some((word) => lower.includes(word))) bits = Math.min(bits, 20);
  const score = bits < 28 ? 0 : bits < 40 ? 1 : bits < 60 ? 2 : bits < 80 ? 3 : 4;
  return { score, label: LABELS[score], bits: Math.round(bits) };
}
