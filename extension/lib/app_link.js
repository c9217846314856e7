// The extension's link to the Vault app, through the native messaging host.
// One port carries every message; each request waits for the answer with its
// "rid". The app's nonce for the proofs lives as long as the port: when the
// host ends (the app quit or was restarted), the next call starts afresh.

import { proof, signingKey } from './proof.js';

const HOST = 'org.vaultapp.vault';

// A failure the popup tells apart by its code: "no-app", "unpaired",
// "locked", "insecure", "not-found", "refused", "busy", "proof"...
export class AppError extends Error {
  constructor(code) {
    super(code);
    this.code = code;
  }
}

export class AppLink {
  constructor(storage) {
    this.storage = storage;
    this.port = null;
    this.pending = new Map();
    this.nextRid = 1;
    this.nonce = null;
    this.counter = 0;
    // Requests go out one at a time, so their counters reach the app in order.
    this.queue = Promise.resolve();
  }

  connect() {
    if (this.port) {
      return;
    }
    const port = chrome.runtime.connectNative(HOST);
    port.onMessage.addListener((message) => this.received(message));
    port.onDisconnect.addListener(() => {
      if (this.port !== port) {
        return;
      }
      this.port = null;
      this.nonce = null;
      for (const waiting of this.pending.values()) {
        waiting.reject(new AppError('no-app'));
      }
      this.pending.clear();
    });
    this.port = port;
  }

  received(message) {
    const waiting = this.pending.get(message.rid);
    if (!waiting) {
      return;
    }
    if (message.type === 'code') {
      waiting.interim?.(message.code);
      return;
    }
    this.pending.delete(message.rid);
    if ('error' in message) {
      waiting.reject(new AppError(message.error));
    } else {
      waiting.resolve(message.result);
    }
  }

  call(message, interim) {
    this.connect();
    const rid = this.nextRid++;
    return new Promise((resolve, reject) => {
      this.pending.set(rid, { resolve, reject, interim });
      this.port.postMessage({ rid, ...message });
    });
  }

  async paired() {
    const { pairing } = await this.storage.get('pairing');
    return Boolean(pairing);
  }

  // Asks the app to pair; `showCode` gets the code the app's dialog shows.
  async pair(showCode) {
    const result = await this.call({ type: 'pair' }, showCode);
    await this.storage.set({ pairing: result.pairing, key: result.key });
  }

  request(body) {
    const run = this.queue.then(() => this.send(body));
    this.queue = run.catch(() => {});
    return run;
  }

  async send(body) {
    const { pairing, key } = await this.storage.get(['pairing', 'key']);
    if (!pairing || !key) {
      throw new AppError('unpaired');
    }
    if (!this.nonce) {
      this.nonce = (await this.call({ type: 'hello' })).nonce;
      this.counter = 0;
    }
    const text = JSON.stringify(body);
    this.counter += 1;
    const signed = await proof(await signingKey(key), this.nonce, this.counter, text);
    try {
      return await this.call({ type: 'request', pairing, counter: this.counter, body: text, proof: signed });
    } catch (error) {
      if (error.code === 'unpaired') {
        // Removed in the app: pairing again is the way back.
        await this.storage.remove(['pairing', 'key']);
      }
      throw error;
    }
  }
}
