// Applies the appearance settings: the theme (system, light or dark; the
// system choice follows the desktop and changes with it) and the accent.

import * as commands from '../commands.js';
import { accentPalette, parseHex } from '../lib/color.js';

const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');
let choice = 'system';
let applied = false;
let accent = null;
let told = null;
// The desktop's own preference, as seen before the page first chose for the
// window; "system" hands the window back to it.
let desktopDark = null;

function effectiveTheme() {
  if (choice === 'light' || choice === 'dark') return choice;
  return darkQuery.matches ? 'dark' : 'light';
}

function applyTheme() {
  const theme = effectiveTheme();
  document.documentElement.dataset.theme = theme;
  // The window's own appearance follows an explicit choice; going back to
  // "system" restores what the desktop had asked for.
  if (choice !== 'system' && told !== theme) {
    told = theme;
    commands.setDarkTheme(theme === 'dark').catch(() => {});
  } else if (choice === 'system' && told !== null) {
    told = null;
    commands.setDarkTheme(desktopDark ?? false).catch(() => {});
  }
}

function cssColor(name) {
  return parseHex(getComputedStyle(document.documentElement).getPropertyValue(name).trim());
}

function applyAccent(setting) {
  const palette = accentPalette(setting, cssColor('--bg-light'), cssColor('--bg-dark'));
  const root = document.documentElement.style;
  root.setProperty('--accent-fill', palette.fill);
  root.setProperty('--accent-text-light', palette.lightText);
  root.setProperty('--accent-text-dark', palette.darkText);
}

export function applyAppearance(settings) {
  const nextChoice = ['light', 'dark'].includes(settings.theme) ? settings.theme : 'system';
  if (desktopDark === null && nextChoice === 'system') desktopDark = darkQuery.matches;
  if (nextChoice !== choice || !applied) {
    applied = true;
    choice = nextChoice;
    applyTheme();
  }
  if (settings.accent !== accent) {
    accent = settings.accent;
    applyAccent(accent);
  }
}

darkQuery.addEventListener('change', applyTheme);
// Until the first state arrives, follow the desktop rather than flash light.
document.documentElement.dataset.theme = darkQuery.matches ? 'dark' : 'light';
