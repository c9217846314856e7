// Functions run inside a page's frames by chrome.scripting. Each is sent as
// its source text, so none may use anything outside its own body.

// What a frame offers: its origin, and whether it has a password field or a
// one-time-code field a person can see.
export function probeFrame() {
  const visible = (input) => !input.disabled && !input.readOnly && input.getClientRects().length > 0;
  const inputs = [...document.querySelectorAll('input')].filter(visible);
  const codeLike = (input) => input.autocomplete === 'one-time-code' ||
    /(^|[^a-z])(otp|totp|2fa|mfa|code)([^a-z]|$)/i.test(`${input.name} ${input.id}`);
  return {
    origin: location.origin,
    login: inputs.some((input) => input.type === 'password'),
    code: inputs.some((input) => input.type !== 'password' && input.type !== 'hidden' && codeLike(input)),
  };
}

// Fills the login form of this frame, if the frame is still at `origin`.
export function fillLogin(origin, user, pass) {
  if (location.origin !== origin) {
    return false;
  }
  const visible = (input) => !input.disabled && !input.readOnly && input.getClientRects().length > 0;
  const put = (input, value) => {
    input.focus();
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const password = [...document.querySelectorAll('input[type=password]')].find(visible);
  if (!password) {
    return false;
  }
  const scope = password.form || document;
  const userTypes = ['text', 'email', 'tel', ''];
  const before = [...scope.querySelectorAll('input')].filter((input) => visible(input) &&
    userTypes.includes(input.getAttribute('type') || '') &&
    (input.compareDocumentPosition(password) & Node.DOCUMENT_POSITION_FOLLOWING));
  const userField = before[before.length - 1];
  if (userField && user) {
    put(userField, user);
  }
  put(password, pass);
  return true;
}

// Puts a one-time code into this frame's code field, if still at `origin`.
export function fillCode(origin, code) {
  if (location.origin !== origin) {
    return false;
  }
  const visible = (input) => !input.disabled && !input.readOnly && input.getClientRects().length > 0;
  const codeLike = (input) => input.autocomplete === 'one-time-code' ||
    /(^|[^a-z])(otp|totp|2fa|mfa|code)([^a-z]|$)/i.test(`${input.name} ${input.id}`);
  const field = [...document.querySelectorAll('input')].find((input) => visible(input) &&
    input.type !== 'password' && input.type !== 'hidden' && codeLike(input));
  if (!field) {
    return false;
  }
  field.focus();
  field.value = code;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}
