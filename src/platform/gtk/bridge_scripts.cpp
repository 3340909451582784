#include "platform/gtk/bridge_scripts.hpp"

#include "platform/base/result.hpp"

namespace kwenlo::gtk {

std::string page_script() {
  return R"JS((() => {
  if (window.__KWENLO_IPC__) return;
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextHandler = 1;
  const parse = (text) => { try { return JSON.parse(text); } catch (e) { return null; } };
  document.addEventListener('kwenlo-ipc-answer', (e) => {
    const m = typeof e.detail === 'string' ? parse(e.detail) : null;
    if (!m || !pending.has(m.id)) return;
    const p = pending.get(m.id);
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(m.error);
  });
  document.addEventListener('kwenlo-ipc-event', (e) => {
    const m = typeof e.detail === 'string' ? parse(e.detail) : null;
    if (!m || !Array.isArray(m.handlers)) return;
    for (const id of m.handlers) {
      const h = handlers.get(id);
      if (h) { try { h({ event: m.event, id, payload: m.payload }); } catch (err) { console.error(err); } }
    }
  });
  const encode = (args) => {
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      const b = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      let s = '';
      for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
      return { bytes: btoa(s) };
    }
    return { args: args === undefined ? {} : args };
  };
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    const name = String(cmd);
    let message;
    try { message = JSON.stringify(Object.assign({ id, cmd: name }, encode(args))); }
    catch (err) { reject(String(err)); return; }
    pending.set(id, { resolve, reject });
    const request = new CustomEvent('kwenlo-ipc-request', { detail: message, cancelable: true });
    if (document.dispatchEvent(request)) {
      // No bridge took the call: this frame's own address is not local.
      pending.delete(id);
      reject('Command ' + name + ' not allowed by ACL');
    }
  });
  const listen = async (event, handler) => {
    const id = nextHandler++;
    handlers.set(id, handler);
    try { await invoke('plugin:event|listen', { event, handler: id }); }
    catch (err) { handlers.delete(id); throw err; }
    return () => {
      handlers.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  };
  Object.defineProperty(window, '__KWENLO_IPC__', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";
}

std::string bridge_script(const std::vector<std::string>& local_origins) {
  // The allow list already keeps this script out of other frames; the origin test repeats it
  // here so that a frame is never bridged on the strength of one check alone.
  return "(() => {\nconst localOrigins = " + Json(local_origins).dump() + R"JS(;
  if (!localOrigins.includes(location.protocol + '//' + location.host)) return;
  const channel = window.webkit.messageHandlers.kwenlo_ipc;
  const answer = (m) => document.dispatchEvent(
    new CustomEvent('kwenlo-ipc-answer', { detail: JSON.stringify(m) }));
  document.addEventListener('kwenlo-ipc-request', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch (err) { return; }
    e.preventDefault();
    channel.postMessage(JSON.stringify({ href: location.href, call: e.detail })).then(
      (value) => answer({ id, ok: true, value: JSON.parse(value) }),
      (err) => answer({ id, ok: false, error: err && err.message !== undefined ? err.message : String(err) }));
  });
  globalThis.__kwenloDeliver = (event, payload, handlers) => {
    document.dispatchEvent(new CustomEvent('kwenlo-ipc-event', {
      detail: JSON.stringify({ event, payload: JSON.parse(payload), handlers: JSON.parse(handlers) }) }));
    return true;
  };
})();)JS";
}

const char* deliver_event_body() {
  return "return typeof globalThis.__kwenloDeliver === 'function' ? "
         "globalThis.__kwenloDeliver(event, payload, handlers) : false;";
}

}  // namespace kwenlo::gtk
