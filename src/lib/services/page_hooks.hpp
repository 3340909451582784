#pragma once
// The link hooks that the `shell` and `opener` services add to every local page: scripts that
// run in the page before its own, and hand some link clicks to the service instead of the web
// engine (which would open a new window for a "_blank" link, and this shell opens none).
#include <string>

namespace kwenlo::services {

// The `shell` hook: a click on a link (the nearest enclosing `a`) whose address starts with
// "http://", "https://", "mailto:" or "tel:" and whose target is "_blank" is cancelled and
// handed to "plugin:shell|open". Only added where the page may call that command: where it
// may not, the click is left to the `opener` hook instead of being cancelled for nothing.
std::string shell_link_hook();

// The `opener` hook: a main-button click without Meta or Alt, not cancelled already, on a link
// with an address whose target is "_blank" (or with Ctrl or Shift held) and whose protocol is
// "http:", "https:", "mailto:" or "tel:", is cancelled and handed to "plugin:opener|open_url".
std::string opener_link_hook();

}  // namespace kwenlo::services
