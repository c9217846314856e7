// Copies through the native clipboard, which clears sensitive copies after
// the "clear" setting's delay, and says so.

import { call } from '../bridge.js';
import { getState } from '../state.js';
import { copiedMessage } from '../lib/format.js';
import { toast } from './toast.js';

export async function copy(textToCopy, done, { sensitive = true } = {}) {
  try {
    await call('copy', { text: textToCopy, sensitive });
    toast(copiedMessage(done, sensitive, getState()?.settings?.clear));
  } catch (error) {
    toast(error.message, { error: true });
  }
}
