// The host's command bridge for page authors: call a command, listen to host events, and
// receive a stream of messages and bytes through a response channel. Every host-service module
// in this folder builds on these three.
const ipc = typeof window !== 'undefined' ? window.__KWENLO_IPC__ : undefined;

function bridge() {
  if (!ipc) throw new Error('the host bridge is not available on this page');
  return ipc;
}

// Calls a command with named arguments (an object), or with raw bytes (an ArrayBuffer or a
// typed array). Resolves with the command's answer; rejects with its error text.
export function invoke(cmd, args = {}) {
  return bridge().invoke(cmd, args);
}

// Calls `handler({ event, id, payload })` for every host event of that name. Resolves with a
// function that stops listening.
export function listen(event, handler) {
  return bridge().listen(event, handler);
}

// A response channel. Pass it among a command's arguments; the host service then streams to
// it: `onmessage` receives each JSON message and each run of bytes (as an ArrayBuffer), in the
// order sent, and `onclose` runs once after the last one.
export const Channel = ipc ? ipc.Channel : class {
  constructor() { bridge(); }
};

// The address under which this page loads a local file through the asset protocol: an image's
// or a video's source, a style sheet, a fetch. `path` is the file's absolute path. The host
// hands the start of these addresses (it carries a key of the window's) only to frames of the
// local page's own; elsewhere this throws.
let assetBase;
export function assetUrl(path) {
  if (assetBase === undefined) {
    const take = (e) => { assetBase = e.detail; };
    document.addEventListener('kwenlo-asset-base', take);
    document.dispatchEvent(new CustomEvent('kwenlo-asset-base-request'));
    document.removeEventListener('kwenlo-asset-base', take);
  }
  if (typeof assetBase !== 'string') {
    assetBase = undefined;
    throw new Error('the host bridge is not available on this page');
  }
  return assetBase + encodeURIComponent(path);
}
