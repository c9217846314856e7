// Every command the page sends the native side, each with its arguments.
// Each one is a promise that settles with the native reply (null when the
// command has none), or rejects with an Error whose message is the words
// people read, as they are, and whose `code` is the catalogue's code for
// them: the page decides by the code, never by the words.

// The catalogue codes the page decides by.
export const WRONG_MASTER_PASSWORD = 'wrongMasterPassword';

const failed = (text, code = '') => Object.assign(new Error(text), { code });

// The native side fails a command with the JSON text {"code", "text"};
// anything else (the web view's own refusal) is shown as it is, without a code.
function failure(error) {
  const said = typeof error === 'string' ? error : error?.message;
  if (typeof said !== 'string' || !said) return failed('Что-то пошло не так');
  try {
    const { code, text } = JSON.parse(said);
    if (typeof code === 'string' && typeof text === 'string') return failed(text, code);
  } catch {
    // plain text
  }
  return failed(said);
}

async function call(method, args = {}) {
  const channel = window.webkit?.messageHandlers?.vault;
  if (!channel) throw failed('Нет связи с приложением');
  try {
    const value = await channel.postMessage({ method, args });
    return value === undefined ? null : value;
  } catch (error) {
    throw failure(error);
  }
}

export const state = () => call('state');
// Activity that keeps auto-lock away.
export const touch = () => call('touch');

// The vault.
export const createVault = (password, replace) => call('vault.create', { password, replace });
export const unlock = (password) => call('vault.unlock', { password });
export const lock = () => call('vault.lock');
export const changeMasterPassword = (old, fresh) => call('vault.change', { old, new: fresh });
export const wipe = () => call('vault.wipe');
// Items kept under a former master password, and their recovery.
export const heldCount = () => call('vault.held');
export const heldItems = () => call('vault.heldItems');
export const recoverHeld = (password) => call('vault.recover', { password });

// Items, codes and passwords.
export const saveItem = (item) => call('item.save', { item });
export const deleteItem = (id) => call('item.delete', { id });
export const totpCodes = () => call('totp.codes');
export const parseTotpLink = (uri) => call('totp.parse', { uri });
// A link read from an image the person picks (null when cancelled).
export const readQrImage = () => call('qr.image');
export const codeImages = () => call('codes.images');
export const generatePassword = (options) => call('gen', { ...options });
export const copyText = (text, sensitive) => call('copy', { text, sensitive });
export const favicon = (domain) => call('favicon.get', { domain });

// Password health. `words`: { title, user, url } of the item the password is for.
export const passwordStrength = (password, words) => call('health.strength', { password, ...words });
export const healthReport = () => call('health.report');
export const setBreachSource = (path) => call('health.source', { path });

// Settings, the window and the paired browsers.
export const setSetting = (key, value) => call('set', { key, value });
export const setDarkTheme = (dark) => call('theme', { dark });
export const pairedBrowsers = () => call('browsers.list');
export const removeBrowser = (id) => call('browsers.remove', { id });

// The hub and the account.
export const probeHub = (url) => call('hub.probe', { url });
export const chooseHub = (url, fingerprint) => call('hub.choose', { url, fingerprint });
export const forgetHub = () => call('hub.forget');
export const signIn = (login, password) => call('account.login', { login, password });
export const register = (login, password, invite) => call('account.register', { login, password, invite });
export const signInWithCode = (code) => call('account.code', { code });
export const signOut = () => call('account.signout');
export const syncNow = () => call('sync.now');

// Backups, exports and imports (the native side asks where through its dialogs).
export const saveBackup = (password) => call('backup.save', { password });
export const chooseBackup = () => call('backup.choose');
export const restoreBackup = (file, password) => call('backup.restore', { file, password });
export const saveExport = (what) => call('export.save', { what });
export const readImport = (files) => call('import.read', { files });
export const runImport = (files) => call('import.run', { files });
