// URI schemes of the default web context: the app address, answered from the asset provider,
// and the schemes registered by the application, whose handlers answer through a responder
// now or later, from any thread.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/webkit_quirks.hpp"
#include "platform/shell/answer_slots.hpp"
#include "platform/shell/app_address.hpp"
#include "platform/shell/channel.hpp"

namespace kwenlo::gtk {
namespace {

struct SchemeSlot {
  GtkShell* shell;
  std::string name;
  const shell::AsyncSchemeHandler* handler;  // none: the app address
  // The app address's handler (none for other schemes), kept for the policies it makes.
  std::unique_ptr<shell::AppAddress> app_address;
  // The answers of a registered scheme under way (none for the app address).
  std::shared_ptr<shell::AnswerSlots> answers;
};

// Answers of one scheme under way at once: each may hold a file open.
constexpr std::size_t kAnswersAtOnce = 64;

std::string webview_label_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr) return {};
  return text_of(static_cast<const char*>(g_object_get_data(G_OBJECT(view), "kwenlo-label")));
}

shell::SchemeRequest read_request(WebKitURISchemeRequest* request) {
  shell::SchemeRequest read;
  read.method = text_of(webkit_uri_scheme_request_get_http_method(request));
  read.uri = text_of(webkit_uri_scheme_request_get_uri(request));
  read.webview_label = webview_label_of(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      read.headers.emplace_back(name, value);
    }
  }
  // The body stream (a memory stream for page requests) is read whole.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    auto owned = GRef<GInputStream>::adopt(body);
    std::uint8_t chunk[16384];
    for (;;) {
      gssize got = g_input_stream_read(owned.get(), chunk, sizeof chunk, nullptr, nullptr);
      if (got <= 0) break;
      read.body.insert(read.body.end(), chunk, chunk + got);
    }
  }
  return read;
}

// The token of a response channel's one-time bytes address on this local origin, if it is one.
std::optional<std::string> channel_bytes_token(const std::string& scheme, std::string_view uri) {
  const std::string prefix = scheme + "://localhost" + std::string(shell::kChannelBytesPath);
  if (!uri.starts_with(prefix)) return std::nullopt;
  return std::string(uri.substr(prefix.size()));
}

// The channels' rule for their bytes. The engine does not say which frame asked: the page that
// the webview shows must be local, and the unguessable token stands for the frame.
shell::SchemeResponse channel_bytes(GtkShell& shell, WebKitURISchemeRequest* request,
                                    const std::string& token) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const bool local =
      view != nullptr && shell.is_local_address(text_of(webkit_web_view_get_uri(view)));
  auto bytes =
      shell::take_channel_bytes(*shell.channels(), webview_label_of(request), local, token);
  if (!bytes) return {.status = 404, .headers = {}, .body = {}};
  return {.status = 200,
          .headers = {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}},
          .body = std::move(*bytes)};
}

// Hands a request of a registered scheme to its handler, with a slot held until its answer has
// been handed over. UI thread.
void dispatch(SchemeSlot& slot, GRef<WebKitURISchemeRequest> held, shell::AnswerSlots::Hold hold) {
  GtkShell& shell = *slot.shell;
  UiThread& ui = shell.ui();
  WebKitURISchemeRequest* request = held.get();
  shell::SchemeResponder responder([&ui, held, hold](shell::SchemeResponse response) mutable {
    // Requests are finished, and released, on the UI thread only: the reference moves out of
    // this sink so that the sink's end on a worker thread drops nothing of WebKit's.
    auto request = std::move(held);
    auto kept = std::move(hold);
    if (ui.on_ui_thread()) {
      finish_scheme_request(request.get(), std::move(response), std::move(kept));
    } else {
      ui.post([request = std::move(request), response = std::move(response),
               kept = std::move(kept)]() mutable {
        finish_scheme_request(request.get(), std::move(response), std::move(kept));
      });
    }
  });
  guard_callback("a scheme handler",
                 [&] { (*slot.handler)(shell, read_request(request), std::move(responder)); });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& slot = *static_cast<SchemeSlot*>(data);
  GtkShell& shell = *slot.shell;
  const std::string uri = text_of(webkit_uri_scheme_request_get_uri(request));
  if (auto token = channel_bytes_token(slot.name, uri)) {
    finish_scheme_request(request, channel_bytes(shell, request, *token));
    return;
  }
  if (slot.handler == nullptr) {
    finish_scheme_request(request, slot.app_address->answer(uri));
    return;
  }
  slot.answers->acquire(
      [&slot, held = GRef<WebKitURISchemeRequest>::take(request)](shell::AnswerSlots::Hold hold) {
        dispatch(slot, held, std::move(hold));
      });
}

}  // namespace

void GtkShell::register_schemes() {
  // Data of the default context lands in the identifier's folders (set before GTK started).
  WebKitWebContext* web = webkit_web_context_get_default();
  auto add = [&](const std::string& name, const shell::AsyncSchemeHandler* handler) {
    auto slot = std::make_unique<SchemeSlot>(SchemeSlot{this, name, handler, nullptr, nullptr});
    if (handler == nullptr) {
      slot->app_address = std::make_unique<shell::AppAddress>(context_, name);
    } else {
      // A slot comes free when its answer's stream goes, which may be after the shell.
      slot->answers = shell::AnswerSlots::create(kAnswersAtOnce, post_idle);
    }
    webkit_web_context_register_uri_scheme(
        web, name.c_str(), on_request, slot.release(),
        [](gpointer data) { std::unique_ptr<SchemeSlot>(static_cast<SchemeSlot*>(data)); });
  };
  add(options_.app_scheme, nullptr);
  for (const auto& scheme : description_.schemes) add(scheme.name, &scheme.handler);
  if (asset_protocol_) add(shell::kAssetScheme, &asset_handler_);
}

void GtkShell::answer_asset_request(shell::SchemeRequest request,
                                    shell::SchemeResponder responder) {
  // UI thread: which page asked is what the webview shows now; the key, which only that page's
  // own frames were given, stands for the frame.
  WebviewWindow* window = window_entry(request.webview_label);
  const bool alive = window != nullptr && window->alive;
  const bool local = alive && is_local_address(text_of(webkit_web_view_get_uri(window->webview())));
  std::string key = alive ? window->asset_key : std::string();
  auto held = std::make_shared<shell::SchemeResponder>(std::move(responder));
  spawn_async_task([this, local, key = std::move(key), request = std::move(request), held] {
    held->respond(asset_protocol_->answer(request, local, key));
  });
}

}  // namespace kwenlo::gtk
