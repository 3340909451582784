#include "lib/commands/bundle_tasks.hpp"

#include <optional>
#include <string>

#include "platform/shell/command_args.hpp"

namespace kwenlo::app {

// The bundle commands word a null argument as "null".
constexpr auto kBundleNulls = shell::NullWording::Null;

void activate_bundle_task(shell::App&, shell::CommandCall call) {
  auto zip_path = shell::command_arg<std::string>(call, "zipPath", kBundleNulls);
  if (!zip_path) return shell::command_respond(call, fail(zip_path.error()));
  auto version = shell::command_arg<std::string>(call, "version", kBundleNulls);
  if (!version) return shell::command_respond(call, fail(version.error()));
  auto checksum = shell::command_arg<std::optional<std::string>>(call, "checksum", kBundleNulls);
  if (!checksum) return shell::command_respond(call, fail(checksum.error()));
  // The activation body is not part of this build yet: refuse plainly, touching nothing.
  shell::command_respond(call, fail("bundle activation is not available in this build"));
}

void rollback_bundle_task(shell::App&, shell::CommandCall call) {
  // Takes no arguments. The rollback body is not part of this build yet.
  shell::command_respond(call, fail("bundle rollback is not available in this build"));
}

}  // namespace kwenlo::app
