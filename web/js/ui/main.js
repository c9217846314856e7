// The open vault: search and filters, the list, and one panel beside it
// (an item, the editor, the generator, a new-item choice). Narrow windows
// show the list or the panel, one at a time.

import { call, onCommand } from '../bridge.js';
import { h, icon, showFocusRing } from './dom.js';
import { createList } from './list.js';
import { createDetail } from './detail.js';
import { createEditor } from './editor.js';
import { createGenerator } from './generator.js';
import { createSettings } from './settings.js';
import { chipList, createHealthView, findingOf, onHealth, refreshHealth } from './health.js';
import { heldChangesOffer } from './held.js';
import { syncBadge } from './sync_badge.js';
import { confirmDialog } from './confirm.js';
import { copy } from './clipboard.js';
import { codeOf, watchCodes } from './codes.js';
import { toast } from './toast.js';
import { TYPES, TYPE_LABELS, TYPE_NAMES, text, titleOf } from '../lib/items.js';
import { Finder } from '../lib/search.js';
import { RowIndex } from '../lib/rows.js';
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

export function mainScreen() {
  let state = null;
  let finder = new Finder([]);
  let query = '';
  let type = 'all';
  let panel = null;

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
  const sync = syncBadge(() => openSettings({ section: 'account' }));
  const toolbar = h('div', { class: 'toolbar' },
    sync.el,
    toolbarButton('plus', 'Добавить запись', 'Ctrl+N', () => openNew()),
    toolbarButton('dice', 'Генератор паролей', '', () => openGenerator()),
    toolbarButton('gear', 'Настройки', 'Ctrl+,', () => openSettings()),
    toolbarButton('lock', 'Заблокировать', 'Ctrl+L', lock));

  const filterButtons = new Map();
  const filters = h('nav', { class: 'filters', 'aria-label': 'Типы записей' },
    FILTERS.map((f) => {
      // The name is the visible text and, for a screen reader, the word for the count after it.
      const count = h('span', { class: 'count' });
      const unit = h('span', { class: 'visually-hidden' });
      const button = h('button', { type: 'button', class: 'filter', 'aria-pressed': String(f === type) },
        h('span', { class: 'filter-label', text: FILTER_LABELS[f] }), count, unit);
      button.addEventListener('click', () => {
        type = f;
        for (const [key, b] of filterButtons) b.button.setAttribute('aria-pressed', String(key === f));
        showWhatExists();
        applyFilter();
      });
      filterButtons.set(f, { button, count, unit });
      return button;
    }));

  // The health report beside the type filters, with how many logins are at risk.
  const healthBadge = h('span', { class: 'count badge', hidden: true });
  const healthUnit = h('span', { class: 'visually-hidden' });
  const healthButton = h('button', { type: 'button', class: 'filter health-filter', onclick: () => openHealth() },
    icon('shield'), h('span', { class: 'filter-label', text: 'Проверка паролей' }), healthBadge, healthUnit);
  filters.append(healthButton);

  const list = createList({
    label: 'Записи',
    onSelect: (item) => {
      if (item && (!panel || panel.kind === 'item')) showItem(item, { focus: false, reveal: false });
    },
    onOpen: (item, { focus = true } = {}) => openItem(item, { focus }),
    onCopyCode: (item) => copyCode(item),
    onDelete: (item) => remove(item),
  });
  const empty = h('div', { class: 'empty', hidden: true });
  const status = h('p', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite' });
  const panelEl = h('section', { class: 'panel', 'aria-label': 'Запись' });
  const placeholderText = h('p', { text: 'Выберите запись в списке' });
  const placeholder = h('div', { class: 'panel-empty' }, icon('vault'), placeholderText);
  panelEl.append(placeholder);
  const back = h('button', { type: 'button', class: 'button back', onclick: () => closePanel() }, icon('back'), 'К списку');

  const listPane = h('main', { class: 'list-pane', 'aria-label': 'Список записей' }, list.el, empty, status);
  const root = h('div', { class: 'app' },
    h('header', { class: 'topbar' }, h('h1', { class: 'visually-hidden', text: 'Хранилище' }),
      h('div', { class: 'search-box' }, icon('search'), search), toolbar),
    filters,
    listPane,
    h('div', { class: 'panel-pane' }, back, panelEl));

  let filterFrame = 0;
  let asked = ''; // the search and filter the list shows

  // Keys can come faster than frames: the list follows the field once per frame.
  function filterSoon() {
    filterFrame ||= requestAnimationFrame(applyFilter);
  }

  function applyFilter() {
    cancelAnimationFrame(filterFrame);
    filterFrame = 0;
    const { rows, counts } = finder.filter(query, type);
    icons = state.settings.icons !== false;
    const question = `${type}\n${query}`;
    const anew = question !== asked;
    asked = question;
    list.setRows(rows, { icons, anew, selectedId: panel?.kind === 'item' ? panel.item.id : null });
    for (const [key, { count, unit }] of filterButtons) {
      const text = number(counts[key]);
      if (count.textContent === text) continue; // an unchanged count costs no layout
      count.textContent = text;
      unit.textContent = ` ${plural(counts[key], ITEMS)}`;
    }
    const none = rows.length === 0;
    empty.hidden = !none;
    list.el.hidden = none;
    if (none) {
      empty.replaceChildren(finder.rows.length
        ? h('p', { text: query ? 'Ничего не нашлось' : 'Здесь записей этого типа нет' })
        : h('div', {}, h('p', { text: 'В хранилище пока пусто' }),
          h('button', { type: 'button', class: 'button primary', onclick: () => openNew() }, icon('plus'), 'Добавить запись')));
    }
    status.textContent = query ? `Найдено: ${countOf(rows.length, ITEMS)}` : '';
  }

  // Passkeys come only from other devices: their filter shows once there are
  // some (or while it is the one chosen). An empty vault has nothing to pick.
  function showWhatExists() {
    const passkeys = filterButtons.get('passkey').button;
    passkeys.hidden = type !== 'passkey' && !state.items.some((it) => it.t === 'passkey');
    placeholderText.textContent = state.items.length ? 'Выберите запись в списке' : 'Здесь откроется запись, когда вы её добавите';
  }

  async function leavePanel() {
    if (!panel?.dirty?.()) return true;
    return confirmDialog({
      title: 'Закрыть без сохранения?',
      message: 'Изменения в этой записи пропадут.',
      confirm: 'Закрыть',
      cancel: 'Продолжить правку',
      danger: true,
    });
  }

  // `reveal` brings a narrow window from the list to the panel; moving the
  // selection with the arrows fills the panel without leaving the list.
  // `byKeys`: opened by a shortcut, so the focused control shows its ring.
  function openPanel(next, { focus = true, reveal = true, byKeys = false } = {}) {
    panel?.destroy?.();
    panel = next;
    panelEl.replaceChildren(next ? next.root : placeholder);
    panelEl.setAttribute('aria-label', PANEL_NAMES[next?.kind] ?? PANEL_NAMES.item);
    // Settings are a view of their own across the window, not squeezed beside the list.
    root.classList.toggle('wide-panel', next?.kind === 'settings');
    if (!next) root.classList.remove('panel-open');
    else if (reveal) root.classList.add('panel-open');
    if (next && focus) next.focus();
    if (next && focus && byKeys) showFocusRing(document.activeElement);
  }

  async function closePanel() {
    if (!(await leavePanel())) return;
    const wasItem = panel?.kind === 'item' || panel?.kind === 'edit' ? panel.item : null;
    openPanel(null);
    if (wasItem) list.selectId(wasItem.id);
    list.el.hidden ? search.focus() : list.el.focus();
  }

  function showItem(item, { focus, reveal = true }) {
    const detail = createDetail(item, { onEdit: (it) => edit(it), onDelete: (it) => remove(it), icons: state.settings.icons !== false });
    openPanel({ kind: 'item', ...detail }, { focus, reveal });
    showHealthOf(item);
  }

  function titlesById() {
    return new Map(state.items.map((it) => [it.id, titleOf(it)]));
  }

  // The reasons a shown login's password is at risk, kept in step with the report.
  function showHealthOf(item) {
    if (panel?.kind === 'item' && panel.item.id === item.id) panel.setHealth?.(chipList(findingOf(item.id), titlesById()));
  }

  function showHealthCount(report) {
    const count = report?.items?.length ?? 0;
    healthBadge.textContent = number(count);
    healthBadge.hidden = count === 0;
    healthUnit.textContent = count ? ` ${plural(count, LOGINS)} под угрозой` : '';
  }

  async function openHealth() {
    if (!(await leavePanel())) return;
    const view = createHealthView({
      items: () => new Map(state.items.map((it) => [it.id, it])),
      onFix: (item) => edit(item, { generate: true }),
    });
    openPanel({ kind: 'health', ...view });
  }

  async function openItem(item, { focus }) {
    if (panel?.kind === 'item' && panel.item.id === item.id) {
      root.classList.add('panel-open');
      if (focus) panel.focus();
      return;
    }
    if (!(await leavePanel())) return;
    showItem(item, { focus });
  }

  function edit(item, { generate = false } = {}) {
    const editor = createEditor(item, {
      generate,
      items: () => state.items,
      onSaved: (id) => {
        // The saved item is shown from the state that holds it, which may
        // arrive before this answer or after it.
        toast('Сохранено');
        const saved = state.items.find((it) => it.id === id);
        if (saved && (!item.id || saved.updated !== item.updated)) showItem(saved, { focus: true });
        else pendingOpen = id;
      },
      onCancel: async () => {
        if (!(await leavePanel())) return;
        if (item.id) showItem(state.items.find((it) => it.id === item.id) ?? item, { focus: true });
        else {
          openPanel(null);
          (list.el.hidden ? search : list.el).focus();
        }
      },
    });
    openPanel({ kind: 'edit', item, ...editor });
  }

  async function openNew({ byKeys = false } = {}) {
    if (!(await leavePanel())) return;
    const choices = ['login', 'note', 'totp'].map((t) => h('button', { type: 'button', class: 'choice', onclick: () => edit({ t }) },
      icon(t), h('span', { text: TYPE_NAMES[t] })));
    const chooser = h('section', { class: 'chooser', 'aria-labelledby': 'new-title' },
      h('h2', { id: 'new-title', text: 'Новая запись' }), h('div', { class: 'choices' }, choices));
    openPanel({ kind: 'new', root: chooser, focus: () => choices[0].focus() }, { byKeys });
  }

  async function openGenerator() {
    if (!(await leavePanel())) return;
    openPanel({ kind: 'gen', ...createGenerator() });
  }

  // `section`: the group to show first ("account").
  async function openSettings({ byKeys = false, section = '' } = {}) {
    if (!(await leavePanel())) return;
    openPanel({ kind: 'settings', ...createSettings(state, { section }) }, { byKeys });
  }

  async function remove(item) {
    const ok = await confirmDialog({
      title: `Удалить «${titleOf(item)}»?`,
      message: state.signedIn
        ? 'Запись удалится с этого компьютера и, после синхронизации, с других ваших устройств.'
        : 'Запись удалится из хранилища на этом компьютере.',
      confirm: 'Удалить',
      danger: true,
    });
    if (!ok) return;
    const neighbour = list.neighbourOf(item.id);
    try {
      await call('item.delete', { id: item.id });
      openPanel(null);
      toast('Запись удалена');
      // The list keeps its place: the row that took the deleted one's is selected.
      if (neighbour) {
        list.selectId(neighbour.id);
        showItem(neighbour, { focus: false, reveal: false });
      }
      (list.el.hidden ? search : list.el).focus();
    } catch (error) {
      toast(error.message, { error: true });
    }
  }

  function copyCode(item) {
    const c = codeOf(item.id);
    if (c) copy(c.code, 'Код скопирован', { sensitive: true });
  }

  // Ctrl+C on a row copies what one usually wants from it.
  function copySelected() {
    const item = list.selectedItem();
    if (!item) return false;
    if (item.t === 'totp') copyCode(item);
    else if (item.t === 'login' && text(item, 'pass')) copy(item.pass, 'Пароль скопирован', { sensitive: true });
    else return false;
    return true;
  }

  function lock() {
    call('vault.lock').catch((error) => toast(error.message, { error: true }));
  }

  function onKey(event) {
    if (event.defaultPrevented) return;
    const ctrl = event.ctrlKey && !event.altKey && !event.metaKey;
    const key = event.key.toLowerCase();
    if (ctrl && (key === 'f' || key === 'а')) {
      search.focus();
      search.select();
    } else if (ctrl && (key === 'l' || key === 'д')) {
      lock();
    } else if (ctrl && (key === 'n' || key === 'т')) {
      openNew({ byKeys: true });
    } else if (ctrl && (key === ',' || key === 'б')) {
      openSettings({ byKeys: true });
    } else if (ctrl && (key === 'c' || key === 'с') && event.target === list.el) {
      if (!copySelected()) return;
    } else if (event.key === 'Escape' && panelEl.contains(event.target) && !document.getElementById('dialog').open) {
      if (root.classList.contains('panel-open') && getComputedStyle(back).display !== 'none') closePanel();
      else (list.el.hidden ? search : list.el).focus();
    } else {
      return;
    }
    event.preventDefault();
  }

  search.addEventListener('input', () => {
    query = search.value;
    filterSoon();
    // A search is for the list: the settings step aside for it.
    if (panel?.kind === 'settings') openPanel(null, { focus: false });
  });
  search.addEventListener('keydown', (event) => {
    if (filterFrame) applyFilter(); // the keys below act on the rows the field asks for
    if (event.key === 'Escape' && search.value) {
      search.value = '';
      query = '';
      applyFilter();
      event.preventDefault();
      return;
    }
    if (event.key === 'Enter' && list.selectedItem() === null && list.count() > 0) {
      list.selectFirst();
      event.preventDefault();
      return;
    }
    list.handleKey(event);
  });
  document.addEventListener('keydown', onKey);
  const menuCommands = { lock, new: () => openNew({ byKeys: true }), settings: () => openSettings({ byKeys: true }) };
  const stopCommands = onCommand((name) => menuCommands[name]?.());
  let forgetHeld = () => {};
  heldChangesOffer((banner, forget) => {
    if (!root.isConnected) return forget();
    listPane.prepend(banner);
    forgetHeld = forget;
  }, (id) => {
    const item = state?.items.find((it) => it.id === id);
    return item ? titleOf(item) : null;
  });
  const stopCodes = watchCodes(() => list.refreshCodes());
  const stopHealth = onHealth((report) => {
    showHealthCount(report);
    if (panel?.kind === 'item') showHealthOf(panel.item);
  });
  let pendingOpen = null;
  let warming = 0;

  // The search text is built once the list is on screen (a frame or two
  // later), in steps, so that neither the first paint nor a key pressed
  // meanwhile waits for all of it.
  function prepareSearch() {
    clearTimeout(warming);
    warming = setTimeout(function step() {
      if (!finder.prepare(2000)) warming = setTimeout(step, 0);
    }, 100);
  }
  const rowIndex = new RowIndex(); // dropped with this screen on lock
  let icons = null;

  return {
    root,
    focus: () => search.focus(),
    update(next) {
      state = next;
      // Most pushes leave the items as they are (sync status, settings):
      // the list then stays as it is.
      const changed = rowIndex.update(state.items);
      if (changed) finder = new Finder(rowIndex.sorted);
      showWhatExists();
      sync.update(state);
      if (changed || icons !== (state.settings.icons !== false)) applyFilter();
      if (changed) prepareSearch();
      if (changed) refreshHealth();
      // Keep the panel in step with the vault: a changed item is shown anew,
      // a deleted one closes; an open editor is left alone.
      if (pendingOpen && panel?.kind === 'edit') {
        const saved = state.items.find((it) => it.id === pendingOpen);
        if (saved) {
          pendingOpen = null;
          showItem(saved, { focus: true });
          list.selectId(saved.id);
        }
      } else if (panel?.update) {
        panel.update(state);
      } else if (panel?.kind === 'item') {
        const fresh = state.items.find((it) => it.id === panel.item.id);
        if (!fresh) openPanel(null);
        else if (fresh.updated !== panel.item.updated) {
          showItem(fresh, { focus: panel.root.contains(document.activeElement), reveal: root.classList.contains('panel-open') });
        }
      }
    },
    destroy() {
      document.removeEventListener('keydown', onKey);
      stopCommands();
      clearTimeout(warming);
      cancelAnimationFrame(filterFrame);
      forgetHeld();
      stopCodes();
      stopHealth();
      panel?.destroy?.();
      panel = null;
      search.value = '';
      rowIndex.clear();
      finder = new Finder([]);
    },
  };
}
