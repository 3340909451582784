#include "platform/gtk/bridge.hpp"

#include <fmt/format.h>

#include <optional>
#include <random>
#include <utility>

#include "platform/gtk/bridge_batch.hpp"
#include "platform/gtk/bridge_reply.hpp"
#include "platform/gtk/bridge_scripts.hpp"
#include "platform/gtk/call_bytes.hpp"
#include "platform/gtk/call_text_file.hpp"
#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/web_extension/wire.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/channel.hpp"

namespace kwenlo::gtk {
namespace {

// Success and failure both travel as one string, written once into the window's answer buffer
// with the call id in front: it reaches the page as it is and the page parses it once. The
// engine copies the text, so the buffer is written again by the next answer instead of being
// allocated (and its pages touched) anew; only an unusually large one is given back.
constexpr std::size_t kKeptCapacity = 4u << 20;

template <class Send>
void send_answer(std::string& buffer, std::string_view id, const Result<Json>& result, Send send) {
  shell::encode_bridge_answer(buffer, id, result);
  send(std::as_const(buffer));
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
}

// The page's pending promise for a message of one call. Made, answered and released on the UI
// thread only (see webkit_quirks.hpp).
struct PendingReply {
  BridgeReply reply;
  std::string id;                     // the page's call id, handed back in front of the answer
  std::shared_ptr<std::string> text;  // the window's answer buffer, reused from call to call

  PendingReply(WebKitScriptMessageReply* r, GRef<JSCContext> c, std::shared_ptr<std::string> t)
      : reply(r, std::move(c)), text(std::move(t)) {}

  void answer(const Result<Json>& result) {
    send_answer(*text, id, result, [this](const std::string& answer) { reply.text(answer); });
  }
};

// The answer of one call that came through the engine extension; its text goes back as bytes,
// as the page reads it: in the message, or, when it is long and the call lent a memory file,
// in that file (which spares the engine copying it between the processes).
struct ExtensionCall {
  static constexpr std::size_t kLongAnswer = 16u << 10;

  GRef<WebKitUserMessage> message;
  std::string id;
  std::shared_ptr<std::string> text;  // the window's answer buffer, as for PendingReply
  LentFile file;                      // the memory file of a long call, if kept

