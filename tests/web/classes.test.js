import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lockedClasses } from '../../web/js/lib/classes.js';

test('only the last class left on is locked', () => {
  const cases = [
    [{ lower: true, upper: true, digits: true, symbols: true }, []],
    [{ lower: false, upper: true, digits: true, symbols: false }, []],
    [{ lower: false, upper: false, digits: true, symbols: false, ambiguous: true }, ['digits']],
    [{ lower: true, upper: false, digits: false, symbols: false }, ['lower']],
  ];
  for (const [options, locked] of cases) assert.deepEqual(lockedClasses(options), locked, JSON.stringify(options));
});
