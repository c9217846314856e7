import { test } from 'node:test';
import assert from 'node:assert/strict';
import { proof, signingKey } from '../../extension/lib/proof.js';
import { secretsAllowed } from '../../extension/lib/site.js';

// The same vector pins the app's side (proof_test.cpp): both must agree byte for byte.
test('the request proof is the app\'s HMAC over nonce, counter and body', async () => {
  const key = await signingKey('AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=');
  assert.equal(await proof(key, 'abc123', 7, '{"op":"status"}'),
    'b43d6075b4c4eb3a7def4adb46aae4e94dbb3a8ea79f2b172da864b524fb3a15');
  assert.notEqual(await proof(key, 'abc123', 8, '{"op":"status"}'),
    'b43d6075b4c4eb3a7def4adb46aae4e94dbb3a8ea79f2b172da864b524fb3a15');
});

test('secrets go to https pages and to plain http on this machine only', () => {
  const cases = [
    ['https://example.com/login', true], ['http://example.com/login', false],
    ['http://localhost:8000/', true], ['http://127.0.0.1/', true], ['http://[::1]:3000/', true],
    ['http://app.localhost/', true], ['http://localhost.evil.test/', false],
    ['http://127.0.0.1.evil.test/', false], ['ftp://example.com/', false], ['not a url', false],
  ];
  for (const [url, allowed] of cases) {
    assert.equal(secretsAllowed(url), allowed, url);
  }
});
