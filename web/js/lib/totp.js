// The code that follows the current one, shown near the end of a period so a
// person need not wait. The native side only answers for "now", so the page
// computes this one itself (RFC 6238 over Web Crypto's HMAC). Where Web
// Crypto is unavailable, there is simply no next code.

import { normalizeSecret } from './items.js';

const HASHES = { SHA1: 'SHA-1', SHA256: 'SHA-256', SHA512: 'SHA-512' };

export function base32(secret) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const clean = normalizeSecret(secret).replace(/=+$/, '');
  const bytes = [];
  let bits = 0;
  let value = 0;
  for (const ch of clean) {
    const index = alphabet.indexOf(ch);
    if (index < 0) return null;
    value = (value << 5) | index;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push((value >>> bits) & 0xff);
    }
  }
  return bytes.length ? new Uint8Array(bytes) : null;
}

// The code of a one-time-code item at `at` (milliseconds), or null.
export async function codeAt(item, at) {
  const subtle = globalThis.crypto?.subtle;
  const key = base32(item.secret);
  const digits = Number.isInteger(item.digits) ? item.digits : 6;
  const period = Number.isInteger(item.period) ? item.period : 30;
  const hash = HASHES[typeof item.algo === 'string' ? item.algo.toUpperCase() : 'SHA1'];
  if (!subtle || !key || !hash || digits < 6 || digits > 8 || period < 1) return null;
  const counter = Math.floor(Math.floor(at / 1000) / period);
  const message = new DataView(new ArrayBuffer(8));
  message.setUint32(0, Math.floor(counter / 2 ** 32));
  message.setUint32(4, counter >>> 0);
  const hmacKey = await subtle.importKey('raw', key, { name: 'HMAC', hash }, false, ['sign']);
  const mac = new Uint8Array(await subtle.sign('HMAC', hmacKey, message.buffer));
  const offset = mac[mac.length - 1] & 0x0f;
  const binary = ((mac[offset] & 0x7f) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) | mac[offset + 3];
  return String(binary % 10 ** digits).padStart(digits, '0');
}
