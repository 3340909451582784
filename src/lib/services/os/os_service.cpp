/*
 * Answers each `os` command with the matching value from the platform's os_info functions. A
 * locale that cannot be found becomes null, and any other command name fails.
 */
#include "lib/services/os/os_service.hpp"

#include <fmt/format.h>

#include "platform/os/os_info.hpp"

namespace kwenlo::services::os {

Result<Json> run_os_command(std::string_view command) {
  namespace sys = kwenlo::os;
  if (command == "arch") return Json(sys::arch());
  if (command == "exe_extension") return Json(sys::exe_extension());
  if (command == "family") return Json(sys::family());
  if (command == "locale") {
    auto tag = sys::locale();
    return tag ? Json(*tag) : Json(nullptr);
  }
  if (command == "os_type") return Json(sys::os_type());
  if (command == "platform") return Json(sys::platform());
  if (command == "version") return Json(sys::version());
  return fail(fmt::format("Command {} not found", command));
}

}  // namespace kwenlo::services::os
