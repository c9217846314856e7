import { test } from 'node:test';
import assert from 'node:assert/strict';
import { domainOf, titleOf, subtitleOf, tileOf, totpProblems, normalizeSecret } from '../../web/js/lib/items.js';

test('the site of an address as people type it', () => {
  const cases = [
    ['https://mail.example.org/inbox', 'mail.example.org'],
    ['example.org', 'example.org'],
    ['www.Example.ORG:8443/x', 'example.org'],
    ['http://[::1]/', '[::1]'],
    ['', ''],
    ['not a url at all', ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) assert.equal(domainOf(input), expected, String(input));
});

test('titles fall back to what the item has', () => {
  assert.equal(titleOf({ t: 'login', url: 'https://www.shop.com' }), 'shop.com');
  assert.equal(titleOf({ t: 'login', user: 'ann' }), 'ann');
  assert.equal(titleOf({ t: 'note', notes: '\nfirst' }), 'Без названия');
  assert.equal(titleOf({ t: 'note', notes: 'first line\nsecond' }), 'first line');
  assert.equal(titleOf({ t: 'totp', account: 'ann' }), 'ann');
  assert.equal(titleOf({ t: 'totp', issuer: 5 }), 'Без названия');
  assert.equal(subtitleOf({ t: 'totp', issuer: 'GitHub', account: 'ann' }), 'ann');
  assert.equal(subtitleOf({ t: 'totp', account: 'ann' }), '');
  assert.equal(subtitleOf({ t: 'note', title: 'Wi-Fi', notes: 'password: hunter2' }), '', 'a note shows none of its body');
});

test('tiles keep their letter and colour', () => {
  assert.deepEqual(tileOf('яндекс'), tileOf('яндекс'));
  assert.equal(tileOf('яндекс').letter, 'Я');
  assert.equal(tileOf('  ').letter, '?');
  assert.equal(tileOf('👍 ok').letter, '👍');
});

test('a one-time-code form is checked before saving', () => {
  const good = { issuer: 'GitHub', account: '', secret: 'JBSW Y3DP EHPK 3PXP', digits: 6, period: 30, algo: 'SHA1' };
  assert.deepEqual(totpProblems({ ...good, secret: normalizeSecret(good.secret) }), {});
  assert.deepEqual(Object.keys(totpProblems({ ...good, secret: '' })), ['secret']);
  assert.deepEqual(Object.keys(totpProblems({ ...good, secret: 'JBSW1' })), ['secret']);
  assert.deepEqual(Object.keys(totpProblems({ ...good, issuer: '' })), ['issuer']);
  assert.deepEqual(Object.keys(totpProblems({ ...good, secret: 'ABC', digits: 9, period: 0, algo: 'MD5' })), ['digits', 'period', 'algo']);
  assert.equal(normalizeSecret('jbsw-y3dp ehpk'), 'JBSWY3DPEHPK');
});
