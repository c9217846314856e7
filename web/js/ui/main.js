// The open vault: search and filters, the list, and one panel beside it
// (an item, the editor, the generator, a new-item choice). Narrow windows
// show the list or the panel, one at a time. This is the screen's
// controller: it keeps the screen's state in one object and tells the view
// (main_view.js) what to draw.

import { onCommand } from '../bridge.js';
import * as commands from '../commands.js';
import { mainView } from './main_view.js';
import { mainPanels } from './main_panels.js';
import { createList } from './list.js';
import { onHealth, refreshHealth } from './health.js';
import { heldChangesOffer } from './held.js';
import { confirmDialog } from './confirm.js';
import { copy } from './clipboard.js';
import { codeOf, watchCodes } from './codes.js';
import { toast } from './toast.js';
import { text, titleOf } from '../lib/items.js';
import { Finder } from '../lib/search.js';
import { RowIndex } from '../lib/rows.js';

// Ctrl+key shortcuts, by the key on a Latin and on a Russian layout.
const SHORTCUTS = {
  f: 'search', 'а': 'search',
  l: 'lock', 'д': 'lock',
  n: 'new', 'т': 'new',
  ',': 'settings', 'б': 'settings',
  c: 'copy', 'с': 'copy',
};

export function mainScreen() {
  const screen = {
    state: null, // the latest snapshot
    finder: new Finder([]),
    query: '',
    type: 'all',
    asked: '', // the search and filter the list shows
    icons: null, // whether the list shows site icons
    panel: null, // { kind, root, focus, ... } or null
    pendingOpen: null, // the id of a saved item to show once the state holds it
    filterFrame: 0,
    warming: 0,
  };
  const rowIndex = new RowIndex(); // dropped with this screen on lock

  const list = createList({
    label: 'Записи',
    onSelect: (item) => {
      if (item && (!screen.panel || screen.panel.kind === 'item')) panels.showItem(item, { focus: false, reveal: false });
    },
    onOpen: (item, { focus = true } = {}) => panels.openItem(item, { focus }),
    onCopyCode: (item) => copyCode(item),
    onDelete: (item) => remove(item),
  });
  const view = mainView(list.el, {
    add: () => panels.openNew(),
    generator: () => panels.openGenerator(),
    settings: (options) => panels.openSettings(options),
    lock,
    health: () => panels.openHealth(),
    back: () => panels.close(),
    filter(type) {
      screen.type = type;
      view.showType(type);
      showWhatExists();
      applyFilter();
    },
  });
  const { search } = view;
  const panels = mainPanels(screen, { view, list, focusList, remove });

  // Keys can come faster than frames: the list follows the field once per frame.
  function filterSoon() {
    screen.filterFrame ||= requestAnimationFrame(applyFilter);
  }

  function applyFilter() {
    cancelAnimationFrame(screen.filterFrame);
    screen.filterFrame = 0;
    const { query, type, finder } = screen;
    const { rows, counts } = finder.filter(query, type);
    screen.icons = screen.state.settings.icons !== false;
    const question = `${type}\n${query}`;
    const anew = question !== screen.asked;
    screen.asked = question;
    list.setRows(rows, { icons: screen.icons, anew, selectedId: screen.panel?.kind === 'item' ? screen.panel.item.id : null });
    view.showCounts(counts);
    if (rows.length) view.showEmpty(null);
    else if (!finder.rows.length) view.showEmpty('vaultEmpty');
    else view.showEmpty(query ? 'nothingFound' : 'noneOfType');
    view.showFound(query ? rows.length : null);
  }

  // An empty vault has nothing to pick.
  function showWhatExists() {
    const { items } = screen.state;
    view.showWhatExists({
      passkeyFilter: screen.type === 'passkey' || items.some((it) => it.t === 'passkey'),
      anyItems: items.length > 0,
    });
  }

  // The search field when the list is hidden (nothing to show), else the list.
  function focusList() {
    (list.el.hidden ? search : list.el).focus();
  }

  async function remove(item) {
    const ok = await confirmDialog({
      title: `Удалить «${titleOf(item)}»?`,
      message: screen.state.signedIn
        ? 'Запись удалится с этого компьютера и, после синхронизации, с других ваших устройств.'
        : 'Запись удалится из хранилища на этом компьютере.',
      confirm: 'Удалить',
      danger: true,
    });
    if (!ok) return;
    const neighbour = list.neighbourOf(item.id);
    try {
      await commands.deleteItem(item.id);
      panels.open(null);
      toast('Запись удалена');
      // The list keeps its place: the row that took the deleted one's is selected.
      if (neighbour) {
        list.selectId(neighbour.id);
        panels.showItem(neighbour, { focus: false, reveal: false });
      }
      focusList();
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
    commands.lock().catch((error) => toast(error.message, { error: true }));
  }

  // What the shortcuts and the app's menu ("lock", "new", "settings") ask for.
  const actions = {
    search() {
      search.focus();
      search.select();
    },
    lock,
    new: () => panels.openNew({ byKeys: true }),
    settings: () => panels.openSettings({ byKeys: true }),
  };

  function onKey(event) {
    if (event.defaultPrevented) return;
    const ctrl = event.ctrlKey && !event.altKey && !event.metaKey;
    const shortcut = ctrl ? SHORTCUTS[event.key.toLowerCase()] : undefined;
    if (shortcut === 'copy') {
      if (event.target !== list.el || !copySelected()) return;
    } else if (shortcut) {
      actions[shortcut]();
    } else if (event.key === 'Escape' && view.panelEl.contains(event.target) && !document.getElementById('dialog').open) {
      if (view.panelRevealed() && view.narrow()) panels.close();
      else focusList();
    } else {
      return;
    }
    event.preventDefault();
  }

  search.addEventListener('input', () => {
    screen.query = search.value;
    filterSoon();
    // A search is for the list: the settings step aside for it.
    if (screen.panel?.kind === 'settings') panels.open(null, { focus: false });
  });
  search.addEventListener('keydown', (event) => {
    if (screen.filterFrame) applyFilter(); // the keys below act on the rows the field asks for
    if (event.key === 'Escape' && search.value) {
      search.value = '';
      screen.query = '';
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
  const stopCommands = onCommand((name) => actions[name]?.());
  let forgetHeld = () => {};
  heldChangesOffer((banner, forget) => {
    if (!view.root.isConnected) return forget();
    view.listPane.prepend(banner);
    forgetHeld = forget;
  }, (id) => {
    const item = screen.state?.items.find((it) => it.id === id);
    return item ? titleOf(item) : null;
  });
  const stopCodes = watchCodes(() => list.refreshCodes());
  const stopHealth = onHealth((report) => {
    view.showHealthCount(report?.items?.length ?? 0);
    if (screen.panel?.kind === 'item') panels.showHealthOf(screen.panel.item);
  });

  // The search text is built once the list is on screen (a frame or two
  // later), in steps, so that neither the first paint nor a key pressed
  // meanwhile waits for all of it.
  function prepareSearch() {
    clearTimeout(screen.warming);
    screen.warming = setTimeout(function step() {
      if (!screen.finder.prepare(2000)) screen.warming = setTimeout(step, 0);
    }, 100);
  }

  return {
    root: view.root,
    focus: () => search.focus(),
    update(next) {
      screen.state = next;
      // Most pushes leave the items as they are (sync status, settings):
      // the list then stays as it is.
      const changed = rowIndex.update(next.items);
      if (changed) screen.finder = new Finder(rowIndex.sorted);
      showWhatExists();
      view.sync.update(next);
      if (changed || screen.icons !== (next.settings.icons !== false)) applyFilter();
      if (changed) prepareSearch();
      if (changed) refreshHealth();
      panels.followVault();
    },
    destroy() {
      document.removeEventListener('keydown', onKey);
      stopCommands();
      clearTimeout(screen.warming);
      cancelAnimationFrame(screen.filterFrame);
      forgetHeld();
      stopCodes();
      stopHealth();
      screen.panel?.destroy?.();
      screen.panel = null;
      search.value = '';
      rowIndex.clear();
      screen.finder = new Finder([]);
    },
  };
}
