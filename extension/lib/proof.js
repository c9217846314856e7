// The proof on every request to the app: HMAC-SHA256, under the key the app
// gave at pairing, over the connection's nonce, the request's counter and
// the body text exactly as sent (the app computes the same text).

function bytesOfBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

function hex(buffer) {
  return [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function signingKey(keyBase64) {
  return crypto.subtle.importKey('raw', bytesOfBase64(keyBase64), { name: 'HMAC', hash: 'SHA-256' },
    false, ['sign']);
}

export async function proof(key, nonce, counter, body) {
  const text = `vault-browser-request\n${nonce}\n${counter}\n${body}`;
  return hex(await crypto.subtle.sign('HMAC', key, new TextEncoder().encode(text)));
}
