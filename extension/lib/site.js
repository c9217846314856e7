// Which pages may receive a secret: https pages, and http pages on this
// machine (a developer's local server). The app applies the same rule.

function isLoopback(host) {
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' ||
    /^127\.\d+\.\d+\.\d+$/.test(host);
}

export function secretsAllowed(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return parsed.protocol === 'https:' || (parsed.protocol === 'http:' && isLoopback(parsed.hostname));
}

export function isWebPage(url) {
  return /^https?:\/\//i.test(url || '');
}

export function originOf(url) {
  return new URL(url).origin;
}
