#include "lib/commands/bundle_commands.hpp"

#include <memory>

#include "lib/bundle/bundle_info.hpp"
#include "lib/commands/bundle_tasks.hpp"

namespace kwenlo::app {
namespace {

// The runtime takes copyable tasks; the call, with its one-shot resolver, is shared by the
// task's copies and answered once. Two bundle tasks on the same folders could delete or mix
// bundles, so they wait for one another.
template <void (*task)(shell::App&, shell::CommandCall)>
void hand_to_task(shell::App& app, shell::CommandCall& call, runtime::SerialLine& bundle_tasks) {
  auto owned = std::make_shared<shell::CommandCall>(std::move(call));
  bundle_tasks.run([&app](std::function<void()> run) { app.spawn_async_task(std::move(run)); },
                   [&app, owned] { task(app, std::move(*owned)); });
}

}  // namespace

void get_bundle_info_command(shell::App& app, shell::CommandCall& call) {
  auto version = bundle::get_bundle_info(app);
  shell::command_respond(call, version ? Json(std::move(*version)) : Json(nullptr));
}

void get_bundle_cache_dir_command(shell::App& app, shell::CommandCall& call) {
  auto folder = bundle::get_bundle_cache_dir(app);
  if (!folder) return shell::command_respond(call, fail(folder.error()));
  shell::command_respond(call, Json(std::move(*folder)));
}

void activate_bundle_command(shell::App& app, shell::CommandCall& call,
                             runtime::SerialLine& bundle_tasks) {
  hand_to_task<&activate_bundle_task>(app, call, bundle_tasks);
}

void rollback_bundle_command(shell::App& app, shell::CommandCall& call,
                             runtime::SerialLine& bundle_tasks) {
  hand_to_task<&rollback_bundle_task>(app, call, bundle_tasks);
}

}  // namespace kwenlo::app
