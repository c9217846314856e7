// The toolbar popup: the vault's logins and codes for the tab's site, filled
// on a click (or Enter on the focused one), pairing with the app, and the
// offer to save a login the page just submitted. It holds no secret itself:
// the service worker asks the app and fills the page.

const words = (name, ...args) => chrome.i18n.getMessage(name, args) || name;
const content = document.getElementById('content');

// The tab the popup serves: the active one, or the one named in the address
// when the popup page is opened on its own (popup.html?tab=ID).
async function targetTab() {
  const named = Number(new URLSearchParams(location.search).get('tab'));
  if (named) {
    return named;
  }
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  return tab?.id;
}

function el(tag, { dataset = {}, ...props } = {}, ...children) {
  const node = Object.assign(document.createElement(tag), props);
  Object.assign(node.dataset, dataset);
  node.append(...children.filter((child) => child !== null && child !== undefined));
  return node;
}

async function send(cmd, args = {}) {
  const answer = await chrome.runtime.sendMessage({ cmd, ...args });
  if (!answer || !answer.ok) {
    throw Object.assign(new Error(answer?.error || 'failed'), { code: answer?.error || 'failed' });
  }
  return answer.value;
}

function say(text) {
  const status = document.getElementById('status');
  if (status) {
    status.textContent = text;
  }
}

// A real popup closes once it did its job; the page opened in a tab stays.
function closePopup(delay = 0) {
  if (!new URLSearchParams(location.search).get('tab')) {
    setTimeout(() => window.close(), delay);
  }
}

function done(text) {
  say(text);
  closePopup(600);
}

function explain(error) {
  const known = ['no-app', 'unpaired', 'keyring', 'locked', 'insecure', 'not-found', 'no-form', 'refused', 'busy',
    'not-a-site'];
  return words(known.includes(error) ? `error_${error.replace(/-/g, '_')}` : 'error_failed');
}

function offerView(tabId, offer) {
  const save = el('button', { className: 'primary', id: 'offer-save', textContent: words('save') });
  const later = el('button', { id: 'offer-dismiss', textContent: words('notNow') });
  save.addEventListener('click', async () => {
    try {
      await send('save', { tabId });
      done(words('saved'));
      render(tabId);
    } catch (error) {
      say(explain(error.code));
    }
  });
  later.addEventListener('click', async () => {
    await send('dismiss', { tabId });
    render(tabId);
  });
  return el('section', { className: 'offer', id: 'offer' },
    el('p', { textContent: words('offer', offer.user || words('noUser'), offer.host) }),
    el('div', { className: 'actions' }, later, save));
}

function itemView(tabId, item, secure) {
  const button = el('button', { className: 'item', disabled: !secure, dataset: { id: item.id, kind: item.kind } },
    el('span', { className: 'title', textContent: item.title || words('untitled') }),
    el('span', { className: 'user', textContent: item.kind === 'code' ? words('oneTimeCode', item.user) : item.user }));
  button.addEventListener('click', async () => {
    try {
      if (item.kind === 'login') {
        await send('fill', { tabId, id: item.id });
        done(words('filled'));
      } else {
        const result = await send('code', { tabId, id: item.id });
        done(words(result.filled ? 'codeFilled' : 'codeCopied'));
      }
    } catch (error) {
      say(explain(error.code));
    }
  });
  return el('li', {}, button);
}

// Pairing runs in a tab of its own: the app's dialog takes the focus, which
// would close a toolbar popup before the person could compare the codes.
function pairView(code) {
  const pair = el('button', { className: 'primary', id: 'pair', textContent: words('pair') });
  pair.addEventListener('click', async () => {
    await chrome.tabs.create({ url: chrome.runtime.getURL('popup.html?pair=1') });
    closePopup();
  });
  return el('section', { id: 'pairing' }, el('p', { textContent: words('pairExplain') }),
    code ? el('p', { className: 'code', id: 'pair-code', textContent: code }) : null,
    code ? el('p', { className: 'note', textContent: words('pairCompare') }) : null,
    el('div', { className: 'actions' }, code ? null : pair));
}

async function pairPage() {
  document.getElementById('site').textContent = words('pair');
  content.replaceChildren(el('section', { id: 'pairing' }, el('p', { textContent: words('pairWaiting') })),
    el('p', { className: 'status note', id: 'status', role: 'status' }));
  try {
    await send('pair');
    content.replaceChildren(el('p', { id: 'paired', textContent: words('paired') }));
  } catch (error) {
    say(explain(error.code));
  }
}

// The tab whose items are shown; none on the pairing page.
let shownTab = null;
// Renders may overlap (an offer or a pairing ends while one runs): only the
// latest one shows.
let renders = 0;

const SITES = { origins: ['https://*/*', 'http://*/*'] };

// Firefox leaves the sites' access to the person (Chromium grants it at
// install): without it no form is seen and no login offered for saving.
async function accessView() {
  if (await chrome.permissions.contains(SITES)) {
    return null;
  }
  const allow = el('button', { className: 'primary', id: 'allow-sites', textContent: words('allowSites') });
  allow.addEventListener('click', async () => {
    if (await chrome.permissions.request(SITES)) {
      document.getElementById('site-access')?.remove();
    }
  });
  return el('section', { className: 'offer', id: 'site-access' }, el('p', { textContent: words('sitesNeeded') }),
    el('div', { className: 'actions' }, allow));
}

async function render(tabId) {
  shownTab = tabId;
  const mine = ++renders;
  let state;
  try {
    state = await send('state', { tabId });
  } catch (error) {
    if (mine === renders) {
      content.replaceChildren(el('p', { textContent: explain(error.code) }));
    }
    return;
  }
  const parts = [await accessView()].filter(Boolean);
  if (mine !== renders) {
    return;
  }
  document.getElementById('site').textContent = new URL(state.url).host;
  if (state.offer) {
    parts.push(offerView(tabId, state.offer));
  }
  if (state.error === 'unpaired') {
    parts.push(pairView(state.pairingCode));
  } else if (state.error) {
    parts.push(el('p', { id: 'problem', dataset: { error: state.error }, textContent: explain(state.error) }));
  } else if (state.items.length === 0) {
    parts.push(el('p', { id: 'empty', textContent: words('nothingForSite') }));
  } else {
    if (!state.secure) {
      parts.push(el('p', { className: 'note', id: 'insecure', textContent: explain('insecure') }));
    }
    parts.push(el('ul', { id: 'items' }, ...state.items.map((item) => itemView(tabId, item, state.secure))));
  }
  parts.push(el('p', { className: 'status note', id: 'status', role: 'status' }));
  content.replaceChildren(...parts);
  content.querySelector('button:not(:disabled)')?.focus();
}

// The worker tells open popups what changed meanwhile: a popup serving a
// tab shows it afresh, the pairing page shows the code.
chrome.runtime.onMessage.addListener((message) => {
  const pairing = message.event === 'pairing-code' ||
    (message.event === 'pairing-ended' && document.getElementById('pairing'));
  if (shownTab && (pairing || (message.event === 'offer' && message.tabId === shownTab))) {
    render(shownTab);
  } else if (message.event === 'pairing-code') {
    document.getElementById('pair')?.remove();
    document.getElementById('pairing')?.append(
      el('p', { className: 'code', id: 'pair-code', textContent: message.code }),
      el('p', { className: 'note', textContent: words('pairCompare') }));
  }
});

if (new URLSearchParams(location.search).get('pair')) {
  pairPage();
} else {
  targetTab().then((tabId) => (tabId ? render(tabId) : content.replaceChildren(
    el('p', { textContent: explain('not-a-site') }))));
}
