import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sameKey } from '../../web/js/lib/same_key.js';

test('values with the same data share a key whatever the order of their keys', () => {
  const a = ['out', { url: 'https://hub.example', fixed: true, fingerprint: '', sync: { state: 'idle', last: 5 } }];
  const b = ['out', { fingerprint: '', sync: { last: 5, state: 'idle' }, fixed: true, url: 'https://hub.example' }];
  assert.equal(sameKey(a), sameKey(b));
  assert.notEqual(sameKey(a), sameKey(['out', { ...a[1], url: 'https://other.example' }]));
  assert.notEqual(sameKey([1, 2]), sameKey([2, 1]));
  assert.equal(sameKey(undefined), undefined);
});