  void answer(const Result<Json>& result) {
    send_answer(*text, id, result, [this](const std::string& answer) {
      WebKitUserMessage* reply =
          answer.size() > kLongAnswer && write_long_answer(file, answer)
              ? webkit_user_message_new(wire::kCallLongMessage, g_variant_new_uint64(answer.size()))
              : webkit_user_message_new(wire::kCallMessage, g_variant_new_fixed_array(
                                                                G_VARIANT_TYPE_BYTE, answer.data(),
                                                                answer.size(), sizeof(char)));
      webkit_user_message_send_reply(message.get(), reply);
    });
  }
};

constexpr const char* kMalformed = "malformed bridge message";

// Runs `deliver` with the answer on the UI thread: the answer may come from any thread.
template <class Deliver>
shell::Resolver on_ui_thread(UiThread& ui, Deliver deliver) {
  return shell::Resolver([&ui, deliver = std::move(deliver)](Result<Json> answer) mutable {
    if (ui.on_ui_thread()) {
      deliver(answer);
      return;
    }
    ui.post(
        [deliver = std::move(deliver), answer = std::move(answer)]() mutable { deliver(answer); });
  });
}

// Hands one call to the command router; its answer goes to `resolver`.
void route(WebviewWindow& window, shell::BridgeMessage message, bool local,
           shell::Resolver resolver) {
  shell::CommandCall call;
  call.name = std::move(message.name);
  call.window_label = window.label;
  call.webview_label = window.label;
  call.origin = shell::Origin{.local = local, .url = std::move(message.href)};
  call.args = std::move(message.args);
  call.channels = window.shell->channels();
  call.resolver = std::move(resolver);
  guard_callback("a command", [&] { window.shell->route_command(call); });
}

// `received` holds the text that `split` points into; it goes once the call is read.
void route_one(WebviewWindow& window, const shell::BridgeCalls& split, GBytesPtr received,
               bool local, std::shared_ptr<PendingReply> pending) {
  const auto& text = split.calls.front();
  pending->id = std::string(text.id);
  auto message = window.bridge_reader->read(split.href, text);
  received.reset();
  if (!message) {
    pending->answer(fail(message.error()));
    return;
  }
  route(window, std::move(*message), local,
        on_ui_thread(window.shell->ui(), [pending = std::move(pending)](const Result<Json>& a) {
          pending->answer(a);
        }));
}

// A number for a message's batch that no other frame can guess, so that the answers asked for
// under it go only to the frame that made the calls. Below 2^53, where the page's numbers are
// exact.
std::uint64_t batch_number(const WebviewWindow& window) {
  std::random_device random;
  for (;;) {
    const std::uint64_t high = random();
    const std::uint64_t number = ((high << 32) | random()) & ((std::uint64_t{1} << 53) - 1);
    if (number != 0 && !window.bridge_batches.contains(number)) return number;
  }
}

// The calls of one message, answered through one batch: those answered at once go back in this
// message's reply, the rest when the bridge world asks for them.
void route_many(WebviewWindow& window, const shell::BridgeCalls& split, bool local,
                std::unique_ptr<BridgeReply> reply) {
  const std::uint64_t number = batch_number(window);
  auto batch = std::make_shared<BridgeBatch>(
      split.calls.size(), number, [&window, number] { window.bridge_batches.erase(number); });
  window.bridge_batches.emplace(number, batch);
  for (const auto& text : split.calls) {
    auto message = window.bridge_reader->read(split.href, text);
    if (!message) {
      std::string answer;
      shell::encode_bridge_answer(answer, text.id, fail(message.error()));
      batch->answer(std::move(answer));
      continue;
    }
    route(
        window, std::move(*message), local,
        on_ui_thread(window.shell->ui(), [batch, id = std::string(text.id)](const Result<Json>& a) {
          std::string answer;
          shell::encode_bridge_answer(answer, id, a);
          batch->answer(std::move(answer));
        }));
  }
  batch->reply_with(std::move(reply));
}

// The bridge world asks for the answers of message `number` that were not ready before.
void collect(WebviewWindow& window, std::uint64_t number, std::unique_ptr<BridgeReply> reply) {
  const auto found = window.bridge_batches.find(number);
  if (found == window.bridge_batches.end()) {
    reply->texts({}, 0);
    return;
  }
  auto batch = found->second;  // held here: the last answer takes it off the window
  batch->reply_with(std::move(reply));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& window = *static_cast<WebviewWindow*>(data);
  auto context = GRef<JSCContext>::take(jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    BridgeReply(reply, std::move(context)).refuse(kMalformed);
    return TRUE;
  }
  GBytesPtr text(jsc_value_to_string_as_bytes(value));
  gsize length = 0;
  const auto* chars = static_cast<const char*>(g_bytes_get_data(text.get(), &length));
  const std::string_view received(chars, length);
  // Only frames with a local address run the bridge world that sent this; the address is
  // tested again so that the rule never takes a remote page for a local one.
  const auto is_local = [&window](std::string_view href) {
    return window.shell->is_local_address(href);
  };
  if (const auto number = shell::bridge_collect_number(received)) {
    auto answers = std::make_unique<BridgeReply>(reply, std::move(context));
    if (is_local(received.substr(0, received.find('\n')))) {
      collect(window, *number, std::move(answers));
    } else {
      answers->texts({}, 0);
    }
    return TRUE;
  }
  const auto split = shell::split_bridge_message(received);
  if (!split) {
    BridgeReply(reply, std::move(context)).refuse(kMalformed);
    return TRUE;
  }
  const bool local = is_local(split->href);
  if (split->calls.size() == 1) {
    route_one(window, *split, std::move(text), local,
              std::make_shared<PendingReply>(reply, std::move(context), window.answer_text));
  } else {
    route_many(window, *split, local, std::make_unique<BridgeReply>(reply, std::move(context)));
  }
  return TRUE;
}

// A call from a local frame's main world, passed on by the engine extension with the frame's
// address beside it: with its runs of bytes when it has byte arguments, in a memory file when
// its text is long.
gboolean on_extension_call(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  const bool with_bytes = g_strcmp0(name, wire::kCallBytesMessage) == 0;
  const bool long_text = g_strcmp0(name, wire::kCallLongMessage) == 0;
  if (!with_bytes && !long_text && g_strcmp0(name, wire::kCallMessage) != 0) return FALSE;
  auto& window = *static_cast<WebviewWindow*>(data);
  guard_callback("a call", [&] {
    const auto refuse = [message](const std::string& why) {
      webkit_user_message_send_reply(
          message, webkit_user_message_new(wire::kCallRefused, g_variant_new_string(why.c_str())));
    };
    GVariant* parameters = webkit_user_message_get_parameters(message);
    const char* shape = with_bytes ? "(sayat)" : long_text ? "(st)" : "(say)";
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(shape))) {
      refuse(kMalformed);
      return;
    }
    const char* href = nullptr;
    GVariant* raw_body = nullptr;
    GVariant* raw_sizes = nullptr;
    guint64 long_length = 0;
    if (with_bytes) {
      g_variant_get(parameters, "(&s@ay@at)", &href, &raw_body, &raw_sizes);
    } else if (long_text) {
      g_variant_get(parameters, "(&st)", &href, &long_length);
    } else {
      g_variant_get(parameters, "(&s@ay)", &href, &raw_body);
    }
    GVariantPtr body(raw_body);
    GVariantPtr sizes(raw_sizes);
    std::string_view received;
    std::optional<LongCallText> long_call;
    if (long_text) {
      auto read = read_long_call_text(message, long_length, window.long_call_text);
      if (!read) {
        refuse(read.error());
        return;
      }
      long_call.emplace(std::move(*read));
      received = long_call->text;
    } else {
      gsize length = 0;
      const auto* chars =
          static_cast<const char*>(g_variant_get_fixed_array(body.get(), &length, sizeof(char)));
      received = std::string_view(chars != nullptr ? chars : "", length);
    }
    const auto text = shell::split_bridge_call(received);
    if (!text) {
      refuse(kMalformed);
      return;
    }
    auto call = std::make_shared<ExtensionCall>(ExtensionCall{
        GRef<WebKitUserMessage>::take(message), std::string(text->id), window.answer_text,
        long_call ? window.lent_files.keep(std::move(long_call->file)) : LentFile()});
    // Only frames with a local address have the extension's function; the address is tested
    // again so that the rule never takes a remote page for a local one.
    const bool local = window.shell->is_local_address(href);
    ReceivedBytes bytes;
    if (with_bytes && local) {
      auto received = receive_call_bytes(message, sizes.get(), window.bytes_in_flight);
      if (!received) {
        call->answer(fail(received.error()));
        return;
      }
      bytes = std::move(*received);
    } else if (with_bytes) {
      // A frame that is not local gets nothing: its bytes stay unread and the rule refuses the
      // call as any other of such a frame.
      const gsize count = g_variant_n_children(sizes.get());
      if (count > shell::kMaxCallRuns) {
        call->answer(fail(kMalformed));
        return;
      }
      bytes.runs.resize(count);
    }
    auto read = window.bridge_reader->read(href, *text, std::move(bytes.runs));
    if (window.long_call_text.capacity() > kKeptCapacity) std::string().swap(window.long_call_text);
    if (!read) {
      call->answer(fail(read.error()));
      return;
    }
    // The bytes count against the window's limit until the call is answered.
    route(window, std::move(*read), local,
          on_ui_thread(window.shell->ui(),
                       [call = std::move(call),
                        hold = std::make_shared<shell::BytesInFlight::Hold>(std::move(bytes.hold))](
                           const Result<Json>& a) { call->answer(a); }));
  });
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
  g_signal_connect(window.view.get(), "user-message-received", G_CALLBACK(on_extension_call),
                   &window);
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

void wake_channel(WebviewWindow& window, std::uint64_t channel, const std::string& items) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "channel", g_variant_new_double(double(channel)));
  g_variant_builder_add(&arguments, "{sv}", "items", g_variant_new_string(items.c_str()));
  webkit_web_view_call_async_javascript_function(window.webview(), wake_channel_body(), -1,
                                                 g_variant_builder_end(&arguments), kBridgeWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kwenlo::gtk
