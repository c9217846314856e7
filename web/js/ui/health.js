// Password health: the report the native side makes over every login, asked
// again after each change of the items while the vault is open and dropped
// when it locks; the view that lists it; the reasons as chips.

import * as commands from '../commands.js';
import { onLock } from '../state.js';
import { h, icon, uid } from './dom.js';
import { chipsOf, summaryOf } from '../lib/health.js';
import { titleOf } from '../lib/items.js';

let report = null;
let asking = 0; // the request whose answer counts
let timer = 0;
const listeners = new Set();

function publish() {
  for (const listener of listeners) listener(report);
}

// Asks for a fresh report a moment after the last change (a burst of pushes
// asks once); an answer that a lock or a newer request overtook is dropped.
export function refreshHealth({ now = false } = {}) {
  clearTimeout(timer);
  timer = setTimeout(async () => {
    const ticket = ++asking;
    try {
      const value = await commands.healthReport();
      if (ticket === asking) {
        report = value;
        publish();
      }
    } catch {
      // Locked meanwhile: the lock has dropped the report already.
    }
  }, now ? 0 : 300);
}

export function latestHealth() {
  return report;
}

export function onHealth(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function findingOf(id) {
  return report?.items?.find((finding) => finding.id === id) ?? null;
}

onLock(() => {
  clearTimeout(timer);
  asking += 1;
  report = null;
  publish();
});

export function chipList(finding, titles) {
  if (!finding) return null;
  return h('ul', { class: 'chips', 'aria-label': 'Проблемы пароля' },
    chipsOf(finding, titles).map(({ reason, label, detail }) => h('li', {
      class: `chip chip-${reason}`, title: detail,
    }, h('span', { text: label }), h('span', { class: 'visually-hidden', text: `: ${detail}` }))));
}

// The view in the panel. `onFix(item)` opens the login's editor with the
// generator ready; `items()` gives the current items by id.
export function createHealthView({ items, onFix }) {
  const headingId = uid('h');
  const summary = h('p', { class: 'health-summary', role: 'status' });
  const rows = h('ul', { class: 'health-list', 'aria-labelledby': headingId });
  const empty = h('div', { class: 'health-empty', hidden: true }, icon('shield'), h('p', { text: 'Проблем не найдено' }));

  const source = h('input', {
    type: 'text', class: 'input mono', spellcheck: 'false', autocomplete: 'off',
    placeholder: '/путь/к/списку.txt или к папке', 'aria-label': 'Список утёкших паролей',
  });
  const sourceError = h('p', { class: 'field-error', role: 'alert', hidden: true });
  const apply = h('button', { type: 'submit', class: 'button', text: 'Проверить' });
  const sourceForm = h('form', { class: 'breach-source' },
    h('p', { class: 'field-hint', text: 'Проверка по утечкам идёт только по скачанному заранее списку SHA-1 (строки «ХЕШ:ЧИСЛО», отсортированные, или папка файлов-диапазонов): пароли не покидают компьютер.' }),
    h('div', { class: 'breach-row' }, source, apply), sourceError);
  sourceForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    await commands.setBreachSource(source.value.trim());
    sourceTouched = false;
    refreshHealth({ now: true });
  });
  let sourceTouched = false;
  source.addEventListener('input', () => { sourceTouched = true; });

  const root = h('section', { class: 'health', 'aria-labelledby': headingId },
    h('h2', { id: headingId, text: 'Проверка паролей' }),
    summary, rows, empty,
    h('details', { class: 'advanced' }, h('summary', { text: 'Утечки' }), sourceForm));

  function render(current) {
    if (!current) {
      summary.textContent = 'Проверяю…';
      rows.replaceChildren();
      return;
    }
    const byId = items();
    const titles = new Map([...byId].map(([id, item]) => [id, titleOf(item)]));
    summary.textContent = summaryOf(current);
    if (!sourceTouched && document.activeElement !== source) source.value = current.breachSource ?? '';
    sourceError.textContent = current.breachError ?? '';
    sourceError.hidden = !current.breachError;
    empty.hidden = current.items.length > 0;
    rows.replaceChildren(...current.items.map((finding) => {
      const item = byId.get(finding.id);
      const open = h('button', {
        type: 'button', class: 'health-row', onclick: () => item && onFix(item),
        title: 'Открыть и сменить пароль',
      },
      h('span', { class: 'health-title', text: item ? titleOf(item) : finding.title || 'Без названия' }),
      finding.user ? h('span', { class: 'health-user', text: finding.user }) : null,
      chipList(finding, titles));
      return h('li', {}, open);
    }));
  }

  const stop = onHealth(render);
  render(report);
  refreshHealth({ now: true });
  return {
    root,
    focus: () => (rows.querySelector('button') ?? root.querySelector('h2')).focus(),
    destroy: stop,
  };
}
