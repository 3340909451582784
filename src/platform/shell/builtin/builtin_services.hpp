#pragma once
// The shell's built-in services that the page may call besides `event`: `app` (what the
// program is) and `window` (the launcher badge). They come with the shell, not with the
// program's list of host services; `menu` and `tray` are not built (the program drives its own
// tray), so their calls answer "plugin … not found".
#include <vector>

#include "platform/shell/context.hpp"
#include "platform/shell/service.hpp"

namespace kwenlo::shell {

// `plugins` followed by the built-in services, made from the context's configuration.
std::vector<Plugin> with_builtin_services(std::vector<Plugin> plugins, const AppContext& context);

}  // namespace kwenlo::shell
