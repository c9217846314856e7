import { test } from 'node:test';
import assert from 'node:assert/strict';

// Changes applied to the page's state, against a model of the native list.
const { applyChange, applyState, changedItems, getState, heldRevision } = await import('../../web/js/state.js');

const open = { hasVault: true, locked: false, settings: {}, sync: {} };

test('a change replaces in place, removes, and appends the new items', () => {
  const a = { id: 'a', updated: 1 };
  const b = { id: 'b', updated: 1 };
  const c = { id: 'c', updated: 1 };
  const items = [a, b, c];
  const out = changedItems(items, [{ id: 'b', updated: 2 }, { id: 'd', updated: 1 }], ['a']);
  assert.deepEqual(out.map((it) => [it.id, it.updated]), [['b', 2], ['c', 1], ['d', 1]]);
  assert.equal(out[1], c); // untouched items stay the same objects
});

test('only the next revision applies; an older one is passed over', () => {
  applyState({ ...open, rev: 4, items: [{ id: 'a', updated: 1 }] });
  assert.equal(applyChange({ ...open, rev: 6, changed: [], removed: ['a'] }), false);
  assert.equal(getState().items.length, 1);
  assert.equal(applyChange({ ...open, rev: 4, changed: [], removed: ['a'] }), true);
  assert.equal(getState().items.length, 1);
  assert.equal(applyChange({ ...open, rev: 5, changed: [{ id: 'b', updated: 1 }], removed: ['a'], sync: { state: 'idle' } }), true);
  assert.deepEqual(getState().items, [{ id: 'b', updated: 1 }]);
  assert.deepEqual(getState().sync, { state: 'idle' });
  assert.equal(heldRevision(), 5);
  // A lock comes whole, never as a change; a state without a revision cannot be followed.
  assert.equal(applyChange({ ...open, locked: true, rev: 6, changed: [], removed: [] }), false);
  applyState({ ...open, items: [] });
  assert.equal(applyChange({ ...open, rev: 1, changed: [], removed: [] }), false);
});

// A model of the native list: a Map keeps an edited item in its place and
// puts a new one last, as the vault does; each publication says what changed.
test('random changes leave the page with the native list', () => {
  let seed = 28;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const list = new Map();
  let published = new Map();
  let rev = 1;
  applyState({ ...open, rev, items: [] });
  for (let step = 0; step < 3000; step += 1) {
    const ids = [...list.keys()];
    const op = random(3);
    if (op === 0 || !ids.length) list.set(`i${step}`, { id: `i${step}`, updated: step });
    else if (op === 1) {
      const id = ids[random(ids.length)];
      list.set(id, { id, updated: step, title: `t${step}` });
    } else list.delete(ids[random(ids.length)]);
    if (random(3) === 0) continue; // several changes in one publication
    rev += 1;
    const changed = [...list.values()].filter((item) => published.get(item.id) !== item);
    const removed = [...published.keys()].filter((id) => !list.has(id));
    assert.equal(applyChange({ ...open, rev, changed, removed }), true);
    published = new Map(list);
    assert.deepEqual(getState().items, [...list.values()], `step ${step}`);
  }
});
