/*
 * Answers only `restart`, asking the shell through the given Restart function and passing on its
 * failure; any other name fails.
 */
#include "lib/services/process/process_service.hpp"

#include <fmt/format.h>

namespace kwenlo::services::process {

Result<Json> run_process_command(std::string_view command, const Restart& restart) {
  if (command != "restart") return fail(fmt::format("Command {} not found", command));
  auto requested = restart();
  if (!requested) return fail(requested.error());
  return Json(nullptr);
}

}  // namespace kwenlo::services::process
