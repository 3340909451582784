#include "lib/commands/bundle_tasks.hpp"

#include <new>
#include <optional>
#include <string>

#include "lib/bundle/activate.hpp"
#include "lib/bundle/bundle_dirs.hpp"
#include "lib/bundle/rollback.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::app {
namespace {

// The bundle commands word a null argument as "null".
constexpr auto kBundleNulls = shell::NullWording::Null;

// Runs the body and answers the call once with its text. A body that throws still answers,
// with a text of the failure, so that the page's call is never left pending.
template <class Body>
void answer_with(shell::CommandCall& call, Body body) {
  Result<std::string> outcome = fail("the bundle task failed");
  try {
    outcome = body();
  } catch (const std::bad_alloc&) {
    outcome = fail("out of memory");
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  } catch (...) {
  }
  // The request and its arguments go before the answer does.
  shell::Resolver resolver = std::move(call.resolver);
  call.args = Json();
  if (outcome) {
    resolver.respond(Json(std::move(*outcome)));
  } else {
    resolver.respond(fail(std::move(outcome.error())));
  }
}

}  // namespace

void activate_bundle_task(shell::App& app, shell::CommandCall call) {
  answer_with(call, [&app, &call]() -> Result<std::string> {
    auto zip_path = shell::command_arg<std::string>(call, "zipPath", kBundleNulls);
    if (!zip_path) return fail(zip_path.error());
    auto version = shell::command_arg<std::string>(call, "version", kBundleNulls);
    if (!version) return fail(version.error());
    auto checksum = shell::command_arg<std::optional<std::string>>(call, "checksum", kBundleNulls);
    if (!checksum) return fail(checksum.error());
    // No local data folder: no place for bundles; nothing on disk is looked at.
    auto local = app.local_app_data_dir();
    if (!local) return fail(local.error());
    std::optional<std::string_view> expected;
    if (*checksum) expected = **checksum;
    return bundle::activate_bundle(*local, *zip_path, *version, expected);
  });
}

void rollback_bundle_task(shell::App& app, shell::CommandCall call) {
  // Takes no arguments: whatever came with the call is ignored.
  answer_with(call, [&app]() -> Result<std::string> {
    auto local = app.local_app_data_dir();
    if (!local) return fail(local.error());
    return bundle::rollback_bundle(bundle::bundle_folders(*local));
  });
}

}  // namespace kwenlo::app
