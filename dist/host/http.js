// HTTP through the host: a fetch-like call whose request leaves from the native side, within
// the URL scope the host grants to this page. The body streams in chunks over a channel.
import { invoke, Channel } from './core.js';

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function headerPairs(headers) {
  if (!headers) return [];
  if (headers instanceof Headers) return [...headers.entries()];
  if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)]);
  return Object.entries(headers).map(([name, value]) => [name, String(value)]);
}

// The Content-Type a browser's fetch gives a body of this kind when the page sets none.
function defaultContentType(body) {
  if (typeof body === 'string') return 'text/plain;charset=UTF-8';
  if (body instanceof URLSearchParams) return 'application/x-www-form-urlencoded;charset=UTF-8';
  if (body instanceof Blob && body.type) return body.type;
  return null;
}

function withContentType(pairs, body) {
  const type = defaultContentType(body);
  if (type && !pairs.some(([name]) => name.toLowerCase() === 'content-type')) {
    pairs.push(['Content-Type', type]);
  }
  return pairs;
}

function abortError() {
  return new DOMException('The request was aborted', 'AbortError');
}

async function bodyValue(body) {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return body;
  if (body instanceof URLSearchParams) return body.toString();
  if (body instanceof Blob) body = await body.arrayBuffer();
  // The bridge carries bytes as bytes.
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body;
  return String(body);
}

// Reads the response body through a channel: each chunk arrives as an ArrayBuffer. The body is
// whole once the call has answered and the channel has closed: the answer can overtake the
// last chunks, which still wait on the channel.
function bodyStream(rid, signal) {
  let finished = false;
  return new ReadableStream({
    start(controller) {
      const channel = new Channel();
      let answered = false;
      let drained = false;
      const end = () => {
        if (finished || !answered || !drained) return;
        finished = true;
        controller.close();
      };
      channel.onmessage = (chunk) => {
        if (!finished) controller.enqueue(new Uint8Array(chunk));
      };
      channel.onclose = () => {
        drained = true;
        end();
      };
      invoke('plugin:http|fetch_read_body', { rid, onChunk: channel }).then(
        () => {
          answered = true;
          end();
        },
        (error) => {
          if (finished) return;
          finished = true;
          controller.error(signal?.aborted ? abortError() : new TypeError(String(error)));
        },
      );
    },
    cancel() {
      if (!finished) return invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});
    },
  });
}

/**
 * fetch(url, init): like the browser's fetch, sent by the host.
 * init: method, headers, body, signal, plus the host's own `timeout` (ms until the response
 * head) and `maxRedirections` (default 20; 0 returns the redirect itself).
 * Rejects with a TypeError carrying the host's text, e.g.
 * "url not allowed on the configured scope: https://…", or, once `signal` aborts, with a
 * DOMException named "AbortError". A text body without a Content-Type gets
 * "text/plain;charset=UTF-8", a URLSearchParams body
 * "application/x-www-form-urlencoded;charset=UTF-8", as a browser's fetch gives them.
 */
export async function fetch(input, init = {}) {
  const url = input instanceof Request ? input.url : String(input);
  const signal = init.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortError();
  const body = init.body ?? null;
  let rid;
  try {
    rid = await invoke('plugin:http|fetch', {
      url,
      method: (init.method ?? (input instanceof Request ? input.method : 'GET')).toUpperCase(),
      headers: withContentType(
        headerPairs(init.headers ?? (input instanceof Request ? input.headers : null)), body),
      body: await bodyValue(body),
      timeout: init.timeout ?? null,
      maxRedirections: init.maxRedirections ?? null,
    });
  } catch (error) {
    throw new TypeError(String(error));
  }
  const abort = () => invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  // An abort while the request was being made came before there was anything to cancel.
  if (signal?.aborted) {
    abort();
    throw abortError();
  }
  signal?.addEventListener('abort', abort, { once: true });
  let head;
  try {
    head = await invoke('plugin:http|fetch_send', { rid });
  } catch (error) {
    if (signal?.aborted) throw abortError();
    throw new TypeError(String(error));
  }
  if (signal?.aborted) throw abortError();
  const nullBody = NULL_BODY_STATUS.has(head.status);
  if (nullBody) abort();
  const response = new Response(nullBody ? null : bodyStream(rid, signal), {
    status: head.status < 200 || head.status > 599 ? 200 : head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, 'url', { value: head.url });
  Object.defineProperty(response, 'status', { value: head.status });
  return response;
}
