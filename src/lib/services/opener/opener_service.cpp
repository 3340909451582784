/*
 * Turns the page's opener commands into launches. run_opener_command reads the one text argument,
 * then open_url or open_path tests it and hands it to the Launcher, whose functions do the actual
 * opening. Addresses must pass the URL scope and then the mail-attachment test. Paths are placed
 * in the path scope, opened beneath it and inspected, and only a file judged not to run code is
 * opened, with the content type that inspection found.
 */
#include "lib/services/opener/opener_service.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include "lib/services/opener/mail_files.hpp"
#include "platform/opener/file_look.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/service_args.hpp"

namespace kwenlo::services::opener {
namespace {

Result<Json> open_url(const std::string& url, const OpenerScopes& scopes,
                      const Launcher& launcher) {
  // The scope is tested first, so an address outside it gets the plain refusal even when it also
  // asks for files.
  if (!scopes.url_allowed(url)) return fail("Not allowed to open url " + url);
  if (mail_address_asks_for_files(url)) {
    return fail(
        fmt::format("Not allowed to open url {}: a mail address may not ask for files", url));
  }
  auto opened = launcher.open_uri(url);
  if (!opened) return fail(opened.error());
  return Json(nullptr);
}

Result<Json> open_path(const std::string& path, const OpenerScopes& scopes,
                       const Launcher& launcher) {
  auto target = scopes.place_path(path);
  if (!target) return fail(target.error());
  // Opened without waiting (a pipe has no writer) and examined through the descriptor: what is
  // judged is what lies at the path now, reached without following a link.
  auto fd = kwenlo::fs::open_beneath(*target, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(fd.error());
  auto look = kwenlo::opener::look_at_file(fd->get(), target->path().filename().native());
  if (!look) return fail(look.error());
  // When set, runs_code holds the reason text, which is appended to the refusal.
  if (look->runs_code) {
    return fail(fmt::format("Not allowed to open path {}: {}", path, *look->runs_code));
  }
  auto opened = launcher.open_file(target->path(), look->content_type);
  if (!opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace

Launcher desktop_launcher() {
  return Launcher{.open_uri = kwenlo::opener::open_uri, .open_file = kwenlo::opener::open_file};
}

Result<Json> run_opener_command(std::string_view command, const Json& args,
                                const OpenerScopes& scopes, const Launcher& launcher) {
  shell::ArgReader in(command, args);
  if (command == "open_url") {
    auto url = in.text("url");
    if (!url) return fail(url.error());
    return open_url(*url, scopes, launcher);
  }
  if (command == "open_path") {
    auto path = in.text("path");
    if (!path) return fail(path.error());
    return open_path(*path, scopes, launcher);
  }
  return fail(fmt::format("Command {} not found", command));
}

}  // namespace kwenlo::services::opener
