// Site icons from the native resolver, asked once per domain and only for
// rows on screen. Forgotten on lock: the list of domains tells what is stored.

import * as commands from '../commands.js';
import { onLock } from '../state.js';

let known = new Map(); // domain -> data URL, or null when the site has none
let waiting = new Map(); // domain -> the callbacks waiting for the answer

// The icon when already known (a data URL or null), otherwise undefined;
// `ready` is then called with the answer once it comes. A row drawn again
// while its icon is on the way asks again with the same callback, which is
// kept once: each answer redraws, and a callback kept per draw would make
// every answer redraw twice as often as the one before.
export function iconOf(domain, ready) {
  if (known.has(domain)) return known.get(domain);
  const callbacks = waiting.get(domain);
  if (callbacks) {
    callbacks.add(ready);
    return undefined;
  }
  const list = new Set([ready]);
  const generation = known;
  waiting.set(domain, list);
  commands.favicon(domain)
    .catch(() => null)
    .then((url) => {
      if (generation !== known) return; // locked meanwhile
      const icon = typeof url === 'string' && url.startsWith('data:image/') ? url : null;
      known.set(domain, icon);
      waiting.delete(domain);
      for (const callback of list) callback(icon);
    });
  return undefined;
}

onLock(() => {
  known = new Map();
  waiting = new Map();
});
