// The open vault as drawn: the search field and the toolbar, the type filters
// with their counts, the list pane and the panel beside it. It keeps no state:
// the main screen (main.js) decides, and this draws what it is told.

import { h, icon, showFocusRing } from './dom.js';
import { syncBadge } from './sync_badge.js';
import { TYPES, TYPE_LABELS, TYPE_NAMES } from '../lib/items.js';
import { countOf, number, plural, ITEMS } from '../lib/format.js';

const FILTERS = ['all', ...TYPES];
const LOGINS = { one: 'логин', few: 'логина', many: 'логинов', other: 'логина' };
const FILTER_LABELS = { all: 'Все', ...TYPE_LABELS };
// The panel's landmark is named after what it holds.
const PANEL_NAMES = {
  item: 'Запись',
  edit: 'Редактор записи',
  new: 'Новая запись',
  gen: 'Генератор паролей',
  settings: 'Настройки',
  health: 'Проверка паролей',
};
// Why the list shows no rows.
const EMPTY_TEXTS = { nothingFound: 'Ничего не нашлось', noneOfType: 'Здесь записей этого типа нет' };

// `listEl`: the list's element. `on`: what the controls ask for.
export function mainView(listEl, on) {
  const search = h('input', {
    type: 'search',
    class: 'input search',
    placeholder: 'Поиск',
    'aria-label': 'Поиск по записям',
    'aria-keyshortcuts': 'Control+F',
    autocomplete: 'off',
    spellcheck: 'false',
  });
  const toolbarButton = (name, label, keys, onclick) => h('button', {
    type: 'button', class: 'icon-button', 'aria-label': label, title: keys ? `${label} (${keys})` : label, onclick,
  }, icon(name));
  const sync = syncBadge(() => on.settings({ section: 'account' }));
  const toolbar = h('div', { class: 'toolbar' },
    sync.el,
    toolbarButton('plus', 'Добавить запись', 'Ctrl+N', () => on.add()),
    toolbarButton('dice', 'Генератор паролей', '', () => on.generator()),
    toolbarButton('gear', 'Настройки', 'Ctrl+,', () => on.settings()),
    toolbarButton('lock', 'Заблокировать', 'Ctrl+L', () => on.lock()));

  const filterButtons = new Map();
  const filters = h('nav', { class: 'filters', 'aria-label': 'Типы записей' },
    FILTERS.map((f) => {
      // The name is the visible text and, for a screen reader, the word for the count after it.
      const count = h('span', { class: 'count' });
      const unit = h('span', { class: 'visually-hidden' });
      const button = h('button', { type: 'button', class: 'filter', 'aria-pressed': String(f === 'all') },
        h('span', { class: 'filter-label', text: FILTER_LABELS[f] }), count, unit);
      button.addEventListener('click', () => on.filter(f));
      filterButtons.set(f, { button, count, unit });
      return button;
    }));

  // The health report beside the type filters, with how many logins are at risk.
  const healthBadge = h('span', { class: 'count badge', hidden: true });
  const healthUnit = h('span', { class: 'visually-hidden' });
  const healthButton = h('button', { type: 'button', class: 'filter health-filter', onclick: () => on.health() },
    icon('shield'), h('span', { class: 'filter-label', text: 'Проверка паролей' }), healthBadge, healthUnit);
  filters.append(healthButton);

  const empty = h('div', { class: 'empty', hidden: true });
  const status = h('p', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite' });
  const panelEl = h('section', { class: 'panel', 'aria-label': 'Запись' });
  const placeholderText = h('p', { text: 'Выберите запись в списке' });
  const placeholder = h('div', { class: 'panel-empty' }, icon('vault'), placeholderText);
  panelEl.append(placeholder);
  const back = h('button', { type: 'button', class: 'button back', onclick: () => on.back() }, icon('back'), 'К списку');

  const listPane = h('main', { class: 'list-pane', 'aria-label': 'Список записей' }, listEl, empty, status);
  const root = h('div', { class: 'app' },
    h('header', { class: 'topbar' }, h('h1', { class: 'visually-hidden', text: 'Хранилище' }),
      h('div', { class: 'search-box' }, icon('search'), search), toolbar),
    filters,
    listPane,
    h('div', { class: 'panel-pane' }, back, panelEl));

  return {
    root,
    search,
    sync,
    listPane,
    panelEl,
    showType(type) {
      for (const [key, { button }] of filterButtons) button.setAttribute('aria-pressed', String(key === type));
    },
    showCounts(counts) {
      for (const [key, { count, unit }] of filterButtons) {
        const text = number(counts[key]);
        if (count.textContent === text) continue; // an unchanged count costs no layout
        count.textContent = text;
        unit.textContent = ` ${plural(counts[key], ITEMS)}`;
      }
    },
    // `why`: null while there are rows, else a key of EMPTY_TEXTS, or
    // 'vaultEmpty', which offers to add the first item.
    showEmpty(why) {
      empty.hidden = !why;
      listEl.hidden = Boolean(why);
      if (!why) return;
      empty.replaceChildren(why !== 'vaultEmpty'
        ? h('p', { text: EMPTY_TEXTS[why] })
        : h('div', {}, h('p', { text: 'В хранилище пока пусто' }),
          h('button', { type: 'button', class: 'button primary', onclick: () => on.add() }, icon('plus'), 'Добавить запись')));
    },
    // What a search found, for a screen reader; null without a search.
    showFound(count) {
      status.textContent = count === null ? '' : `Найдено: ${countOf(count, ITEMS)}`;
    },
    // Passkeys come only from other devices: their filter shows once there
    // are some (or while it is the one chosen).
    showWhatExists({ passkeyFilter, anyItems }) {
      filterButtons.get('passkey').button.hidden = !passkeyFilter;
      placeholderText.textContent = anyItems ? 'Выберите запись в списке' : 'Здесь откроется запись, когда вы её добавите';
    },
    showHealthCount(count) {
      healthBadge.textContent = number(count);
      healthBadge.hidden = count === 0;
      healthUnit.textContent = count ? ` ${plural(count, LOGINS)} под угрозой` : '';
    },
    // `panel`: { kind, root, focus } or null for the placeholder. `reveal`
    // brings a narrow window from the list to the panel; `byKeys`: opened
    // by a shortcut, so the focused control shows its ring.
    showPanel(panel, { focus, reveal, byKeys }) {
      panelEl.replaceChildren(panel ? panel.root : placeholder);
      panelEl.setAttribute('aria-label', PANEL_NAMES[panel?.kind] ?? PANEL_NAMES.item);
      // Settings are a view of their own across the window, not squeezed beside the list.
      root.classList.toggle('wide-panel', panel?.kind === 'settings');
      if (!panel) root.classList.remove('panel-open');
      else if (reveal) root.classList.add('panel-open');
      if (panel && focus) panel.focus();
      if (panel && focus && byKeys) showFocusRing(document.activeElement);
    },
    revealPanel() {
      root.classList.add('panel-open');
    },
    panelRevealed: () => root.classList.contains('panel-open'),
    // Whether the window is narrow enough to show the list or the panel, one at a time.
    narrow: () => getComputedStyle(back).display !== 'none',
  };
}

// The new-item choice: one button per type a person can add.
export function newItemChooser(choose) {
  const choices = ['login', 'note', 'totp'].map((t) => h('button', { type: 'button', class: 'choice', onclick: () => choose(t) },
    icon(t), h('span', { text: TYPE_NAMES[t] })));
  const root = h('section', { class: 'chooser', 'aria-labelledby': 'new-title' },
    h('h2', { id: 'new-title', text: 'Новая запись' }), h('div', { class: 'choices' }, choices));
  return { kind: 'new', root, focus: () => choices[0].focus() };
}
