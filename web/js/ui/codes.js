// Live one-time codes. While someone watches, the codes are fetched from the
// native side just after each second boundary; between answers the seconds
// left are counted down here. Locking forgets them.

import * as commands from '../commands.js';
import { getState, onLock } from '../state.js';
import { delayToNextSecond, remainingAt } from '../lib/countdown.js';

const watchers = new Set();
let codes = new Map();
let fetchedAt = 0;
let timer = null;

function hasCodes(state) {
  return Boolean(state && !state.locked && state.items.some((item) => item.t === 'totp'));
}

async function tick() {
  timer = null;
  if (!watchers.size) return;
  if (hasCodes(getState())) {
    try {
      const list = await commands.totpCodes();
      if (hasCodes(getState()) && Array.isArray(list)) {
        codes = new Map(list.map((c) => [c.id, c]));
        fetchedAt = Date.now();
      }
    } catch {
      // A failed refresh keeps the last codes; the next second tries again.
    }
  } else {
    codes = new Map();
  }
  for (const watcher of watchers) watcher();
  if (watchers.size && timer === null) timer = setTimeout(tick, delayToNextSecond());
}

// { code, next, remaining, period } for an item, or null when it has no
// code; `next` is the code of the period after this one.
export function codeOf(id) {
  const c = codes.get(id);
  if (!c) return null;
  return { code: c.code, next: c.next, period: c.period, remaining: remainingAt(c.remaining, c.period, fetchedAt, Date.now()) };
}

// Calls `watcher` after every refresh until the returned function is called.
export function watchCodes(watcher) {
  watchers.add(watcher);
  if (timer === null) timer = setTimeout(tick, 0);
  return () => {
    watchers.delete(watcher);
    if (!watchers.size && timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  };
}

onLock(() => {
  codes = new Map();
});
