#include "platform/gtk/bridge.hpp"

#include <fmt/format.h>

#include "platform/gtk/bridge_scripts.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/channel.hpp"

namespace kwenlo::gtk {
namespace {

// The page's pending promise on the host side. Made, answered and released on the UI thread
// only (see webkit_quirks.hpp).
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  GRef<JSCContext> context;
  std::string id;                     // the page's call id, handed back in front of the answer
  std::shared_ptr<std::string> text;  // the window's answer buffer, reused from call to call

  PendingReply(WebKitScriptMessageReply* r, GRef<JSCContext> c, std::shared_ptr<std::string> t)
      : reply(webkit_script_message_reply_ref(r)), context(std::move(c)), text(std::move(t)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  // Success and failure both travel as one string with its length (a NUL does not cut it),
  // written once here with the call id in front: the bridge world hands it to the page as it is
  // and the page parses it once. The engine copies the text into its own string, so the buffer
  // is written again by the next answer instead of being allocated (and its pages touched)
  // anew; only an unusually large one is given back.
  void answer(const Result<Json>& result) {
    constexpr std::size_t kKeptCapacity = 4u << 20;
    shell::encode_bridge_answer(*text, id, result);
    GBytesPtr bytes(g_bytes_new_static(text->data(), text->size()));
    auto value = GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
    bytes.reset();
    if (text->capacity() > kKeptCapacity) std::string().swap(*text);
    webkit_script_message_reply_return_value(reply, value.get());
  }

  // For a message without a call id: the bridge world answers the page itself.
  void refuse(const char* error) { webkit_script_message_reply_return_error_message(reply, error); }
};

// Makes the resolver of one call: the answer may come from any thread; it is carried to the
// UI thread before the reply is made.
shell::Resolver make_resolver(UiThread& ui, std::shared_ptr<PendingReply> pending) {
  return shell::Resolver([&ui, pending = std::move(pending)](Result<Json> answer) mutable {
    auto reply = std::move(pending);
    if (ui.on_ui_thread()) {
      reply->answer(answer);
      return;
    }
    ui.post([reply = std::move(reply), answer = std::move(answer)] { reply->answer(answer); });
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& window = *static_cast<WebviewWindow*>(data);
  auto pending = std::make_shared<PendingReply>(
      reply, GRef<JSCContext>::take(jsc_value_get_context(value)), window.answer_text);
  constexpr const char* kMalformed = "malformed bridge message";
  if (!jsc_value_is_string(value)) {
    pending->refuse(kMalformed);
    return TRUE;
  }
  GBytesPtr text(jsc_value_to_string_as_bytes(value));
  gsize length = 0;
  const auto* chars = static_cast<const char*>(g_bytes_get_data(text.get(), &length));
  const std::string_view received(chars, length);
  auto id = shell::bridge_message_id(received);
  if (!id) {
    pending->refuse(kMalformed);
    return TRUE;
  }
  pending->id = std::string(*id);
  auto message = window.bridge_reader->read(received);
  text.reset();
  if (!message) {
    pending->answer(fail(message.error()));
    return TRUE;
  }
  shell::CommandCall call;
  call.name = std::move(message->name);
  call.window_label = window.label;
  call.webview_label = window.label;
  // Only frames with a local address run the bridge world that sent this; the address is
  // tested again so that the rule never takes a remote page for a local one.
  const bool local = window.shell->is_local_address(message->href);
  call.origin = shell::Origin{.local = local, .url = std::move(message->href)};
  call.args = std::move(message->args);
  call.channels = window.shell->channels();
  call.resolver = make_resolver(window.shell->ui(), std::move(pending));
  guard_callback("a command", [&] { window.shell->route_command(call); });
  return TRUE;
}

struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptDeleter>;

}  // namespace

void install_bridge(WebviewWindow& window) {
  WebKitUserContentManager* content = window.content.get();
  std::vector<std::string> patterns;
  for (const auto& origin : window.shell->local_origins()) patterns.push_back(origin + "/*");
  std::vector<const char*> allow_list;
  for (const auto& pattern : patterns) allow_list.push_back(pattern.c_str());
  allow_list.push_back(nullptr);

  UserScriptPtr page(
      webkit_user_script_new(page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, page.get());

  // Mind the order: the world name comes before the allow and block lists.
  UserScriptPtr bridge(webkit_user_script_new_for_world(
      bridge_script(window.shell->local_origins()).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(content, bridge.get());

  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &window);
}

void deliver_event(WebviewWindow& window, const std::string& event, const std::string& payload,
                   const std::vector<std::uint64_t>& handlers) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "handlers",
                        g_variant_new_string(Json(handlers).dump().c_str()));
  // Runs in the bridge world of the top frame: a remote page there has no such function.
  webkit_web_view_call_async_javascript_function(window.webview(), deliver_event_body(), -1,
                                                 g_variant_builder_end(&arguments), kBridgeWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kwenlo::gtk

namespace kwenlo::gtk {

void wake_channel(WebviewWindow& window, std::uint64_t channel) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "channel", g_variant_new_double(double(channel)));
  webkit_web_view_call_async_javascript_function(window.webview(), wake_channel_body(), -1,
                                                 g_variant_builder_end(&arguments), kBridgeWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kwenlo::gtk
