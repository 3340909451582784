// One call from a local frame to the host and its answer back. The call carries the frame's
// address as the engine knows it; the host tests that address before any rule lets the call
// through, as it tests the one the bridge world sends. The call text and its answer pass through
// as bytes, unread: the page writes the one and reads the other. Byte arguments go beside the
// text (call_bytes.hpp).
#include "platform/gtk/web_extension/calls.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/web_extension/call_answer.hpp"
#include "platform/gtk/web_extension/call_bytes.hpp"
#include "platform/gtk/web_extension/wire.hpp"

namespace kwenlo::gtk {
namespace {

// The page's call waiting for its answer: answered once, by the host or with the reason it
// could not be.
struct Waiting {
  GRef<JSCValue> answer;  // the page's function that takes the answer text
  GWeakRef frame;
  std::string id;

  Waiting(JSCValue* a, WebKitFrame* f, std::string_view call_id)
      : answer(GRef<JSCValue>::take(a)), id(call_id) {
    g_weak_ref_init(&frame, f);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() { g_weak_ref_clear(&frame); }

  void deliver(std::string_view text) {
    // The frame went away: nobody waits for this answer any more.
    if (!strong<WebKitFrame>(frame)) return;
    JSCContext* context = jsc_value_get_context(answer.get());
    GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    auto value = GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
    auto result = GRef<JSCValue>::adopt(
        jsc_value_function_call(answer.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
    jsc_context_clear_exception(context);
  }
  void fail(std::string_view error) {
    std::string text = id;
    text.append("\n0").append(error);
    deliver(text);
  }
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
  guard_callback("a call's answer", [&] {
    const auto answer = read_call_answer(source, result, false);
    if (answer.text) {
      waiting->deliver(*answer.text);
    } else {
      waiting->fail(answer.error);
    }
  });
}

// Sends one call; `buffers` is the array of the call's runs of bytes, or null.
void send_call(JSCValue* text, JSCValue* answer, JSCValue* buffers, Target& target) {
  if (!jsc_value_is_string(text) || !jsc_value_is_function(answer)) return;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(text));
  gsize length = 0;
  const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes.get(), &length));
  const std::string_view received(chars != nullptr ? chars : "", length);
  // Without its id in front no answer could find the call: the page's own script never
  // sends such a text.
  const auto id_end = received.find('\n');
  if (id_end == std::string_view::npos) return;
  auto page = strong<WebKitWebPage>(target.page);
  auto frame = strong<WebKitFrame>(target.frame);
  if (!page || !frame) return;
  auto waiting = std::make_unique<Waiting>(answer, frame.get(), received.substr(0, id_end));
  CallBytes runs;
  if (buffers != nullptr) {
    std::string error;
    if (opaque_origin(page.get(), frame.get())) error = "no bytes reach this frame";
    if (error.empty() && !gather_call_bytes(buffers, runs, error)) {
      if (error.empty()) error = "malformed bridge message";
    }
    if (!error.empty()) {
      waiting->fail(error);
      return;
    }
  }
  const char* address = webkit_frame_get_uri(frame.get());
  GVariant* call_text = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
  WebKitUserMessage* message =
      buffers == nullptr
          ? webkit_user_message_new(
                wire::kCallMessage,
                g_variant_new("(s@ay)", address != nullptr ? address : "", call_text))
          : webkit_user_message_new_with_fd_list(
                wire::kCallBytesMessage,
                g_variant_new("(s@ay@at)", address != nullptr ? address : "", call_text,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, runs.sizes.data(),
                                                        runs.sizes.size(), sizeof(guint64))),
                runs.file.get());
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_answer, waiting.release());
}

// The page's functions: (text, answer) and (text, answer, bytes).
void call(JSCValue* text, JSCValue* answer, gpointer data) {
  guard_callback("a call", [&] { send_call(text, answer, nullptr, *static_cast<Target*>(data)); });
}
void call_with_bytes(JSCValue* text, JSCValue* answer, JSCValue* buffers, gpointer data) {
  guard_callback("a call with bytes",
                 [&] { send_call(text, answer, buffers, *static_cast<Target*>(data)); });
}

}  // namespace

GRef<JSCValue> call_function(JSCContext* context, const Settings& settings, WebKitWebPage* page,
                             WebKitFrame* frame) {
  return target_function(context, wire::kCallFunction, G_CALLBACK(call), settings, page, frame,
                         JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

GRef<JSCValue> call_with_bytes_function(JSCContext* context, const Settings& settings,
                                        WebKitWebPage* page, WebKitFrame* frame) {
  return target_function(context, wire::kCallBytesFunction, G_CALLBACK(call_with_bytes), settings,
                         page, frame, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

}  // namespace kwenlo::gtk
