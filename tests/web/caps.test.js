import { test } from 'node:test';
import assert from 'node:assert/strict';
import { capsLockAfter } from '../../web/js/lib/caps.js';

const key = (type, name, capsOn) => ({ type, key: name, getModifierState: (m) => m === 'CapsLock' && capsOn });

test('the Caps Lock hint follows the key, whatever state its own events carry', () => {
  // Turned off with the press reporting the state from before it (on): the hint goes.
  assert.equal(capsLockAfter(key('keydown', 'CapsLock', true), true), false);
  assert.equal(capsLockAfter(key('keyup', 'CapsLock', true), false), false);
  // Turned on with the press reporting off: the hint comes.
  assert.equal(capsLockAfter(key('keydown', 'CapsLock', false), false), true);
  // Any other key says the state itself.
  assert.equal(capsLockAfter(key('keydown', 'a', false), true), false);
  assert.equal(capsLockAfter(key('keyup', 'A', true), false), true);
  assert.equal(capsLockAfter({ type: 'keydown', key: 'a' }, true), true);
});
