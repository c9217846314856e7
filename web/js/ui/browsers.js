// Settings card for the browser connection: whether paired browsers may
// reach the app at all, and the browsers paired so far, each removable.
// Removing one makes its extension ask to pair again.

import * as commands from '../commands.js';
import { h, uid, switchInput } from './dom.js';
import { row as prefRow } from './prefs.js';
import { toast } from './toast.js';
import { confirmDialog } from './confirm.js';

const DATE = new Intl.DateTimeFormat('ru', { dateStyle: 'medium' });

function row(browser, refresh) {
  const remove = h('button', {
    type: 'button', class: 'button small danger-text', text: 'Удалить', 'aria-label': `Удалить ${browser.name}`,
    onclick: async () => {
      const sure = await confirmDialog({
        title: `Удалить ${browser.name}?`,
        message: 'Браузер больше не сможет заполнять логины, пока его не свяжут снова.',
        confirm: 'Удалить', danger: true,
      });
      if (!sure) return;
      await commands.removeBrowser(browser.id).catch((error) => toast(error.message, { error: true }));
      refresh();
    },
  });
  const added = browser.added ? `связан ${DATE.format(new Date(browser.added * 1000))}` : '';
  return h('li', { class: 'browser-row', 'data-id': browser.id },
    h('span', { class: 'browser-name' }, h('strong', { text: browser.name }), added ? h('span', { class: 'field-hint', text: ` · ${added}` }) : null),
    remove);
}

// The card's content; `el` goes into the settings' "Браузеры" card.
export function browsersSection(state) {
  const titleId = uid('s');
  const toggle = switchInput(state.settings?.browser !== false, uid('browser'));
  toggle.addEventListener('change', () => commands.setSetting('browser', toggle.checked)
    .catch((error) => toast(error.message, { error: true })));
  const list = h('ul', { class: 'browser-list', 'aria-labelledby': titleId });
  const empty = h('p', { class: 'field-hint', text: 'Связанных браузеров нет. Установите расширение Vault в браузер и нажмите в нём «Связать с Vault».' });
  let shown = '';
  const refresh = async () => {
    const browsers = await commands.pairedBrowsers().catch(() => []);
    const key = JSON.stringify(browsers);
    if (key === shown) return;
    shown = key;
    list.replaceChildren(...browsers.map((browser) => row(browser, refresh)));
    empty.hidden = browsers.length > 0;
  };
  const el = h('div', { id: 'browser-settings', class: 'pref-rows' },
    prefRow({ label: 'Заполнять логины в связанных браузерах', input: toggle, control: toggle }),
    h('div', { class: 'pref-block' }, h('h4', { id: titleId, class: 'pref-label', text: 'Связанные браузеры' }), list, empty));
  refresh();
  return {
    el,
    update(s) {
      toggle.checked = s.settings?.browser !== false;
      refresh();
    },
  };
}
