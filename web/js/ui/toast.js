// Short confirmations ("Пароль скопирован…") in a polite live region.

let hideTimer = null;

export function toast(message, { error = false } = {}) {
  const el = document.getElementById('toast');
  el.textContent = message;
  el.classList.toggle('error', error);
  el.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    el.hidden = true;
    el.textContent = '';
  }, 4000);
}
