/*
 * Routes a call by its name to one of the program's own handlers and wraps that routing in a shell
 * dispatcher. The two bundle handlers are searched first and also get the dispatcher's serial
 * line. The ten others get only the app and the call. A name in neither table returns false, so
 * the shell gives its own not-found answer.
 */
#include "lib/commands/dispatch.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "lib/commands/android_commands.hpp"
#include "lib/commands/bundle_commands.hpp"
#include "lib/commands/command_handler.hpp"
#include "lib/commands/notification_commands.hpp"
#include "lib/commands/tray_commands.hpp"

namespace kwenlo::app {
namespace {

// These two handlers get the dispatcher's serial line as a third argument, next to the app and the
// call.
constexpr std::array<std::pair<std::string_view, BundleTaskHandler>, 2> kBundleTasks = {{
    {"activate_bundle", &activate_bundle_command},
    {"rollback_bundle", &rollback_bundle_command},
}};

constexpr std::array<std::pair<std::string_view, CommandHandler>, 10> kCommands = {{
    {"get_bundle_info", &get_bundle_info_command},
    {"get_bundle_cache_dir", &get_bundle_cache_dir_command},
    {"sync_tray_state", &sync_tray_state_command},
    {"tray_show_window", &tray_show_window_command},
    {"notifications_enabled", &notifications_enabled_command},
    {"request_notification_permission", &request_notification_permission_command},
    {"open_notification_settings", &open_notification_settings_command},
    {"start_android_update_download", &start_android_update_download_command},
    {"get_android_update_download_status", &get_android_update_download_status_command},
    {"install_android_update", &install_android_update_command},
}};

bool dispatch_command(shell::App& app, shell::CommandCall& call,
                      runtime::SerialLine& bundle_tasks) {
  // Whole name, byte for byte: another case or a trailing blank is another command.
  for (const auto& [name, handler] : kBundleTasks) {
    if (call.name == name) {
      handler(app, call, bundle_tasks);
      return true;
    }
  }
  for (const auto& [name, handler] : kCommands) {
    if (call.name == name) {
      handler(app, call);
      return true;
    }
  }
  // No table holds the name, so the call is left untouched for the shell to answer.
  return false;
}

}  // namespace

shell::CommandDispatcher command_dispatcher() {
  // There is one line per dispatcher. Every copy of the returned function holds the same shared
  // pointer, so the copies queue bundle tasks on that same line.
  auto bundle_tasks = std::make_shared<runtime::SerialLine>();
  return [bundle_tasks](shell::App& app, shell::CommandCall& call) {
    return dispatch_command(app, call, *bundle_tasks);
  };
}

}  // namespace kwenlo::app
