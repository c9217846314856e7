// The extension's service worker on a stand-in for the browser's API: what a
// page's side (a content script) may make it do.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// The browser's storage areas, in memory.
function area() {
  const map = new Map();
  return {
    map,
    get: async (keys) => Object.fromEntries([].concat(keys).filter((key) => map.has(key))
      .map((key) => [key, map.get(key)])),
    set: async (items) => Object.entries(items).forEach(([key, value]) => map.set(key, value)),
    remove: async (keys) => [].concat(keys).forEach((key) => map.delete(key)),
  };
}

// The app behind the native port: a nonce for "hello", then `known` for a check.
const app = { requests: [], known: false };
const events = [];
let listener;

globalThis.chrome = {
  storage: { local: area(), session: area() },
  runtime: {
    id: 'vault-ext',
    getURL: (path) => `chrome-extension://vault-ext/${path}`,
    onMessage: { addListener: (f) => { listener = f; } },
    sendMessage: async (message) => { events.push(message); },
    connectNative: () => {
      let answer;
      return {
        onMessage: { addListener: (f) => { answer = f; } },
        onDisconnect: { addListener: () => {} },
        postMessage: (message) => {
          if (message.type === 'request') {
            app.requests.push(JSON.parse(message.body));
          }
          const result = message.type === 'hello' ? { nonce: 'n0' } : { known: app.known };
          queueMicrotask(() => answer({ rid: message.rid, result }));
        },
      };
    },
  },
  action: { setBadgeText: async () => {} },
  commands: { onCommand: { addListener: () => {} } },
};
await chrome.storage.local.set({ pairing: 'p1', key: 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=' });
await import('../../extension/background.js');

// Delivers a message as the browser does; 'ignored' when the worker takes none.
function deliver(message, sender) {
  return new Promise((resolve) => {
    if (!listener(message, sender, resolve)) {
      resolve('ignored');
    }
  });
}

const page = (url, frameId = 0) => ({ id: 'vault-ext', tab: { id: 7 }, frameId, url });
const signup = { cmd: 'submitted', user: 'cat', pass: 'fresh-Pa55', title: 'Join' };

test('a save offer comes only from the top frame of an https or loopback page, for a new password', async () => {
  const cases = [
    { what: 'the top frame over https', sender: page('https://example.com/signup'), offered: true },
    { what: 'loopback http', sender: page('http://localhost:8000/signup'), offered: true },
    { what: 'a frame in the page', sender: page('https://example.com/signup', 3), asked: false },
    { what: 'plain http on the network', sender: page('http://example.com/signup'), asked: false },
    { what: 'no password', sender: page('https://example.com/signup'), message: { ...signup, pass: '' },
      asked: false },
    { what: 'a password the vault holds', sender: page('https://example.com/signup'), known: true },
  ];
  for (const c of cases) {
    chrome.storage.session.map.clear();
    app.requests.length = 0;
    events.length = 0;
    app.known = Boolean(c.known);
    const answer = await deliver(c.message || signup, c.sender);
    assert.deepEqual(answer, { ok: true, value: c.offered ? { offered: true } : {} }, c.what);
    assert.equal(chrome.storage.session.map.has('7'), Boolean(c.offered), c.what);
    assert.equal(app.requests.length, c.asked === false ? 0 : 1, `${c.what}: the app asked`);
    // A popup already open learns of the offer.
    assert.deepEqual(events, c.offered ? [{ event: 'offer', tabId: 7 }] : [], c.what);
  }
  assert.deepEqual(app.requests, [{ op: 'check', url: 'https://example.com/signup', user: 'cat',
    pass: 'fresh-Pa55' }]);
});

test('a page\'s side can send nothing but a submit', async () => {
  app.requests.length = 0;
  for (const cmd of ['fill', 'code', 'save', 'state', 'pair']) {
    assert.equal(await deliver({ cmd, tabId: 7, id: 'x' }, page('https://example.com/')), 'ignored', cmd);
  }
  assert.equal(app.requests.length, 0);
});
