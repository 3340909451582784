// The file service as the shell receives it: every path passes the service's scope (after its
// base folder, if any, is put in front) and, for writes, the guard of the bundle folders; the
// work runs on the asynchronous runtime.
#include <memory>

#include "lib/services/fs/bundle_guard.hpp"
#include "lib/services/fs/fs_service.hpp"
#include "lib/services/plugins.hpp"
#include "lib/services/service_call.hpp"
#include "platform/paths/directories.hpp"
#include "platform/scope/placement.hpp"
#include "platform/scope/scope_kinds.hpp"

namespace kwenlo::services {
namespace {

// The gate of one call: a text too long for any path is refused before anything else, a base
// folder variable resolves to its folder, the path joins it, and the result must lie in the
// call's scope; writes must also keep out of the bundle folders. Refusals name the path as the
// page gave it.
fs::PathGate scope_gate(const shell::ServiceCall& call) {
  auto scope = call.scope(scope::PathScope{call.app().context().config.identifier});
  std::string identifier = call.app().context().config.identifier;
  return [scope, identifier](const std::string& path, const std::optional<std::string>& base,
                             fs::Access access) -> Result<kwenlo::fs::BeneathPath> {
    if (scope::path_too_long(path)) return fail(scope::path_too_long_text());
    std::filesystem::path requested = path;
    if (base) {
      auto variable = paths::directory_variable(*base);
      if (!variable) return fail("unknown base folder: " + *base);
      auto folder = paths::resolve_directory(*variable, identifier);
      if (!folder) return fail(scope::forbidden_path_text(path));
      // An absolute path stays itself, as a join does anywhere else.
      requested = *folder / requested;
    }
    auto placed = scope::place_path(scope, requested, scope::forbidden_path_text(path));
    if (!placed) return fail(placed.error());
    if (access == fs::Access::Write) {
      if (auto refused = fs::bundle_write_refusal(*placed, identifier, path)) return fail(*refused);
    }
    return std::move(*placed);
  };
}

// `read_file` with a channel `onData` among its arguments: the file goes on the channel as one
// ArrayBuffer, never as text, the channel closes, and the call answers null.
Result<Json> read_file_to_channel(fs::FsService& state, shell::ServiceCall& call) {
  auto channel = call.channel_arg("onData");
  if (!channel) return fail(channel.error());
  auto bytes = state.read_file(json_args(call), scope_gate(call));
  if (!bytes) return fail(bytes.error());
  (*channel)->send_bytes(std::move(*bytes));
  (*channel)->close();
  return Json(nullptr);
}

}  // namespace

ServiceParts fs_service() {
  auto state = std::make_shared<fs::FsService>();
  return {.handler =
              [state](shell::ServiceCall call) {
                in_task(std::move(call), [state](shell::ServiceCall& c) {
                  if (c.command() == "read_file" && json_args(c).contains("onData")) {
                    return read_file_to_channel(*state, c);
                  }
                  return state->run(c.command(), json_args(c), c.webview_label(),
                                    scope_gate(c));
                });
              },
          .page_gone = [state](const std::string& webview) { state->release(webview); }};
}

}  // namespace kwenlo::services
