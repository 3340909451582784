#include "lib/commands/bundle_commands.hpp"

#include <memory>

#include "lib/bundle/bundle_info.hpp"
#include "lib/commands/bundle_tasks.hpp"

namespace kwenlo::app {
namespace {

// The runtime takes copyable tasks; the call, with its one-shot resolver, is shared by the
// task's copies and answered once.
template <void (*task)(shell::App&, shell::CommandCall)>
void hand_to_task(shell::App& app, shell::CommandCall& call) {
  auto owned = std::make_shared<shell::CommandCall>(std::move(call));
  app.spawn_async_task([&app, owned] { task(app, std::move(*owned)); });
}

}  // namespace

void get_bundle_info_command(shell::App& app, shell::CommandCall& call) {
  auto version = get_bundle_info(app);
  shell::command_respond(call, version ? Json(std::move(*version)) : Json(nullptr));
}

void get_bundle_cache_dir_command(shell::App& app, shell::CommandCall& call) {
  auto folder = get_bundle_cache_dir(app);
  if (!folder) return shell::command_respond(call, fail(folder.error()));
  shell::command_respond(call, Json(std::move(*folder)));
}

void activate_bundle_command(shell::App& app, shell::CommandCall& call) {
  hand_to_task<&activate_bundle_task>(app, call);
}

void rollback_bundle_command(shell::App& app, shell::CommandCall& call) {
  hand_to_task<&rollback_bundle_task>(app, call);
}

}  // namespace kwenlo::app
