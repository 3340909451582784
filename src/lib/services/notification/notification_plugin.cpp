/*
 * Registers the notification service with the shell. One `Holder`, shared by the handler and the
 * `page_gone` callback, creates the `NotificationService` on the first call from the app's
 * configuration. `register_listener` is answered at once after hooking the call's channel to the
 * service for that webview. Every other command runs on an async task that answers the call with
 * the service's result.
 */
#include "lib/services/notification/notification_plugin.hpp"

#include <mutex>

#include "lib/services/notification/notification_service.hpp"
#include "platform/paths/paths.hpp"
#include "platform/shell/channel.hpp"

namespace kwenlo::services::notification {
namespace {

constexpr const char* kChannelsFile = "notification-channels.json";

// Made at the first call: the service needs the context's names and folders.
struct Holder {
  std::once_flag once;
  std::shared_ptr<NotificationService> service;

  std::shared_ptr<NotificationService> get(shell::App& app) {
    std::call_once(once, [&] {
      const auto& config = app.context().config;
      // Without a roaming folder the channels file path stays empty.
      std::filesystem::path folder =
          paths::roaming_app_data_dir(config.identifier).value_or(std::filesystem::path());
      // The desktop entry and the icon are both named by the identifier.
      service = NotificationService::create(
          Options{config.product_name, config.identifier, config.identifier,
                  folder.empty() ? std::filesystem::path() : folder / kChannelsFile});
    });
    return service;
  }
};

}  // namespace

shell::Plugin notification_plugin(std::vector<std::string> commands) {
  auto holder = std::make_shared<Holder>();
  shell::Plugin plugin{.name = "notification", .commands = std::move(commands)};
  plugin.handler = [holder](shell::ServiceCall call) {
    // `call_once` makes concurrent first calls build a single service, and later calls ignore the
    // app.
    auto service = holder->get(call.app());
    if (call.command() == "register_listener") {
      auto channel = call.channel_arg("handler");
      if (!channel) return call.respond(fail(channel.error()));
      // The listener forwards each message to the page's channel and returns what the channel's
      // `send` returns.
      service->add_listener(call.webview_label(), [channel = *channel](const Json& message) {
        return channel->send(message);
      });
      return call.respond(Json(nullptr));
    }
    // Raw bytes carry no named arguments: every key of them is missing.
    Json args =
        std::holds_alternative<Json>(call.args()) ? std::get<Json>(call.args()) : Json::object();
    // The call is moved into a shared pointer so the task can answer it after this handler has
    // returned.
    auto held = std::make_shared<shell::ServiceCall>(std::move(call));
    held->app().spawn_async_task([service, held, args = std::move(args)] {
      held->respond(service->run(held->command(), args));
    });
  };
  plugin.page_gone = [holder](const std::string& webview) {
    // Before the first call no service exists, so there are no listeners to drop.
    if (holder->service) holder->service->page_gone(webview);
  };
  return plugin;
}

}  // namespace kwenlo::services::notification
