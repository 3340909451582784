#pragma once
// The desktop's launcher badge: docks and task managers (Plank, Dash to Dock, KDE's task
// manager, …) read the LauncherEntry "Update" signal on the session bus, which names the
// program by its desktop entry ("application://<id>.desktop") and carries the count.
#include <cstdint>
#include <optional>
#include <string>

#include <glib.h>

#include "platform/base/result.hpp"

namespace kwenlo::launcher {

inline constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
inline constexpr const char* kSignal = "Update";

// "application://" + desktop id + ".desktop".
std::string app_uri(const std::string& desktop_id);

// The signal's body (sa{sv}): the app URI and {"count": x, "count-visible": true}, or
// {"count": 0, "count-visible": false} to take the badge away. A floating reference.
GVariant* update_body(const std::string& desktop_id, std::optional<std::int64_t> count);

// Emits the signal on the session bus; failure: GIO's text (no session bus, …).
Result<void> set_count(const std::string& desktop_id, std::optional<std::int64_t> count);

}  // namespace kwenlo::launcher
