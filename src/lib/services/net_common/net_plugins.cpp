/*
 * Builds the shell plugins for the http, websocket and updater services around one `NetRuntime`.
 * Every handler and `page_gone` callback captures that runtime by shared pointer, so the loop and
 * the services live as long as any registered plugin. Each handler dispatches on the call's
 * command name and turns the shell's `ServiceCall` into a `PageCall`, adding a URL scope check or
 * a stream argument where the command takes one. The updater service is built on the first updater
 * call, under a lock, from the configuration's `updater` entry.
 */
#include "lib/services/net_common/net_plugins.hpp"

#include <mutex>

#include "lib/services/http/http_service.hpp"
#include "lib/services/net_common/channel_stream.hpp"
#include "lib/services/updater/updater_service.hpp"
#include "lib/services/websocket/websocket_service.hpp"
#include "platform/scope/scope_kinds.hpp"

namespace kwenlo::services {
namespace {

// Members in this order: the services go before the loop that their last callbacks run on.
struct NetRuntime {
  // The `http` and `websocket` initializers dereference `loop`. This works because `loop` is
  // declared, and so initialized, before them.
  explicit NetRuntime(std::shared_ptr<net::NetLoop> shared) : loop(std::move(shared)) {}
  std::shared_ptr<net::NetLoop> loop;
  std::shared_ptr<HttpService> http = std::make_shared<HttpService>(*loop);
  std::shared_ptr<WebSocketService> websocket = std::make_shared<WebSocketService>(*loop);
  std::mutex updater_lock;
  std::shared_ptr<UpdaterService> updater;

  // The updater reads its settings from the configuration once, at its first call.
  Result<std::shared_ptr<UpdaterService>> updater_for(const shell::AppContext& context) {
    std::lock_guard guard(updater_lock);
    // Once built, the same service is returned and later contexts are ignored. A failed settings
    // read leaves `updater` null, so the next call tries again.
    if (updater) return updater;
    auto found = context.config.plugins.find("updater");
    // With no `updater` entry in the configuration, the settings are read from a null Json.
    auto settings = updater_settings(found != context.config.plugins.end() ? found->second : Json(),
                                     this_platform(context.config.version));
    if (!settings) return fail(settings.error());
    updater = std::make_shared<UpdaterService>(*loop, std::move(*settings));
    return updater;
  }
};

UrlAllowed url_scope_of(const shell::ServiceCall& call) {
  // The scope is taken from the call when the lambda is made, so later URL checks use the scope
  // the call had at fetch or connect time.
  return [scope = call.scope(scope::UrlScope{})](const std::string& url) {
    return scope::url_allowed(scope, url);
  };
}

// Runs `body` with the call's stream argument, or answers the argument error.
template <class Body>
void with_stream(shell::ServiceCall& call, std::string_view key, Body&& body) {
  auto stream = stream_arg(call, key);
  if (!stream) {
    call.respond(fail(stream.error()));
    return;
  }
  // The stream argument is read and checked before the `PageCall` is made. On an error only the
  // argument error is answered and `body` never runs.
  body(page_call_of(call), std::move(*stream));
}

}  // namespace

NetPlugins net_plugins(std::shared_ptr<net::NetLoop> loop) {
  // A null loop argument gets a fresh `NetLoop`.
  auto runtime =
      std::make_shared<NetRuntime>(loop ? std::move(loop) : std::make_shared<net::NetLoop>());
  NetPlugins plugins;
  plugins.http = shell::Plugin{
      .name = "http",
      .commands = {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"},
      .handler =
          [runtime](shell::ServiceCall call) {
            auto& http = *runtime->http;
            const std::string command = call.command();
            if (command == "fetch") {
              auto allowed = url_scope_of(call);
              http.fetch(page_call_of(call), std::move(allowed));
            } else if (command == "fetch_send") {
              http.fetch_send(page_call_of(call));
            } else if (command == "fetch_read_body") {
              with_stream(call, "onChunk", [&](PageCall page, std::shared_ptr<PageStream> s) {
                http.fetch_read_body(std::move(page), std::move(s));
              });
            } else if (command == "fetch_cancel") {
              http.fetch_cancel(page_call_of(call));
            } else {
              // Any command not matched above ends here; of the listed commands, that leaves only
              // `fetch_cancel_body`.
              http.fetch_cancel_body(page_call_of(call));
            }
          },
      .page_gone = [runtime](const std::string& page) { runtime->http->page_gone(page); }};

  plugins.websocket = shell::Plugin{
      .name = "websocket",
      .commands = {"connect", "send"},
      .handler =
          [runtime](shell::ServiceCall call) {
            auto& websocket = *runtime->websocket;
            if (call.command() == "connect") {
              // The scope check is built before `with_stream`, captured by reference and moved
              // into `connect` only when the stream argument is valid.
              auto allowed = url_scope_of(call);
              with_stream(call, "onMessage", [&](PageCall page, std::shared_ptr<PageStream> s) {
                websocket.connect(std::move(page), std::move(allowed), std::move(s));
              });
            } else {
              // Every command other than `connect` is treated as `send`.
              websocket.send(page_call_of(call));
            }
          },
      .page_gone = [runtime](const std::string& page) { runtime->websocket->page_gone(page); }};

  plugins.updater = shell::Plugin{
      .name = "updater",
      .commands = {"check", "download", "download_and_install", "install"},
      .handler =
          [runtime](shell::ServiceCall call) {
            // A settings error is answered to this call, and the next updater call retries the
            // creation.
            auto updater = runtime->updater_for(call.app().context());
            if (!updater) {
              call.respond(fail(updater.error()));
              return;
            }
            const std::string command = call.command();
            if (command == "check") {
              (*updater)->check(page_call_of(call));
            } else if (command == "install") {
              (*updater)->install(page_call_of(call));
            } else {
              // This branch serves both `download` and `download_and_install`. The flag picks
              // which one once the `onEvent` stream is known.
              const bool then_install = command == "download_and_install";
              with_stream(call, "onEvent", [&](PageCall page, std::shared_ptr<PageStream> s) {
                if (then_install) {
                  (*updater)->download_and_install(std::move(page), std::move(s));
                } else {
                  (*updater)->download(std::move(page), std::move(s));
                }
              });
            }
          },
      .page_gone =
          [runtime](const std::string& page) {
            // Takes the same lock as `updater_for`, so it cannot race the lazy creation. Before
            // the first updater call there is no service to tell.
            std::lock_guard guard(runtime->updater_lock);
            if (runtime->updater) runtime->updater->page_gone(page);
          }};
  return plugins;
}

}  // namespace kwenlo::services
