// The latest snapshot from the native side, and who wants to hear of it.
// While the vault is locked the page holds no decrypted data: the snapshot's
// items are dropped here, and everything that kept some (codes, icons, open
// forms) is told through onLock to forget it.

const listeners = new Set();
const lockListeners = new Set();
let current = null;

function isOpen(state) {
  return Boolean(state && state.hasVault && !state.locked);
}

function normalized(state) {
  const settings = state.settings && typeof state.settings === 'object' ? state.settings : {};
  const sync = state.sync && typeof state.sync === 'object' ? state.sync : {};
  return {
    ...state,
    hasVault: state.hasVault === true,
    locked: state.locked !== false,
    items: state.locked === false && Array.isArray(state.items) ? state.items : [],
    settings,
    sync,
  };
}

export function getState() {
  return current;
}

export function subscribe(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function onLock(listener) {
  lockListeners.add(listener);
  return () => lockListeners.delete(listener);
}

export function applyState(raw) {
  const wasOpen = isOpen(current);
  current = normalized(raw);
  if (wasOpen && !isOpen(current)) for (const forget of lockListeners) forget();
  for (const listener of listeners) listener(current);
}
