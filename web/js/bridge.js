// The one door to the native side. Each command is a promise that settles
// with the native reply; the native side pushes "state" through
// window.__vault whenever something visible changes, and "command" when the
// app's menu asks the page for one of its own actions ("lock", "new",
// "settings").

let onState = () => {};
const commandListeners = new Set();
let pushes = 0;

function handler() {
  return window.webkit?.messageHandlers?.vault ?? null;
}

// Resolves with the command's result (null when it has none); rejects with
// an Error whose message is the native error text, shown to people as is.
export async function call(method, args = {}) {
  const channel = handler();
  if (!channel) throw new Error('Нет связи с приложением');
  try {
    const value = await channel.postMessage({ method, args });
    return value === undefined ? null : value;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

// Hears the menu's commands until the returned function is called.
export function onCommand(listener) {
  commandListeners.add(listener);
  return () => commandListeners.delete(listener);
}

export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return 'Что-то пошло не так';
}

// Installs the push receiver, then asks for the state once: at start and
// again after the web process was restarted (a reload). A push that arrives
// while that request is in flight is newer than its answer, which is dropped.
export async function connect(listener) {
  onState = listener;
  window.__vault = (event, value) => {
    if (event === 'command' && typeof value === 'string') {
      for (const listener of commandListeners) listener(value);
      return;
    }
    if (event !== 'state' || !value || typeof value !== 'object') return;
    pushes += 1;
    onState(value);
  };
  const before = pushes;
  const state = await call('state');
  if (pushes === before && state && typeof state === 'object') onState(state);
}
