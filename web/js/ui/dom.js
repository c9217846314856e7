// A small element builder, so views read as the structure they make.
// h('button', { class: 'primary', onclick: save }, 'Сохранить')
// Keys starting with "on" become listeners, "class" and "text" set those,
// `false`, null and undefined are skipped, and every other key is an attribute.

export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === false || value === null || value === undefined) continue;
    if (key.startsWith('on') && typeof value === 'function') el.addEventListener(key.slice(2), value);
    else if (key === 'class') el.className = value;
    else if (key === 'text') el.textContent = value;
    else if (key === 'value') el.value = value;
    else if (key === 'checked') el.checked = Boolean(value);
    else el.setAttribute(key, value === true ? '' : String(value));
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

let nextId = 0;
export function uid(prefix = 'id') {
  nextId += 1;
  return `${prefix}-${nextId}`;
}

// An inline SVG icon from the sprite in index.html.
export function icon(name, label) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'icon');
  if (label) {
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', label);
  } else {
    svg.setAttribute('aria-hidden', 'true');
  }
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

// A labelled form field with a place for its error message under it.
// `control` is what is placed (the input itself, or the input with buttons).
export function field({ label, input, control = input, hint, id = uid('f') }) {
  input.id = id;
  const error = h('p', { class: 'field-error', id: `${id}-error`, role: 'alert', hidden: true });
  const described = [hint ? `${id}-hint` : '', `${id}-error`].filter(Boolean).join(' ');
  input.setAttribute('aria-describedby', described);
  const wrap = h(
    'div',
    { class: 'field' },
    h('label', { for: id, text: label }),
    control,
    hint ? h('p', { class: 'field-hint', id: `${id}-hint`, text: hint }) : null,
    error,
  );
  return {
    wrap,
    input,
    setError(message) {
      error.textContent = message ?? '';
      error.hidden = !message;
      if (message) input.setAttribute('aria-invalid', 'true');
      else input.removeAttribute('aria-invalid');
    },
  };
}

// Opens the page's one <dialog> with `children`, named by the element with
// id `title` and described by the one with id `message` (or by nothing).
// Both names leave with the content, so that the next dialog never points
// at an element gone. `closed(returnValue)` is called once it closes.
export function openDialog(children, { title, message, closed }) {
  const dialog = document.getElementById('dialog');
  dialog.replaceChildren(...children);
  dialog.setAttribute('aria-labelledby', title);
  if (message) dialog.setAttribute('aria-describedby', message);
  else dialog.removeAttribute('aria-describedby');
  dialog.addEventListener('close', () => {
    const answer = dialog.returnValue;
    dialog.replaceChildren();
    dialog.removeAttribute('aria-labelledby');
    dialog.removeAttribute('aria-describedby');
    closed(answer);
  }, { once: true });
  dialog.returnValue = '';
  dialog.showModal();
}

// Focus moved by a shortcut shows its ring as keyboard focus does: the
// engine draws one only after a key pressed in the page, and the window's
// own shortcuts arrive as commands. The ring goes with the focus.
export function showFocusRing(el) {
  if (!el || el === document.body) return;
  el.classList.add('focus-ring');
  el.addEventListener('blur', () => el.classList.remove('focus-ring'), { once: true });
}

// A drop-down drawn like the text inputs (the engine's own is a grey
// gradient button): `el` is the <select>, `control` what is placed.
export function selectInput(options, value) {
  const el = h('select', { class: 'input' }, options.map(([v, label]) => h('option', { value: String(v), text: label })));
  el.value = String(value);
  return { el, control: h('span', { class: 'select' }, el) };
}

// An on/off preference, as the desktop's preferences show one: a switch.
export function switchInput(checked, id = uid('sw')) {
  return h('input', { type: 'checkbox', role: 'switch', class: 'switch', id, checked });
}

// Work that a button started: that button alone shows it is busy (a spinner
// beside its own words, the busy cursor), the form around it says so to
// assistive technology, and both are put back however the work ends.
export async function whileBusy(button, work) {
  const form = button.closest('form, [role="form"], section');
  const spinner = h('span', { class: 'spinner', 'aria-hidden': 'true' });
  button.disabled = true;
  button.classList.add('busy');
  button.prepend(spinner);
  form?.setAttribute('aria-busy', 'true');
  try {
    return await work();
  } finally {
    spinner.remove();
    button.classList.remove('busy');
    button.disabled = false;
    form?.removeAttribute('aria-busy');
  }
}

// Whether a button is at work (a second Enter must not start the work again).
export function isBusy(button) {
  return button.classList.contains('busy');
}
