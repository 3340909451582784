/*
 * Builds the shell's two built-in services, `app` and `window`, as plugins appended after the
 * program's own. Each handler captures one shared state made once from the configuration. `app`
 * answers on the calling thread and forgets a page's listeners when the page goes. `window` moves
 * each call onto an async task before it touches the launcher badge.
 */
#include "platform/shell/builtin/builtin_services.hpp"

#include <memory>

#include "platform/launcher/launcher_entry.hpp"
#include "platform/shell/builtin/app_service.hpp"
#include "platform/shell/builtin/window_badge.hpp"

namespace kwenlo::shell {
namespace {

// Raw-bytes arguments are read as an empty object, so services that expect an object of arguments
// see one with no members.
const Json& json_args(const ServiceCall& call) {
  static const Json kNone = Json::object();
  const Json* args = std::get_if<Json>(&call.args());
  return args != nullptr ? *args : kNone;
}

Plugin app_service(const AppContext& context) {
  // The shell is built with the program: its version is the program's.
  auto state = std::make_shared<builtin::AppService>(builtin::AppInfo{
      .name = context.config.product_name,
      .version = context.config.version,
      .identifier = context.config.identifier,
      .shell_version = context.config.version,
      .bundle_type = std::nullopt,
  });
  return Plugin{
      .name = "app",
      .commands = {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", std::string(builtin::kShellVersionCommand),
                   "version"},
      .handler =
          [state](ServiceCall call) {
            // The webview label is the owner, the same key that `page_gone` later releases.
            call.respond(state->run(call.command(), json_args(call), call.webview_label()));
          },
      .page_gone = [state](const std::string& webview) { state->release(webview); },
  };
}

Plugin window_service(const AppContext& context) {
  // The desktop entry that docks match the badge to is named by the identifier.
  auto badge = std::make_shared<launcher::LauncherEntry>(context.config.identifier);
  return Plugin{
      .name = "window",
      .commands = {"set_badge_count", "set_badge_label", "set_overlay_icon"},
      .handler =
          [badge](ServiceCall call) {
            // The first use of the session bus connects to it: not on the UI thread.
            App& app = call.app();
            // The call is moved into a shared pointer so the task can keep it and respond after
            // this handler has returned.
            auto held = std::make_shared<ServiceCall>(std::move(call));
            app.spawn_async_task([badge, held] {
              // The sink captures the task's own `badge` by reference; it is only used while the
              // task runs.
              builtin::BadgeSink sink = [&](std::optional<std::int64_t> count) {
                return badge->set_count(count);
              };
              held->respond(builtin::run_badge_command(held->command(), json_args(*held), sink));
            });
          },
  };
}

}  // namespace

std::vector<Plugin> with_builtin_services(std::vector<Plugin> plugins, const AppContext& context) {
  plugins.push_back(app_service(context));
  plugins.push_back(window_service(context));
  return plugins;
}

}  // namespace kwenlo::shell
