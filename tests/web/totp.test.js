import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { base32, codeAt } from '../../web/js/lib/totp.js';

globalThis.crypto ??= webcrypto;

// RFC 6238 appendix B, with its 20-, 32- and 64-byte ASCII seeds.
const seed = (n) => Buffer.from('12345678901234567890'.repeat(4).slice(0, n)).toString('hex');
function base32Of(hex) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const byte of Buffer.from(hex, 'hex')) bits += byte.toString(2).padStart(8, '0');
  return bits.match(/.{1,5}/g).map((b) => alphabet[parseInt(b.padEnd(5, '0'), 2)]).join('');
}

test('next codes match the published test vectors', async () => {
  const cases = [
    [59, 'SHA1', 20, '94287082'],
    [1111111109, 'SHA256', 32, '68084774'],
    [1234567890, 'SHA512', 64, '93441116'],
    [20000000000, 'SHA1', 20, '65353130'],
  ];
  for (const [seconds, algo, n, code] of cases) {
    const item = { secret: base32Of(seed(n)), digits: 8, period: 30, algo };
    assert.equal(await codeAt(item, seconds * 1000), code, `${algo} at ${seconds}`);
  }
});

test('items the native side would leave out have no next code either', async () => {
  const good = { secret: 'JBSWY3DPEHPK3PXP', digits: 6, period: 30, algo: 'SHA1' };
  assert.match(await codeAt(good, 0), /^\d{6}$/);
  for (const bad of [{ secret: '' }, { secret: 'JBSW1' }, { digits: 9 }, { period: 0 }, { algo: 'MD5' }]) {
    assert.equal(await codeAt({ ...good, ...bad }, 0), null, JSON.stringify(bad));
  }
  assert.deepEqual([...base32('mzxw 6===')], [0x66, 0x6f, 0x6f]);
});
