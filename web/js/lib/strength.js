// The master password's length rule, as the native side enforces it; the
// page only warns early. How strong a password is comes from the native
// estimator (the "health.strength" command).

export const MIN_MASTER_LENGTH = 8;

// Counts user-perceived characters, as the native length rule does.
export function lengthOf(password) {
  const segmenter = new Intl.Segmenter('ru', { granularity: 'grapheme' });
  let n = 0;
  for (const _ of segmenter.segment(password)) n += 1;
  return n;
}
