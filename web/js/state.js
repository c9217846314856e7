// The latest snapshot from the native side, and who wants to hear of it.
// While the vault is locked the page holds no decrypted data: the snapshot's
// items are dropped here, and everything that kept some (codes, icons, open
// forms) is told through onLock to forget it.
//
// Snapshots are counted in revisions ("rev"). After a whole snapshot the
// native side sends only what changed ("items" events: the snapshot without
// its items, with the items "changed" and the ids "removed"); one applies to
// the revision just before it only.

const listeners = new Set();
const lockListeners = new Set();
let current = null;
let revision = null;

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

function publish(next) {
  const wasOpen = isOpen(current);
  current = next;
  if (wasOpen && !isOpen(current)) for (const forget of lockListeners) forget();
  for (const listener of listeners) listener(current);
}

export function getState() {
  return current;
}

// The revision of the state held; null when it came without one.
export function heldRevision() {
  return revision;
}

export function subscribe(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function onLock(listener) {
  lockListeners.add(listener);
  return () => lockListeners.delete(listener);
}

// Takes a whole snapshot.
export function applyState(raw) {
  revision = Number.isInteger(raw.rev) ? raw.rev : null;
  publish(normalized(raw));
}

// The item list after a change: removed ids out, changed items in the place
// of the one with their id, new ones at the end. Items the change leaves
// alone stay the same objects.
export function changedItems(items, changed, removed) {
  const gone = new Set(removed);
  const replaced = new Map();
  for (const item of changed) replaced.set(item.id, item);
  const out = [];
  for (const item of items) {
    if (gone.has(item.id)) continue;
    const fresh = replaced.get(item.id);
    if (fresh) replaced.delete(item.id);
    out.push(fresh ?? item);
  }
  for (const item of replaced.values()) out.push(item);
  return out;
}

// Takes an "items" event. Returns false, changing nothing, when it does not
// follow the revision held: the whole state has to be asked for then. An
// event for a revision already held is passed over.
export function applyChange(raw) {
  if (revision === null || !current || !Number.isInteger(raw.rev)) return false;
  if (raw.rev <= revision) return true;
  if (raw.rev !== revision + 1 || !Array.isArray(raw.changed) || !Array.isArray(raw.removed)) return false;
  // Locking and unlocking come whole.
  if ((raw.locked === false) !== (current.locked === false)) return false;
  const { changed, removed, ...rest } = raw;
  const items = rest.locked === false ? changedItems(current.items, changed, removed) : [];
  revision = raw.rev;
  publish(normalized({ ...rest, items }));
  return true;
}
