// Start of the page: connect to the native side, then show the screen the
// state asks for (first run, locked, open) and keep it in step with pushes.

import { connect } from './bridge.js';
import * as commands from './commands.js';
import { applyChange, applyState, subscribe } from './state.js';
import { applyAppearance } from './ui/theme.js';
import { setupScreen } from './ui/setup.js';
import { unlockScreen } from './ui/unlock.js';
import { mainScreen } from './ui/main.js';
import { toast } from './ui/toast.js';

const screens = { setup: setupScreen, unlock: unlockScreen, main: mainScreen };
const root = document.getElementById('root');
let shown = null; // { name, screen }

function screenFor(state) {
  if (!state.hasVault) return 'setup';
  return state.locked ? 'unlock' : 'main';
}

function render(state) {
  applyAppearance(state.settings);
  const name = screenFor(state);
  if (shown?.name !== name) {
    shown?.screen.destroy();
    const screen = screens[name]();
    shown = { name, screen };
    root.replaceChildren(screen.root);
    screen.update(state);
    screen.focus();
    document.getElementById('dialog').open && document.getElementById('dialog').close();
  } else {
    shown.screen.update(state);
  }
  document.body.dataset.screen = name;
  // Tests wait for this before they drive the page.
  document.body.dataset.ready ||= String(performance.now());
}

// Activity keeps auto-lock away while someone reads or scrolls; a command
// already counts, so these pings are few.
let lastTouch = 0;
function touch() {
  const now = Date.now();
  if (now - lastTouch < 20000) return;
  lastTouch = now;
  commands.touch().catch(() => {});
}
for (const type of ['keydown', 'pointerdown', 'wheel']) window.addEventListener(type, touch, { passive: true, capture: true });

subscribe(render);
connect(applyState, applyChange).catch((error) => toast(error.message, { error: true }));
