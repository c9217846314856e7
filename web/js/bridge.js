// What the native side tells the page unasked, through window.__vault: "state"
// (the whole snapshot) or "items" (what changed since the last one) whenever
// something visible changes, and "command" when the app's menu asks the page
// for one of its own actions ("lock", "new", "settings"). What the page asks
// goes through commands.js.

import * as commands from './commands.js';
import { applyChange, heldRevision } from './state.js';

let onState = () => {};
let onChange = applyChange;
const commandListeners = new Set();
let pushes = 0; // the pushes taken
let asking = null; // the "state" request in flight
let missed = 0; // the newest revision a change could not be applied for

// Hears the menu's commands until the returned function is called.
export function onCommand(listener) {
  commandListeners.add(listener);
  return () => commandListeners.delete(listener);
}

// Whether an answer to "state" is newer than what the page holds: by its
// revision, or, without one, when no push came while it was asked for.
function newer(state, pushesBefore) {
  if (!state || typeof state !== 'object') return false;
  const held = heldRevision();
  if (Number.isInteger(state.rev) && held !== null) return state.rev > held;
  return pushes === pushesBefore;
}

// Asks for the whole state, once at a time; asks again when a change came
// meanwhile that the answer does not cover.
function refresh() {
  asking ??= (async () => {
    try {
      for (;;) {
        const before = pushes;
        const state = await commands.state();
        if (newer(state, before)) onState(state);
        const held = heldRevision();
        if (held === null || missed <= held) return;
      }
    } finally {
      asking = null;
    }
  })();
  return asking;
}

// Installs the push receiver, then asks for the state once: at start and
// again after the web process was restarted (a reload). A push that arrives
// while that request is in flight is newer than its answer, which is dropped.
// A change that does not follow the state held makes the page ask for the
// whole state.
export async function connect(listener, changeListener = applyChange) {
  onState = listener;
  onChange = changeListener;
  window.__vault = (event, value) => {
    if (event === 'command' && typeof value === 'string') {
      for (const listener of commandListeners) listener(value);
      return;
    }
    if (!value || typeof value !== 'object') return;
    if (event === 'state') {
      pushes += 1;
      onState(value);
    } else if (event === 'items') {
      if (onChange(value)) {
        pushes += 1;
      } else {
        missed = Math.max(missed, Number.isInteger(value.rev) ? value.rev : 0);
        refresh().catch(() => {});
      }
    }
  };
  await refresh();
}
