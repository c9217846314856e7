// Copies through the native clipboard, which clears sensitive copies after
// the "clear" setting's delay, and says so.

import * as commands from '../commands.js';
import { getState } from '../state.js';
import { copiedMessage } from '../lib/format.js';
import { toast } from './toast.js';

export async function copy(textToCopy, done, { sensitive = true } = {}) {
  try {
    await commands.copyText(textToCopy, sensitive);
    toast(copiedMessage(done, sensitive, getState()?.settings?.clear));
  } catch (error) {
    toast(error.message, { error: true });
  }
}
