// The one-time codes as QR images for a phone: one code at a time, large
// enough to scan from the screen, each image also saved on request.

import * as commands from '../commands.js';
import { h, openDialog } from './dom.js';
import { toast } from './toast.js';

function pngBytes(base64) {
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

// Resolves when the dialog closes; `save(bytes, name)` keeps one image.
function showImages(images, save) {
  const dialog = document.getElementById('dialog');
  let shown = 0;
  const titleId = 'dialog-title';
  const labelId = 'dialog-message';
  const picture = h('img', { class: 'code-image', width: 240, height: 240 });
  const label = h('p', { id: labelId, class: 'code-image-label' });
  const place = h('span', { class: 'code-image-place', 'aria-live': 'polite' });
  const previous = h('button', { type: 'button', class: 'button', text: 'Предыдущий', onclick: () => show(shown - 1) });
  const next = h('button', { type: 'button', class: 'button', text: 'Следующий', onclick: () => show(shown + 1) });
  const saveButton = h('button', {
    type: 'button',
    class: 'button',
    text: 'Сохранить картинку…',
    onclick: () => save(pngBytes(images[shown].png), images[shown].name),
  });
  const done = h('button', { type: 'button', class: 'button primary', text: 'Готово', onclick: () => dialog.close('ok') });

  function show(index) {
    shown = Math.max(0, Math.min(images.length - 1, index));
    const image = images[shown];
    const name = image.label || 'Код без названия';
    picture.src = `data:image/png;base64,${image.png}`;
    picture.alt = `QR-код: ${name}`;
    label.textContent = name;
    place.textContent = `${shown + 1} из ${images.length}`;
    previous.disabled = shown === 0;
    next.disabled = shown === images.length - 1;
  }

  return new Promise((resolve) => {
    // The picture is the secret itself: it leaves the page with the dialog.
    openDialog([
      h('h2', { id: titleId, text: 'Коды для телефона' }),
      h('div', { class: 'code-image-frame' }, picture),
      label,
      h('div', { class: 'code-image-nav' }, previous, place, next),
      h('div', { class: 'dialog-actions' }, saveButton, done),
    ], { title: titleId, message: labelId, closed: () => resolve() });
    show(0);
    (images.length > 1 ? next : done).focus();
  });
}

export async function codeImagesDialog(save) {
  let images;
  try {
    images = await commands.codeImages();
  } catch (error) {
    toast(error.message, { error: true });
    return;
  }
  if (!images.length) {
    toast('В хранилище нет одноразовых кодов');
    return;
  }
  await showImages(images, save);
}
