/*
 * Answers the page's `app` commands: fixed facts come from the stored configuration, and listener
 * handler ids are kept per owning page, then per event. `run`, `release` and `listeners` share one
 * lock, so they may be called from different threads.
 */
#include "platform/shell/builtin/app_service.hpp"

#include <fmt/format.h>

#include "platform/shell/service_args.hpp"

namespace kwenlo::shell::builtin {

Result<Json> AppService::run(std::string_view command, const Json& args, const std::string& owner) {
  if (command == "name") return Json(info_.name);
  if (command == "version") return Json(info_.version);
  if (command == "identifier") return Json(info_.identifier);
  if (command == kShellVersionCommand) return Json(info_.shell_version);
  if (command == "bundle_type") return info_.bundle_type ? Json(*info_.bundle_type) : Json(nullptr);
  if (command == "supports_multiple_windows") return Json(true);
  if (command == "register_listener" || command == "remove_listener") {
    ArgReader in(command, args);
    auto event = in.text("event");
    // A missing or wrong argument answers its reader's error before the lock is taken.
    if (!event) return fail(event.error());
    auto handler = in.u32("handler");
    if (!handler) return fail(handler.error());
    std::lock_guard guard(lock_);
    if (command == "register_listener") {
      // Creates the page and event entries on first use; a handler registered twice is kept once.
      listeners_[owner][*event].insert(*handler);
    } else {
      // Removing from an unknown page or event changes nothing and still answers null.
      auto page = listeners_.find(owner);
      if (page != listeners_.end()) {
        auto found = page->second.find(*event);
        if (found != page->second.end()) found->second.erase(*handler);
      }
    }
    return Json(nullptr);
  }
  return fail(fmt::format("Command {} not found", command));
}

void AppService::release(const std::string& owner) {
  std::lock_guard guard(lock_);
  listeners_.erase(owner);
}

std::set<std::uint64_t> AppService::listeners(const std::string& owner,
                                              const std::string& event) const {
  std::lock_guard guard(lock_);
  auto page = listeners_.find(owner);
  if (page == listeners_.end()) return {};
  auto found = page->second.find(event);
  // The set is returned by value, so the caller may walk it after the lock is let go.
  return found == page->second.end() ? std::set<std::uint64_t>{} : found->second;
}

}  // namespace kwenlo::shell::builtin
