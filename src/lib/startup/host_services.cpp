/*
 * Assembles the host plugins the application registers, each named with the commands it exposes
 * and, where it has one, joined to the service object that carries them out. The network group is
 * built once and split, with its http, websocket and updater plugins moved into separate places in
 * the list. The window-state plugin carries only settings taken from the header's constants, and
 * the notification plugin comes from its own factory given its command names.
 */
#include "lib/startup/host_services.hpp"

#include "lib/services/net_common/net_plugins.hpp"
#include "lib/services/plugins.hpp"
#include "lib/services/notification/notification_plugin.hpp"

namespace kwenlo::app {

// Builds a new vector on every call; the order of entries is the order in which describe_app
// registers them.
std::vector<shell::Plugin> host_services() {
  using namespace services;
  using shell::Plugin;
  // Its http, websocket and updater members are moved into the list at positions one, seven and
  // eleven, the last.
  auto net = services::net_plugins();
  // With stateFlags 1|2|4, the window's size, position and maximised state are the kinds saved and
  // restored; denylist and skipInitialState are empty arrays.
  return {
      std::move(net.http),
      with_parts(Plugin{"shell", {"execute", "kill", "open", "spawn", "stdin_write"}},
                 shell_open_service()),
      with_parts(Plugin{"clipboard-manager",
                        {"clear", "read_image", "read_text", "write_html", "write_image",
                         "write_text"}},
                 clipboard_service()),
      with_parts(Plugin{"os",
                        {"arch", "exe_extension", "family", "hostname", "locale", "os_type",
                         "platform", "version"}},
                 os_service()),
      with_parts(Plugin{"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
                 opener_service()),
      with_parts(Plugin{"fs",
             {"copy_file",
              "create",
              "exists",
              "fstat",
              "ftruncate",
              "lstat",
              "mkdir",
              "open",
              "read",
              "read_dir",
              "read_file",
              "read_text_file",
              "read_text_file_lines",
              "read_text_file_lines_next",
              "remove",
              "rename",
              "seek",
              "size",
              "start_accessing_security_scoped_resource",
              "stat",
              "stop_accessing_security_scoped_resource",
              "truncate",
              "unwatch",
              "watch",
              "write",
              "write_file",
              "write_text_file"}},
                 fs_service()),
      std::move(net.websocket),
      services::notification::notification_plugin(
          {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
           "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
           "register_action_types", "register_listener", "remove_active", "request_permission",
           "show"}),
      Plugin{"window-state",
             {"filename", "restore_state", "save_window_state"},
             Json{{"stateFlags", kWindowStateKinds},
                  {"filename", kWindowStateFile},
                  {"denylist", Json::array()},
                  {"skipInitialState", Json::array()}}},
      with_parts(Plugin{"process", {"exit", "restart"}}, process_service()),
      std::move(net.updater),
  };
}

}  // namespace kwenlo::app
