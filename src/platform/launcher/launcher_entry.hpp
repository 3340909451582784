#pragma once
// The desktop's launcher badge: docks and task managers (Plank, Dash to Dock, KDE's task
// manager, …) read the LauncherEntry "Update" signal on the session bus, which names the
// program by its desktop entry ("application://<id>.desktop") and carries the count. A dock
// keeps an entry only while its sender is on the bus, so the signals go out on one connection
// that stays for the life of the program.
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/result.hpp"

namespace kwenlo::launcher {

inline constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* kSignal = "Update";

// "application://" + desktop id + ".desktop".
std::string app_uri(const std::string& desktop_id);

// The signal's body (sa{sv}): the app URI and {"count": x, "count-visible": true}, or
// {"count": 0, "count-visible": false} to take the badge away. A floating reference.
GVariant* update_body(const std::string& desktop_id, std::optional<std::int64_t> count);

// The program's badge. Safe to use from any thread.
class LauncherEntry {
 public:
  explicit LauncherEntry(std::string desktop_id) : desktop_id_(std::move(desktop_id)) {}

  // Shows the count, or takes the badge away (none). Connects to the session bus at the first
  // call, and again after the bus went away; failure: GIO's text (no session bus, …).
  Result<void> set_count(std::optional<std::int64_t> count);

 private:
  struct Unref {
    void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
  };

  std::string desktop_id_;
  std::mutex lock_;
  std::unique_ptr<GDBusConnection, Unref> bus_;  // kept: the dock's entry lives with it
};

}  // namespace kwenlo::launcher
