import { test } from 'node:test';
import assert from 'node:assert/strict';
import { domainOf, titleOf, subtitleOf, tileOf, TINTS, totpProblems, normalizeSecret, sameCode, editedItem, iconDomainOf } from '../../web/js/lib/items.js';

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

test('tiles keep their letter, and their tint follows the site', () => {
  const note = (title) => ({ t: 'note', title });
  assert.deepEqual(tileOf(note('яндекс')), tileOf(note('яндекс')));
  assert.equal(tileOf(note('яндекс')).letter, 'Я');
  assert.equal(tileOf(note('  ')).letter, '?');
  assert.equal(tileOf(note('👍 ok')).letter, '👍');
  // A rename keeps the colour; one site's items share it; the letter is the title's.
  const mail = { t: 'login', title: 'Почта', url: 'https://mail.example.org' };
  const renamed = { ...mail, title: 'Рабочая почта' };
  assert.equal(tileOf(mail).tint, tileOf(renamed).tint);
  assert.equal(tileOf(renamed).letter, 'Р');
  assert.equal(tileOf({ t: 'passkey', rpId: 'mail.example.org' }).tint, tileOf(mail).tint);
  const code = { t: 'totp', issuer: 'Почта', url: 'mail.example.org' };
  assert.equal(iconDomainOf(code), 'mail.example.org');
  assert.equal(tileOf(code).tint, tileOf(mail).tint);
  // An imported row without a name: titled and lettered by its host, not "https".
  const imported = { t: 'login', title: 'https://mail.example.org/inbox', url: 'https://mail.example.org/inbox' };
  assert.equal(titleOf(imported), 'mail.example.org');
  assert.equal(tileOf(imported).letter, 'M');
  // The tints in use spread over the whole palette.
  const tints = new Set(Array.from({ length: 200 }, (_, i) => tileOf({ t: 'login', url: `site${i}.example` }).tint));
  assert.equal(tints.size, TINTS);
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

test('a one-time code is the same as another with its issuer, account and secret', () => {
  const code = { t: 'totp', issuer: 'GitHub', account: 'ann', secret: 'JBSWY3DPEHPK3PXP' };
  const cases = [
    [{ issuer: 'github ', account: 'ANN', secret: 'jbsw y3dp ehpk 3pxp' }, true],
    [{ issuer: 'GitHub', account: 'bob', secret: 'JBSWY3DPEHPK3PXP' }, false],
    [{ issuer: 'GitLab', account: 'ann', secret: 'JBSWY3DPEHPK3PXP' }, false],
    [{ issuer: 'GitHub', account: 'ann', secret: 'JBSWY3DPEHPK3PXQ' }, false],
  ];
  for (const [values, same] of cases) assert.equal(sameCode(code, values), same, JSON.stringify(values));
  assert.equal(sameCode({ ...code, t: 'login' }, code), false);
  assert.equal(sameCode({ t: 'totp', secret: '' }, { secret: '' }), false);
});

test('a one-time code keeps a site only when it has one', () => {
  const code = { t: 'totp', id: 'c1', issuer: 'GitHub', secret: 'JBSWY3DPEHPK3PXP', icon: 'kept' };
  const cases = [
    [code, { url: 'github.com' }, 'github.com'],
    [code, { url: '' }, undefined],
    [{ ...code, url: 'github.com' }, { url: '' }, undefined],
    [{ ...code, url: 'github.com' }, { issuer: 'Hub' }, 'github.com'],
  ];
  for (const [item, values, url] of cases) {
    const saved = editedItem(item, values);
    assert.equal(saved.url, url, JSON.stringify([item, values]));
    assert.equal('url' in saved, url !== undefined);
    assert.equal(saved.icon, 'kept');
  }
  // A login's empty site stays a key, as the login editor always wrote it.
  assert.equal(editedItem({ t: 'login', url: 'a.example' }, { url: '' }).url, '');
});
