#include "lib/services/opener/opener_service.hpp"

#include <fmt/format.h>

#include "platform/shell/service_args.hpp"
#include "platform/opener/opener.hpp"

namespace kwenlo::services::opener {

Launcher desktop_launcher() {
  return Launcher{.open_uri = kwenlo::opener::open_uri, .open_path = kwenlo::opener::open_path};
}

Result<Json> run_opener_command(std::string_view command, const Json& args,
                                const OpenerScopes& scopes, const Launcher& launcher) {
  shell::ArgReader in(command, args);
  if (command == "open_url") {
    auto url = in.text("url");
    if (!url) return fail(url.error());
    if (!scopes.url_allowed(*url)) return fail("Not allowed to open url " + *url);
    auto opened = launcher.open_uri(*url);
    if (!opened) return fail(opened.error());
    return Json(nullptr);
  }
  if (command == "open_path") {
    auto path = in.text("path");
    if (!path) return fail(path.error());
    auto allowed = scopes.path_allowed(*path);
    if (!allowed) return fail("Not allowed to open path " + *path);
    auto opened = launcher.open_path(*allowed);
    if (!opened) return fail(opened.error());
    return Json(nullptr);
  }
  return fail(fmt::format("Command {} not found", command));
}

}  // namespace kwenlo::services::opener
