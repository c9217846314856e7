// A text two values share exactly when they hold the same data, whatever the
// order of their objects' keys: the native side's pushes do not keep one
// order, and a view that redraws on a changed text would lose what a person
// is typing on every push.

function sortedKeys(_, value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return value;
  return Object.fromEntries(Object.keys(value).sort().map((key) => [key, value[key]]));
}

export function sameKey(value) {
  return JSON.stringify(value, sortedKeys);
}
