// The accent colour comes from the settings as any text. These helpers read
// it, and derive shades that keep text readable (contrast of 4.5:1 or more)
// on the light and the dark background.

export const DEFAULT_ACCENT = '#4f6bed';

export function parseHex(value) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(typeof value === 'string' ? value.trim() : '');
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

export function toHex(rgb) {
  return `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;
}

function channel(c) {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

export function luminance(rgb) {
  return 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2]);
}

export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

function mix(rgb, target, amount) {
  return rgb.map((c, i) => c + (target[i] - c) * amount);
}

// The accent moved toward black (or white) just enough to reach `ratio`
// against `background`.
export function readableOn(accent, background, ratio = 4.5) {
  const toward = luminance(background) > 0.4 ? [0, 0, 0] : [255, 255, 255];
  for (let step = 0; step <= 20; step += 1) {
    const shade = mix(accent, toward, step / 20);
    if (contrast(shade, background) >= ratio) return shade.map(Math.round);
  }
  return toward;
}

// The CSS values for an accent setting: a fill that carries white text (a
// primary button, a selected row) and a text shade for each background.
export function accentPalette(setting, lightBg, darkBg) {
  const base = parseHex(setting) ?? parseHex(DEFAULT_ACCENT);
  const white = [255, 255, 255];
  return {
    fill: toHex(readableOn(base, white)),
    lightText: toHex(readableOn(base, lightBg)),
    darkText: toHex(readableOn(base, darkBg)),
  };
}
