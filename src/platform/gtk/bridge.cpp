#include "platform/gtk/bridge.hpp"

#include <fmt/format.h>

#include "platform/gtk/bridge_scripts.hpp"
#include "platform/gtk/callback_guard.hpp"

namespace kwenlo::gtk {
namespace {

// The page's pending promise on the host side. Made, answered and released on the UI thread
// only (see webkit_quirks.hpp).
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  GRef<JSCContext> context;

  PendingReply(WebKitScriptMessageReply* r, GRef<JSCContext> c)
      : reply(webkit_script_message_reply_ref(r)), context(std::move(c)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  void answer(const Result<Json>& result) {
    if (result) {
      const std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
      auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
  }
};

// Makes the resolver of one call: the answer may come from any thread; it is carried to the
// UI thread before the reply is made.
shell::Resolver make_resolver(UiThread& ui, std::shared_ptr<PendingReply> pending) {
  return shell::Resolver([&ui, pending = std::move(pending)](Result<Json> answer) mutable {
    auto reply = std::move(pending);
    ui.post([reply = std::move(reply), answer = std::move(answer)] { reply->answer(answer); });
  });
}

Result<shell::CommandCall> parse_call(const std::string& text, const WebviewWindow& window) {
  Json envelope = Json::parse(text, nullptr, false);
  if (!envelope.is_object() || !envelope["call"].is_string() || !envelope["href"].is_string()) {
    return fail("malformed bridge message");
  }
  Json message = Json::parse(envelope["call"].get<std::string>(), nullptr, false);
  if (!message.is_object() || !message["cmd"].is_string()) return fail("malformed bridge message");
  shell::CommandCall call;
  call.name = message["cmd"].get<std::string>();
  call.window_label = window.label;
  call.webview_label = window.label;
  // Only frames with a local address run the bridge world that sent this; the address is
  // tested again so that the rule never takes a remote page for a local one.
  const std::string href = envelope["href"].get<std::string>();
  call.origin = shell::Origin{.local = window.shell->is_local_address(href), .url = href};
  if (message.contains("bytes")) {
    if (!message["bytes"].is_string()) return fail("malformed bridge message");
    const auto encoded = message["bytes"].get<std::string>();
    gsize length = 0;
    GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(encoded.c_str(), &length)));
    auto* begin = reinterpret_cast<const std::uint8_t*>(decoded.get());
    call.args = shell::RawBytes(begin, begin + length);
  } else {
    call.args = message.contains("args") ? message["args"] : Json::object();
  }
  return call;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& window = *static_cast<WebviewWindow*>(data);
  auto pending =
      std::make_shared<PendingReply>(reply, GRef<JSCContext>::take(jsc_value_get_context(value)));
  if (!jsc_value_is_string(value)) {
    pending->answer(fail("malformed bridge message"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  auto call = parse_call(text.get(), window);
  if (!call) {
    pending->answer(fail(call.error()));
    return TRUE;
  }
  call->resolver = make_resolver(window.shell->ui(), std::move(pending));
  guard_callback("a command", [&] { window.shell->route_command(*call); });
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
