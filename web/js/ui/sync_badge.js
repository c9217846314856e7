// The sync status in the header: off, in step, at work or failed (in red),
// as a small icon button that opens the account's settings. Its name says
// the state; on hover it also tells the error or when the last sync succeeded.

import { h, icon } from './dom.js';
import { dateAndTime } from '../lib/format.js';

const STATES = {
  off: { icon: 'cloud-off', name: 'Синхронизация выключена' },
  idle: { icon: 'cloud-done', name: 'Синхронизировано' },
  syncing: { icon: 'cloud-sync', name: 'Идёт синхронизация' },
  error: { icon: 'cloud-error', name: 'Ошибка синхронизации' },
};

// The status shown for a state: signed out means off, whatever the engine says.
export function syncShown(state) {
  const name = state.signedIn ? state.sync?.state : 'off';
  return STATES[name] ? name : 'off';
}

export function syncBadge(onOpen) {
  const el = h('button', { type: 'button', class: 'icon-button sync-badge', onclick: onOpen });
  let shown = '';
  return {
    el,
    update(state) {
      const now = syncShown(state);
      const last = Number(state.sync?.last) > 0 ? `последняя удачная ${dateAndTime(state.sync.last)}` : '';
      const detail = now === 'error' ? state.sync?.error : now === 'off' ? '' : last;
      const key = `${now}\n${detail}`;
      if (key === shown) return;
      shown = key;
      const { icon: glyph, name } = STATES[now];
      el.dataset.sync = now;
      el.setAttribute('aria-label', name);
      el.title = detail ? `${name}: ${detail}` : name;
      el.replaceChildren(icon(glyph));
    },
  };
}
