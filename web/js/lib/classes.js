// The generator's character classes. A password needs at least one, so the
// last class still on cannot be turned off.

export const CLASSES = ['lower', 'upper', 'digits', 'symbols'];

// The classes whose switch is locked on: the only one left, or none.
export function lockedClasses(options) {
  const on = CLASSES.filter((key) => options[key]);
  return on.length === 1 ? on : [];
}
