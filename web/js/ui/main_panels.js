// The panel beside the list and what opens in it: an item, the editor, the
// health report, the generator, the settings, the new-item choice. A panel
// with unsaved changes asks before it gives way. It works on the main
// screen's state object (`screen.panel`, `screen.pendingOpen`).

import { newItemChooser } from './main_view.js';
import { createDetail } from './detail.js';
import { createEditor } from './editor.js';
import { createGenerator } from './generator.js';
import { createSettings } from './settings.js';
import { chipList, createHealthView, findingOf } from './health.js';
import { confirmDialog } from './confirm.js';
import { toast } from './toast.js';
import { titleOf } from '../lib/items.js';

// `remove(item)` deletes an item (after asking); `focusList()` takes the
// focus back to the list.
export function mainPanels(screen, { view, list, focusList, remove }) {
  async function leavePanel() {
    if (!screen.panel?.dirty?.()) return true;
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
    screen.panel?.destroy?.();
    screen.panel = next;
    view.showPanel(next, { focus, reveal, byKeys });
  }

  async function closePanel() {
    if (!(await leavePanel())) return;
    const { panel } = screen;
    const wasItem = panel?.kind === 'item' || panel?.kind === 'edit' ? panel.item : null;
    openPanel(null);
    if (wasItem) list.selectId(wasItem.id);
    focusList();
  }

  function showItem(item, { focus, reveal = true }) {
    const detail = createDetail(item, { onEdit: (it) => edit(it), onDelete: (it) => remove(it), icons: screen.state.settings.icons !== false });
    openPanel({ kind: 'item', ...detail }, { focus, reveal });
    showHealthOf(item);
  }

  function titlesById() {
    return new Map(screen.state.items.map((it) => [it.id, titleOf(it)]));
  }

  // The reasons a shown login's password is at risk, kept in step with the report.
  function showHealthOf(item) {
    const { panel } = screen;
    if (panel?.kind === 'item' && panel.item.id === item.id) panel.setHealth?.(chipList(findingOf(item.id), titlesById()));
  }

  async function openHealth() {
    if (!(await leavePanel())) return;
    const healthView = createHealthView({
      items: () => new Map(screen.state.items.map((it) => [it.id, it])),
      onFix: (item) => edit(item, { generate: true }),
    });
    openPanel({ kind: 'health', ...healthView });
  }

  async function openItem(item, { focus }) {
    const { panel } = screen;
    if (panel?.kind === 'item' && panel.item.id === item.id) {
      view.revealPanel();
      if (focus) panel.focus();
      return;
    }
    if (!(await leavePanel())) return;
    showItem(item, { focus });
  }

  // A saved item, shown and selected in the list, whichever came first: the
  // save's answer or the state that holds it.
  function showSaved(saved) {
    showItem(saved, { focus: true });
    list.selectId(saved.id);
  }

  function edit(item, { generate = false } = {}) {
    const editor = createEditor(item, {
      generate,
      items: () => screen.state.items,
      onSaved: (id) => {
        // The saved item is shown from the state that holds it, which may
        // arrive before this answer or after it.
        toast('Сохранено');
        const saved = itemById(screen, id);
        if (saved && (!item.id || saved.updated !== item.updated)) showSaved(saved);
        else screen.pendingOpen = id;
      },
      onCancel: async () => {
        if (!(await leavePanel())) return;
        if (item.id) showItem(itemById(screen, item.id) ?? item, { focus: true });
        else {
          openPanel(null);
          focusList();
        }
      },
    });
    openPanel({ kind: 'edit', item, ...editor });
  }

  async function openNew({ byKeys = false } = {}) {
    if (!(await leavePanel())) return;
    openPanel(newItemChooser((t) => edit({ t })), { byKeys });
  }

  async function openGenerator() {
    if (!(await leavePanel())) return;
    openPanel({ kind: 'gen', ...createGenerator() });
  }

  // `section`: the group to show first ("account").
  async function openSettings({ byKeys = false, section = '' } = {}) {
    if (!(await leavePanel())) return;
    openPanel({ kind: 'settings', ...createSettings(screen.state, { section }) }, { byKeys });
  }

  // Keeps the panel in step with the vault: a changed item is shown anew, a
  // deleted one closes; an open editor is left alone.
  function followVault() {
    const { panel, state } = screen;
    if (screen.pendingOpen && panel?.kind === 'edit') {
      const saved = itemById(screen, screen.pendingOpen);
      if (saved) {
        screen.pendingOpen = null;
        showSaved(saved);
      }
    } else if (panel?.update) {
      panel.update(state);
    } else if (panel?.kind === 'item') {
      const fresh = itemById(screen, panel.item.id);
      if (!fresh) openPanel(null);
      else if (fresh.updated !== panel.item.updated) {
        showItem(fresh, { focus: panel.root.contains(document.activeElement), reveal: view.panelRevealed() });
      }
    }
  }

  return {
    open: openPanel,
    close: closePanel,
    showItem,
    showHealthOf,
    openItem,
    openHealth,
    openNew,
    openGenerator,
    openSettings,
    followVault,
  };
}

function itemById(screen, id) {
  return screen.state.items.find((it) => it.id === id);
}
