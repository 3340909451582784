#include "platform/gtk/bridge_scripts.hpp"

#include "platform/base/result.hpp"
#include "platform/gtk/web_extension/wire.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/own_frame_rule.hpp"

namespace kwenlo::gtk {

std::string page_script() {
  return std::string(R"JS((() => {
  if (window.__KWENLO_IPC__) return;
  // Calls waiting for their answer. Ids count up, so a table indexed by an id's low bits holds
  // the calls in flight: a Map that gains and loses an entry on every call keeps rebuilding its
  // storage (fresh zeroed memory, time and again, with many calls in flight). The table grows
  // while calls in flight outnumber it, up to a bound; past that, a call still waiting when its
  // place comes round again moves aside to a Map.
  let places = 64;
  let waitingIds = new Array(places).fill(0);
  let waiting = new Array(places).fill(null);
  const lingering = new Map();
  const grow = () => {
    const ids = waitingIds;
    const calls = waiting;
    places *= 2;
    waitingIds = new Array(places).fill(0);
    waiting = new Array(places).fill(null);
    for (let i = 0; i < ids.length; ++i) {
      if (ids[i] === 0) continue;
      waitingIds[ids[i] & (places - 1)] = ids[i];
      waiting[ids[i] & (places - 1)] = calls[i];
    }
  };
  const park = (id, call) => {
    while (waitingIds[id & (places - 1)] !== 0 && places < 4096) grow();
    const at = id & (places - 1);
    if (waitingIds[at] !== 0) lingering.set(waitingIds[at], waiting[at]);
    waitingIds[at] = id;
    waiting[at] = call;
  };
  const unpark = (id) => {
    const at = id & (places - 1);
    if (waitingIds[at] === id) {
      --inFlight;
      const call = waiting[at];
      waitingIds[at] = 0;
      waiting[at] = null;
      return call;
    }
    const call = lingering.get(id);
    if (call !== undefined) {
      --inFlight;
      lingering.delete(id);
    }
    return call;
  };
  const handlers = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextHandler = 1;
  let nextChannel = 1;
  const parse = (text) => { try { return JSON.parse(text); } catch (e) { return null; } };
  // Texts from the bridge carry the call id, a newline, then "1" and the answer's JSON text or
  // "0" and the error text: parsed once, here. Several answers that came together come as an
  // array of such texts; the answer of a long call comes as the text's UTF-8 bytes.
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const settle = (d) => {
    if (typeof d !== 'string') {
      if (!(d instanceof Uint8Array)) return;
      d = decoder.decode(d);
    }
    const cut = d.indexOf('\n');
    const id = Number(d.slice(0, cut));
    const p = unpark(id);
    if (p === undefined) return;
    if (d.charCodeAt(cut + 1) === 49) p.resolve(parse(d.slice(cut + 2)));
    else p.reject(d.slice(cut + 2));
  };
  document.addEventListener('kwenlo-ipc-answer', (e) => {
    const d = e.detail;
    if (Array.isArray(d)) for (let i = 0; i < d.length; ++i) settle(d[i]);
    else settle(d);
  });
  // Event texts: the handler ids as a JSON array, the event name, the payload's JSON text.
  document.addEventListener('kwenlo-ipc-event', (e) => {
    if (typeof e.detail !== 'string') return;
    const d = e.detail;
    const a = d.indexOf('\n');
    const b = d.indexOf('\n', a + 1);
    const ids = parse(d.slice(0, a));
    if (!Array.isArray(ids) || b < 0) return;
    const event = d.slice(a + 1, b);
    const payload = parse(d.slice(b + 1));
    for (const id of ids) {
      const h = handlers.get(id);
      if (h) { try { h({ event, id, payload }); } catch (err) { console.error(err); } }
    }
  });
  // Hands a text to the other world: one event object, set afresh for each text, since making
  // an event for every call costs more than the rest of the call's way through this process.
  // A text handed on while the event is still out (from a listener) gets an event of its own.
  // Answers whether no listener cancelled it.
  const hand = (target, state, type, cancelable, detail) => {
    if (state.busy) return target.dispatchEvent(new CustomEvent(type, { detail, cancelable }));
    state.busy = true;
    try {
      state.event.initCustomEvent(type, false, cancelable, detail);
      return target.dispatchEvent(state.event);
    } finally {
      state.event.initCustomEvent(type, false, cancelable, null);
      state.busy = false;
    }
  };
  const requests = { event: new CustomEvent('kwenlo-ipc-request'), busy: false };
  // While few calls are in flight each goes to the bridge at once, on its own: the host starts
  // on it while the page goes on. Beyond that, calls wait to go together, one line per call
  // text, in messages of up to BATCH calls, sent as each fills or when the turn of the event
  // loop ends: many calls in flight then cost a message between the processes for every
  // BATCH calls, not for each. Calls go in the order they were made.
  const later = window.queueMicrotask;
  // A call alone goes straight to the host where the engine extension gave this frame its
  // function (local frames only); else, and for calls that go together, through the bridge.
  const direct = typeof window.)JS" +
                     std::string(wire::kCallFunction) + R"JS( === 'function' ? window.)JS" +
                     wire::kCallFunction + R"JS( : undefined;
  const directBytes = typeof window.)JS" +
                     std::string(wire::kCallBytesFunction) + R"JS( === 'function' ? window.)JS" +
                     wire::kCallBytesFunction + R"JS( : undefined;
  // A long call text goes straight to the host too, whatever else is in flight, through a
  // memory file of the engine extension's (which spares converting it in a slow way and copying
  // it between the processes; the answer comes back the same way).
  const directLong = typeof window.)JS" +
                     std::string(wire::kCallLongFunction) + R"JS( === 'function' ? window.)JS" +
                     wire::kCallLongFunction + R"JS( : undefined;
  const LONG = 32768;
  const ALONE = 8;
  const BATCH = 8;
  let inFlight = 0;
  let outgoing = '';
  let outgoingIds = [];
  let outgoingNames = [];
  let queued = false;
  const flush = () => {
    queued = false;
    if (outgoingIds.length > 0) send();
  };
  const send = () => {
    const text = outgoing;
    const ids = outgoingIds;
    const names = outgoingNames;
    outgoing = '';
    outgoingIds = [];
    outgoingNames = [];
    if (hand(document, requests, 'kwenlo-ipc-request', true, text)) {
      // No bridge took the calls: this frame's own address is not local.
      for (let i = 0; i < ids.length; ++i) {
        const call = unpark(ids[i]);
        if (call !== undefined) call.reject('Command ' + names[i] + ' not allowed by ACL');
      }
    }
  };
  // Raw bytes among the arguments (an ArrayBuffer or any view of one) stand in the call's text
  // as marks: {kwenloBytes: n}, the n-th run passed beside the text, where the engine extension
  // gave this frame its function for calls with bytes; else {kwenloBytes: base64 text}. Arguments that are bytes as a whole are
  // such a mark in place of the arguments' object.
  let runs = null;
  const viewOf = (v) => v instanceof ArrayBuffer ? new Uint8Array(v)
    : ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : null;
  const mark = (b) => {
    if (directBytes === undefined) return { kwenloBytes: b.toBase64() };
    (runs ??= []).push(b);
    return { kwenloBytes: runs.length - 1 };
  };
  const marked = (key, v) => {
    if (typeof v !== 'object' || v === null) return v;
    const b = viewOf(v);
    return b === null ? v : mark(b);
  };
  const encode = (name, args) => {
    const b = args !== null && typeof args === 'object' ? viewOf(args) : null;
    if (b !== null) return { cmd: name, args: mark(b) };
    return { cmd: name, args: args === undefined ? {} : args };
  };
  const invoke = (cmd, args) => {
    const call = Promise.withResolvers();
    const id = nextCall++;
    let name;
    try { name = String(cmd); } catch (err) { call.reject(err); return call.promise; }
    let json;
    // Kept aside while this call's arguments are written: a toJSON may make calls of its own.
    const outer = runs;
    runs = null;
    try { json = JSON.stringify(encode(name, args), marked); }
    catch (err) { runs = outer; call.reject(String(err)); return call.promise; }
    const bytes = runs;
    runs = outer;
    park(id, call);
    ++inFlight;
    // A call with bytes goes alone, with its runs beside it.
    if (bytes !== null) {
      directBytes(id + '\n' + json, settle, bytes);
      return call.promise;
    }
    if (json.length > LONG && directLong !== undefined) {
      directLong(id, json, settle);
      return call.promise;
    }
    const message = id + '\n' + json;
    if (outgoingIds.length === 0 && inFlight <= ALONE) {
      if (direct !== undefined) {
        direct(message, settle);
        return call.promise;
      }
      if (hand(document, requests, 'kwenlo-ipc-request', true, message)) {
        // No bridge took the call: this frame's own address is not local.
        unpark(id);
        call.reject('Command ' + name + ' not allowed by ACL');
      }
      return call.promise;
    }
    if (outgoingIds.length === 0) {
      outgoing = message;
      if (!queued) {
        queued = true;
        later(flush);
      }
    } else {
      outgoing += '\n' + message;
    }
    outgoingIds.push(id);
    outgoingNames.push(name);
    if (outgoingIds.length === BATCH) send();
    return call.promise;
  };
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
  // Response channels: the host says that something waits; the page takes it with one call
  // and receives bytes as an ArrayBuffer: mapped over the host's memory by the engine
  // extension's function, which only local frames have, or else read from their one-time
  // address.
  const TAKE = ')JS") +
         std::string(shell::kChannelTakeCommand) + R"JS(';
  const BYTES = ')JS" +
         std::string(shell::kChannelBytesPath) + R"JS(';
  const takeBytes = window.)JS" +
         wire::kTakeBytesFunction + R"JS(;
  const bytesOf = (token) => typeof takeBytes === 'function'
    ? new Promise((resolve, reject) => takeBytes(token, resolve, reject))
    : fetch(location.protocol + '//' + location.host + BYTES + token, { cache: 'no-store' })
      .then((r) => r.arrayBuffer());
  const deliver = (fn, value) => {
    if (typeof fn === 'function') { try { fn(value); } catch (err) { console.error(err); } }
  };
  // A wake-up may bring what waits; the page takes the rest itself. After a wake-up the page
  // owes the host one take: only a take lets the host wake it again.
  const pump = async (state) => {
    if (state.busy) return;
    state.busy = true;
    try {
      while (state.queue.length > 0 || state.owed) {
        if (state.queue.length === 0) {
          state.owed = false;
          state.queue.push(...await invoke(TAKE, { channel: state.id }));
          continue;
        }
        const item = state.queue.shift();
        if ('m' in item) {
          deliver(state.channel.onmessage, item.m);
        } else if ('b' in item) {
          deliver(state.channel.onmessage, await bytesOf(item.b));
        } else if (item.e) {
          channels.delete(state.id);
          deliver(state.channel.onclose);
          return;
        }
      }
    } catch (err) {
      console.error(err);
    } finally {
      state.busy = false;
    }
  };
  document.addEventListener('kwenlo-ipc-channel', (e) => {
    const d = String(e.detail);
    const cut = d.indexOf('\n');
    const state = channels.get(Number(cut < 0 ? d : d.slice(0, cut)));
    if (!state) return;
    const brought = cut < 0 ? null : parse(d.slice(cut + 1));
    if (Array.isArray(brought)) state.queue.push(...brought);
    state.owed = true;
    pump(state);
  });
  class Channel {
    constructor(onmessage) {
      const id = nextChannel++;
      Object.defineProperty(this, 'id', { value: id, enumerable: true });
      this.onmessage = typeof onmessage === 'function' ? onmessage : null;
      this.onclose = null;
      const state = { id, channel: this, busy: false, owed: false, queue: [] };
      // Known to the bridge from the first call that carries it until the host closes it.
      Object.defineProperty(this, 'toJSON', { value: () => {
        if (!channels.has(id)) channels.set(id, state);
        return { kwenloChannel: id };
      } });
    }
  }
  Object.freeze(Channel.prototype);
  Object.defineProperty(window, '__KWENLO_IPC__', {
    value: Object.freeze({ invoke, listen, Channel }), writable: false, configurable: false,
    enumerable: false,
  });
})();)JS";
}

