// WebSocket through the host: a connection opened by the native side, within the URL scope
// the host grants to this page. Incoming frames arrive in order over a channel.
import { invoke, Channel } from './core.js';

/**
 * const ws = await WebSocket.connect('wss://…', { headers, protocols, maxMessageSize,
 *                                                  pingInterval, connectTimeout });
 * ws.protocol is the subprotocol the server chose ('' for none).
 * ws.addListener((message) => …) receives, in order:
 *   { type: 'Text', data: string }   { type: 'Binary', data: ArrayBuffer }
 *   { type: 'Pong', data: number[] } { type: 'Close', data: { code, reason } }
 *   { type: 'Error', data: string }  (the connection failed; a Close follows)
 */
export default class WebSocket {
  constructor(id, channel, backlog, protocol = '') {
    this.id = id;
    this.protocol = protocol;
    this.listeners = new Set();
    this.backlog = backlog;
    channel.onmessage = (data) => {
      const message = data instanceof ArrayBuffer ? { type: 'Binary', data } : data;
      if (this.listeners.size === 0) {
        this.backlog.push(message);
        return;
      }
      for (const listener of this.listeners) listener(message);
    };
  }

  static async connect(url, options = {}) {
    const channel = new Channel();
    // A frame may come before the answer to connect does: keep it for the first listener.
    const backlog = [];
    channel.onmessage = (data) =>
      backlog.push(data instanceof ArrayBuffer ? { type: 'Binary', data } : data);
    const { id, protocol } = await invoke('plugin:websocket|connect', {
      url,
      onMessage: channel,
      headers: options.headers ? Object.entries(options.headers) : null,
      protocols: options.protocols ?? null,
      maxMessageSize: options.maxMessageSize ?? null,
      pingInterval: options.pingInterval ?? null,
      connectTimeout: options.connectTimeout ?? null,
    });
    return new WebSocket(id, channel, backlog, protocol);
  }

  // Returns a function that removes the listener. Messages that came before the first listener
  // are handed to it at once.
  addListener(listener) {
    this.listeners.add(listener);
    const waiting = this.backlog.splice(0);
    for (const message of waiting) listener(message);
    return () => this.listeners.delete(listener);
  }

  // A string goes as a text frame, an ArrayBuffer or typed array as a binary frame; an object
  // {type, data} as it is.
  async send(message) {
    if (typeof message === 'string') {
      message = { type: 'Text', data: message };
    } else if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
      // The bridge carries bytes as bytes.
      message = { type: 'Binary', data: message };
    }
    return invoke('plugin:websocket|send', { id: this.id, message });
  }

  ping() {
    return invoke('plugin:websocket|send', { id: this.id, message: { type: 'Ping' } });
  }

  close(code = 1000, reason = '') {
    return invoke('plugin:websocket|send', {
      id: this.id,
      message: { type: 'Close', data: { code, reason } },
    });
  }
}
