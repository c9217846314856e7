import { test } from 'node:test';
import assert from 'node:assert/strict';

// The page's protocol modules against a stand-in for the web view's handler.
const sent = [];
let answer = () => null;
globalThis.window = {
  webkit: { messageHandlers: { vault: { postMessage: (message) => { sent.push(message); return answer(message); } } } },
};
const commands = await import('../../web/js/commands.js');
const { connect } = await import('../../web/js/bridge.js');
const { applyState, getState, onLock } = await import('../../web/js/state.js');

test('a command resolves with the reply and rejects with the words and the code', async () => {
  const refusal = JSON.stringify({ code: 'wrongMasterPassword', text: 'Неверный мастер-пароль' });
  answer = ({ method }) => (method === 'gen' ? Promise.resolve('xyz') : Promise.reject(new Error(refusal)));
  assert.equal(await commands.generatePassword({ length: 8 }), 'xyz');
  assert.deepEqual(sent.at(-1), { method: 'gen', args: { length: 8 } });
  await assert.rejects(commands.unlock('x'), { message: 'Неверный мастер-пароль', code: commands.WRONG_MASTER_PASSWORD });
  assert.deepEqual(sent.at(-1), { method: 'vault.unlock', args: { password: 'x' } });
  // The web view's own refusals come as plain text, or as nothing at all.
  for (const [refused, message] of [['unknown method', 'unknown method'], [new Error('{"text": "no code"}'), '{"text": "no code"}'],
    [new Error('null'), 'null'], [undefined, 'Что-то пошло не так']]) {
    answer = () => Promise.reject(refused);
    await assert.rejects(commands.lock(), { message, code: '' });
  }
  answer = () => Promise.resolve(undefined);
  assert.equal(await commands.touch(), null);
  assert.deepEqual(sent.at(-1), { method: 'touch', args: {} });
});

test('a push that overtakes the first "state" reply wins', async () => {
  let release;
  answer = () => new Promise((resolve) => { release = resolve; });
  const seen = [];
  const connected = connect((s) => seen.push(s.n));
  window.__vault('state', { n: 2 });
  release({ n: 1 });
  await connected;
  assert.deepEqual(seen, [2]);
  window.__vault('other', { n: 3 });
  window.__vault('state', { n: 4 });
  assert.deepEqual(seen, [2, 4]);
});

test('a locked state holds no items and tells the page to forget', () => {
  let forgotten = 0;
  onLock(() => { forgotten += 1; });
  const item = { id: 'a', t: 'login', pass: 'secret' };
  applyState({ hasVault: true, locked: false, items: [item], settings: {} });
  assert.equal(getState().items.length, 1);
  applyState({ hasVault: true, locked: true, items: [item] });
  assert.deepEqual(getState().items, []);
  assert.equal(forgotten, 1);
  applyState({ hasVault: true, locked: true, items: [] });
  applyState({ hasVault: false, locked: true });
  assert.equal(forgotten, 1);
  applyState({ hasVault: true, items: [item] }); // "locked" missing reads as locked
  assert.deepEqual(getState().items, []);
});

test('a change that skips a revision makes the page ask for the whole state', async () => {
  const open = { hasVault: true, locked: false, settings: {} };
  answer = () => Promise.resolve({ ...open, rev: 3, items: [{ id: 'x' }] });
  await connect(applyState);
  assert.equal(getState().items[0].id, 'x');
  sent.length = 0;
  answer = () => Promise.resolve({ ...open, rev: 9, items: [{ id: 'y' }] });
  window.__vault('items', { ...open, rev: 5, changed: [], removed: ['x'] });
  window.__vault('items', { ...open, rev: 6, changed: [], removed: ['x'] }); // one request serves both
  await new Promise((resolve) => setTimeout(resolve));
  assert.deepEqual(sent.map((message) => message.method), ['state']);
  assert.deepEqual(getState().items, [{ id: 'y' }]);
  window.__vault('items', { ...open, rev: 10, changed: [{ id: 'z' }], removed: ['y'] });
  assert.deepEqual(getState().items, [{ id: 'z' }]);
  assert.equal(sent.length, 1);
});