std::string bridge_script(const std::vector<std::string>& local_origins) {
  // The allow list already keeps this script out of other frames; the origin test repeats it
  // here so that a frame is never bridged on the strength of one check alone. Calls and answers
  // pass through as the texts they are: nothing here parses them.
  return "(() => {\nconst localOrigins = " + Json(local_origins).dump() + R"JS(;
  if (!localOrigins.includes(location.protocol + '//' + location.host)) return;
  // The address is not enough: a sandboxed frame keeps it, and a remote frame may frame it.
  if (!)JS" +
         shell::own_frame_test(local_origins) + R"JS() return;
  const channel = window.webkit.messageHandlers.kwenlo_ipc;
  // The host's answer already starts with the call id: it goes on as it came.
  const answers = { event: new CustomEvent('kwenlo-ipc-answer'), busy: false };
  const answer = (text) => {
    // One event object for every answer, as the page world does for calls.
    if (answers.busy) {
      document.dispatchEvent(new CustomEvent('kwenlo-ipc-answer', { detail: text }));
      return;
    }
    answers.busy = true;
    try {
      answers.event.initCustomEvent('kwenlo-ipc-answer', false, false, text);
      document.dispatchEvent(answers.event);
    } finally {
      answers.event.initCustomEvent('kwenlo-ipc-answer', false, false, null);
      answers.busy = false;
    }
  };
  // A message's reply is one answer text, or an array of the answers that were ready, followed
  // by a number when more are to come: they are asked for under that number.
  const settle = (reply) => {
    if (!Array.isArray(reply)) {
      answer(reply);
      return;
    }
    const more = typeof reply[reply.length - 1] === 'number' ? reply.pop() : 0;
    if (reply.length > 0) answer(reply);
    if (more) channel.postMessage(location.href + '\n~' + more).then(settle, (err) => console.error(err));
  };
  // The message failed as a whole: each of its calls gets the error.
  const failAll = (d, err) => {
    const error = '\n0' + (err && err.message !== undefined ? err.message : String(err));
    const lines = d.split('\n');
    const texts = [];
    for (let i = 0; i < lines.length; i += 2) texts.push(lines[i] + error);
    answer(texts.length === 1 ? texts[0] : texts);
  };
  document.addEventListener('kwenlo-ipc-request', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    if (d.indexOf('\n') <= 0) return;
    e.preventDefault();
    channel.postMessage(location.href + '\n' + d).then(settle, (err) => failAll(d, err));
  });
  globalThis.__kwenloDeliver = (event, payload, handlers) => {
    document.dispatchEvent(new CustomEvent('kwenlo-ipc-event', {
      detail: handlers + '\n' + event + '\n' + payload }));
    return true;
  };
  globalThis.__kwenloWake = (channel, items) => {
    document.dispatchEvent(new CustomEvent('kwenlo-ipc-channel', {
      detail: String(channel) + '\n' + items }));
    return true;
  };
})();)JS";
}

const char* deliver_event_body() {
  return "return typeof globalThis.__kwenloDeliver === 'function' ? "
         "globalThis.__kwenloDeliver(event, payload, handlers) : false;";
}

const char* wake_channel_body() {
  return "return typeof globalThis.__kwenloWake === 'function' ? "
         "globalThis.__kwenloWake(channel, items) : false;";
}

}  // namespace kwenlo::gtk
