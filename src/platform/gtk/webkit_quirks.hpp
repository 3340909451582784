#pragma once
// Where this WebKitGTK differs from what its API suggests, measured on the target machines.
// Every work-around lives behind these few functions so that the reasons stay in one place:
//
// - Hardware acceleration is set to "never": pages render correctly through software GL
//   either way, and the web process then needs about 70 MB less memory.
// - `webkit_uri_scheme_response_set_content_type` does not show up as a Content-Type header to
//   `fetch`, so every header, Content-Type included, is set explicitly. The header alone, on
//   the other hand, does not reach the document's decoding (a UTF-8 page read as Latin-1), so
//   the content type is set both ways.
// - `finish_error` reaches the page only as "TypeError: Load failed", so failures are answered
//   as HTTP statuses instead.
// - Registering a scheme as "local" with the security manager breaks same-origin fetch and
//   module imports; custom schemes are left unregistered there (they are secure contexts
//   already).
// - Script-message replies and JSC values may only be made on the UI thread; doing either on a
//   worker thread crashed. Replies are therefore always posted back before they are made.
// - Never create a JSC context in the host before the first load: the page then never loads.
// - An ArrayBuffer over memory the engine did not allocate itself (`jsc_value_new_array_buffer`
//   in the web process, e.g. over a mapped file) aborts the web process ("Disabling Primitive
//   gigacage is forbidden"), and the process is started again and again. The extension that
//   hands bulk bytes to the page therefore makes the buffer with the engine
//   (`jsc_value_new_typed_array`) and reads the bytes into it.
// - The script-message reply cannot carry bytes (an ArrayBuffer arrives as `{}`, a typed array
//   not at all) and `webkit_web_view_call_async_javascript_function` refuses `ay` arguments; a
//   scheme answer is read 8 KiB at a time, one message between processes each. Bulk bytes go
//   through the web-process extension and a sealed memory file instead, both ways: script
//   messages cannot carry an ArrayBuffer from the page either.
// - In the web process, a page function made with `jsc_value_new_function` that takes one
//   parameter more than the page passes made every call through it about twice as slow; calls
//   with bytes therefore have a function of their own instead of an optional third parameter.
// - `jsc_value_to_string_as_bytes` (the C interface's `JSStringGetUTF8CString` beneath it)
//   converts to UTF-8 one character at a time: about 5 ms for a 1 MB string of ASCII, even into
//   a buffer already touched; the page's own `TextEncoder` is as slow. The C interface's
//   `JSStringGetCharactersPtr` hands over the UTF-16 characters (as they are for a string held
//   in UTF-16; widened from Latin-1 in under 1 ms for 1 MB), so the function for long call texts
//   is made with the C interface (long_call.hpp) and ICU converts. A message between the
//   processes copies a long text once more into fresh memory on each side (about 3 ms for 1 MB
//   each way here): long texts and their answers travel in a memory file the page keeps.
// - The engine reads a scheme answer's stream as fast as it yields, 8 KiB at a time, and queues
//   each piece for the page's process in the host's memory however slowly that process takes
//   them: 16 fetches of a 200 MB file, read by the page, held up to 2.2 GiB in the host with a
//   plain file stream. A message to the page (`webkit_web_view_send_message_to_page`) is answered
//   (by the extension, or by the engine with an "unhandled message" error) only once the page's
//   process has taken everything sent before it; file answers are paced by that (flow_gate.hpp)
//   and the same fetches stay within about 20 MB of the host's memory at the same speed.
// - A scheme request does not say which frame made it, and image, script and style loads carry
//   neither an Origin nor a Referer header; a custom-scheme document may be framed by a remote
//   page. A frame's address does not say whether it is the local page's own either: a sandboxed
//   frame keeps its address with an opaque origin. What does is the frame's origin and its
//   ancestors' origins, read by script (own_frame_rule.hpp).
#include <webkit2/webkit2.h>

#include "platform/shell/config.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::gtk {

void apply_engine_settings(WebKitSettings* settings, const shell::WindowConfig& config);

// Finishes a scheme request with status, headers and body. `hold` is kept until the body has
// been handed over. UI thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, shell::SchemeResponse response,
                           std::shared_ptr<const void> hold = {});

}  // namespace kwenlo::gtk
