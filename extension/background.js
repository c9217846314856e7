// The extension's service worker: the one place that talks to the app and
// touches pages. Secrets go to a page only on a person's action (a click in
// the popup or the fill shortcut), only into frames of the tab's own origin,
// and only over https or to this machine.

import { AppError, AppLink } from './lib/app_link.js';
import { fillCode, fillLogin, probeFrame } from './lib/page_scripts.js';
import { isWebPage, originOf, secretsAllowed } from './lib/site.js';

const app = new AppLink(chrome.storage.local);
// Logins a page submitted that the vault does not hold yet, by tab, until
// the person saves or dismisses them. Kept in memory only.
const offers = chrome.storage.session;
// The code of a pairing in progress, for a popup opened meanwhile.
let pairingCode = null;

async function tabOf(tabId) {
  const tab = await chrome.tabs.get(tabId);
  if (!isWebPage(tab.url)) {
    throw new AppError('not-a-site');
  }
  return tab;
}

// The frames of the tab at its own origin that have the kind of field wanted.
async function framesFor(tab, kind) {
  const origin = originOf(tab.url);
  const probes = await chrome.scripting.executeScript({
    target: { tabId: tab.id, allFrames: true },
    func: probeFrame,
  });
  return probes.filter((probe) => probe.result && probe.result.origin === origin && probe.result[kind])
    .map((probe) => probe.frameId);
}

async function fill(tabId, id) {
  const tab = await tabOf(tabId);
  if (!secretsAllowed(tab.url)) {
    throw new AppError('insecure');
  }
  const frameIds = await framesFor(tab, 'login');
  if (frameIds.length === 0) {
    throw new AppError('no-form');
  }
  const login = await app.request({ op: 'fill', url: tab.url, id });
  const results = await chrome.scripting.executeScript({
    target: { tabId, frameIds },
    func: fillLogin,
    args: [originOf(tab.url), login.user, login.pass],
  });
  if (!results.some((result) => result.result)) {
    throw new AppError('no-form');
  }
  return { filled: true };
}

async function code(tabId, id) {
  const tab = await tabOf(tabId);
  if (!secretsAllowed(tab.url)) {
    throw new AppError('insecure');
  }
  const frameIds = await framesFor(tab, 'code');
  if (frameIds.length > 0) {
    const current = await app.request({ op: 'code', url: tab.url, id });
    const results = await chrome.scripting.executeScript({
      target: { tabId, frameIds },
      func: fillCode,
      args: [originOf(tab.url), current.code],
    });
    if (results.some((result) => result.result)) {
      return { filled: true };
    }
  }
  // Without a field the app copies the code: its clipboard marks the copy
  // concealed and clears it later, which a browser's clipboard cannot.
  await app.request({ op: 'code', url: tab.url, id, copy: true });
  return { filled: false, copied: true };
}

async function state(tabId) {
  const tab = await tabOf(tabId);
  const offer = (await offers.get(String(tabId)))[String(tabId)] || null;
  const shown = { url: tab.url, secure: secretsAllowed(tab.url), pairingCode,
    offer: offer && { user: offer.user, host: new URL(offer.url).host } };
  if (!(await app.paired())) {
    return { ...shown, error: 'unpaired' };
  }
  try {
    const list = await app.request({ op: 'list', url: tab.url });
    return { ...shown, items: list.items };
  } catch (error) {
    return { ...shown, error: error.code || 'failed' };
  }
}

async function pair() {
  pairingCode = null;
  try {
    await app.pair((shown) => {
      pairingCode = shown;
      chrome.runtime.sendMessage({ event: 'pairing-code', code: shown }).catch(() => {});
    });
  } finally {
    pairingCode = null;
    // Popups showing the code show the outcome: the site's items, or the
    // pairing button again after a refusal.
    chrome.runtime.sendMessage({ event: 'pairing-ended' }).catch(() => {});
  }
  return { paired: true };
}

// A page of the tab's top frame was submitted with a password: offer to save
// it unless the vault holds it already.
async function submitted(sender, message) {
  if (!sender.tab || sender.frameId !== 0 || !secretsAllowed(sender.url) || !message.pass) {
    return {};
  }
  if (!(await app.paired())) {
    return {};
  }
  try {
    const known = await app.request({ op: 'check', url: sender.url, user: message.user, pass: message.pass });
    if (known.known) {
      return {};
    }
  } catch (error) {
    if (error.code !== 'locked') {
      return {};
    }
  }
  const key = String(sender.tab.id);
  await offers.set({ [key]: { url: sender.url, user: message.user, pass: message.pass, title: message.title } });
  await chrome.action.setBadgeText({ tabId: sender.tab.id, text: '+' });
  // A popup opened while the app was asked shows the offer now.
  chrome.runtime.sendMessage({ event: 'offer', tabId: sender.tab.id }).catch(() => {});
  return { offered: true };
}

async function save(tabId) {
  const key = String(tabId);
  const offer = (await offers.get(key))[key];
  if (!offer) {
    throw new AppError('not-found');
  }
  const saved = await app.request({ op: 'save', url: offer.url, title: offer.title, user: offer.user,
    pass: offer.pass });
  await dismiss(tabId);
  return saved;
}

async function dismiss(tabId) {
  await offers.remove(String(tabId));
  await chrome.action.setBadgeText({ tabId, text: '' });
  return {};
}

const handlers = {
  state: (message) => state(message.tabId),
  pair: () => pair(),
  fill: (message) => fill(message.tabId, message.id),
  code: (message) => code(message.tabId, message.id),
  save: (message) => save(message.tabId),
  dismiss: (message) => dismiss(message.tabId),
};

chrome.runtime.onMessage.addListener((message, sender, reply) => {
  let work;
  if (message.cmd === 'submitted') {
    // From a content script: the only message a page's side may send.
    work = submitted(sender, message);
  } else if (sender.id === chrome.runtime.id && sender.url?.startsWith(chrome.runtime.getURL('')) &&
             handlers[message.cmd]) {
    // From the extension's own pages (the popup).
    work = handlers[message.cmd](message);
  } else {
    return false;
  }
  work.then((value) => reply({ ok: true, value }),
    (error) => reply({ ok: false, error: error.code || 'failed' }));
  return true;
});

// The fill shortcut: the first login the vault lists for this site.
chrome.commands.onCommand.addListener(async (command, tab) => {
  if (command !== 'fill-login' || !tab) {
    return;
  }
  try {
    const list = await app.request({ op: 'list', url: tab.url });
    const first = list.items.find((item) => item.kind === 'login');
    if (first) {
      await fill(tab.id, first.id);
    }
  } catch {
    // The popup explains; a shortcut has nowhere to say it.
  }
});
