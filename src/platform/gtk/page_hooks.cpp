#include "platform/gtk/page_hooks.hpp"

#include "platform/gtk/local_scripts.hpp"

namespace kwenlo::gtk {
namespace {

// Whether the local page of this window may call some command of the service: a hook that
// hands clicks to a service the page may not call would only cancel them.
bool page_may_call(const GtkShell& shell, const shell::Plugin& plugin, const std::string& label) {
  const auto* guard = shell.context().access_guard.get();
  if (guard == nullptr) return false;
  for (const auto& command : plugin.commands) {
    const std::string key = "plugin:" + plugin.name + "|" + command;
    if (check_command_access(*guard, key, label, label, shell::Origin{.local = true})) return true;
  }
  return false;
}

}  // namespace

void install_page_hooks(WebviewWindow& window) {
  const LocalAllowList allow_list(window.shell->local_origins());
  // In the page's own world, in registration order, so that the shell's hook runs first.
  for (const auto& plugin : window.shell->plugins()) {
    if (plugin.page_hook.empty() || !page_may_call(*window.shell, plugin, window.label)) continue;
    UserScriptPtr script(webkit_user_script_new(
        plugin.page_hook.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.get(), nullptr));
    webkit_user_content_manager_add_script(window.content.get(), script.get());
  }
}

}  // namespace kwenlo::gtk
