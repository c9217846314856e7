// Watches the page's forms for a login being sent, so that the popup can
// offer to save a new password. It reads only what the page itself just
// submitted and never receives anything from the vault.

(() => {
  const visible = (input) => input.getClientRects().length > 0;

  function submitted(form) {
    const passwords = [...form.querySelectorAll('input[type=password]')].filter((input) => input.value);
    if (passwords.length === 0) {
      return;
    }
    // A sign-up or change form ends with the new password.
    const password = passwords[passwords.length - 1];
    const userTypes = ['text', 'email', 'tel', ''];
    const before = [...form.querySelectorAll('input')].filter((input) => visible(input) && input.value &&
      userTypes.includes(input.getAttribute('type') || '') &&
      (input.compareDocumentPosition(passwords[0]) & Node.DOCUMENT_POSITION_FOLLOWING));
    const user = before.length ? before[before.length - 1].value : '';
    chrome.runtime.sendMessage({ cmd: 'submitted', user, pass: password.value, title: document.title })
      .catch(() => {});
  }

  document.addEventListener('submit', (event) => {
    if (event.target instanceof HTMLFormElement) {
      submitted(event.target);
    }
  }, true);
})();
