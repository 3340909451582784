/*
 * Builds the two tables that the shell's access guard is made from, using only compile-time
 * constants. The catalogue table turns each generated catalogue into a shell permission catalogue,
 * keyed by service key. The capability table expands each service's command list into keys of the
 * form plugin:service|command and gets each key's grants from grants_of. It then fills the
 * numbered command scopes and two global scopes. The ids in kScopedKeys must be kept in step by
 * hand with the scope ids filled in make_capability_table: 1 to 5 hold web addresses, 6 a path,
 * and 7 and 8 socket addresses.
 */
#include "lib/context/access_tables.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "lib/context/build_settings.hpp"
#include "lib/context/catalogue_data.hpp"

namespace kwenlo::app {
namespace {

// Copies each view into an owned string, in order; an empty span gives an empty list.
std::vector<std::string> texts(std::span<const std::string_view> items) {
  return {items.begin(), items.end()};
}

// The default set is named default and has an empty description; each permission has no
// description and no platforms. Entries go in with insert_or_assign, so if an identifier repeats,
// only its last entry is kept.
shell::PermissionCatalogue make_catalogue(const catalogue_data::Catalogue& data) {
  shell::PermissionCatalogue catalogue;
  catalogue.default_permission =
      shell::PermissionSetEntry{"default", "", texts(data.default_members)};
  for (const auto& entry : data.permissions) {
    shell::PermissionEntry permission{.identifier = std::string(entry.identifier),
                                      .description = std::nullopt,
                                      .commands_allow = texts(entry.commands_allow),
                                      .commands_deny = texts(entry.commands_deny),
                                      .scope = {},
                                      .platforms = std::nullopt};
    // The flag, not the value count, decides between no allow list and a present one: a flagged
    // entry with no values still gets an empty list rather than nullopt.
    if (entry.has_scope_allow) {
      permission.scope.allow.emplace();
      for (const auto& value : entry.scope_allow) {
        // Each value becomes an object with one member, named by the value's member field and
        // holding its pattern as text.
        Json object = Json::object();
        object[std::string(value.member)] = std::string(value.pattern);
        permission.scope.allow->push_back(std::move(object));
      }
    }
    catalogue.permissions.insert_or_assign(permission.identifier, std::move(permission));
  }
  for (const auto& set : data.permission_sets) {
    catalogue.permission_sets.insert_or_assign(
        std::string(set.identifier),
        shell::PermissionSetEntry{std::string(set.identifier), "", texts(set.permissions)});
  }
  return catalogue;
}

// One service and its command names; make_capability_table joins them into keys.
struct ServiceKeys {
  std::string_view service;
  std::initializer_list<std::string_view> commands;
};

// Keys of the common form: local page, windows and webviews "*" and "main".
const std::array<ServiceKeys, 15> kGrantedKeys{{
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "toolkit_version", "version"}},
    {"clipboard-manager", {"write_text"}},
    {"device-info",
     {"get_battery_info", "get_device_info", "get_display_info", "get_network_info",
      "get_storage_info"}},
    {"event", {"listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "scope-app-index", "scope-app-recursive", "write",
      "write_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"opener", {"open_path", "open_url"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"process", {"restart"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"websocket", {"connect", "send"}},
    {"window", {"set_badge_count", "set_badge_label", "set_overlay_icon"}},
}};

// Keys granted to the window "main" alone, with no webview pattern.
constexpr std::array<std::string_view, 7> kMainWindowOnly{"plugin:event|listen",
                                                          "plugin:event|unlisten",
                                                          "plugin:updater|check",
                                                          "plugin:updater|download",
                                                          "plugin:updater|download_and_install",
                                                          "plugin:updater|install",
                                                          "plugin:process|restart"};

// Keys granted twice in the common form.
constexpr std::array<std::string_view, 4> kTwoGrants{
    "plugin:notification|is_permission_granted", "plugin:notification|notify",
    "plugin:notification|request_permission", "plugin:notification|show"};

// Keys whose common grant names a command scope.
constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kScopedKeys{{
    {"plugin:http|fetch", 1},
    {"plugin:http|fetch_cancel", 2},
    {"plugin:http|fetch_send", 3},
    {"plugin:http|fetch_read_body", 4},
    {"plugin:http|fetch_cancel_body", 5},
    {"plugin:opener|open_path", 6},
    {"plugin:websocket|connect", 7},
    {"plugin:websocket|send", 8},
}};

// Linear search over a small constant list; keys must match byte for byte.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<shell::LabelPattern> labels(std::initializer_list<const char*> globs) {
  return {globs.begin(), globs.end()};
}

// The lists are checked in a fixed order, and the first one that names the key decides:
// main-window-only, then the doubled grant, then the scoped keys, else one common grant. Take
// plugin:http|fetch: it is in neither of the first two lists, so it gets one common grant with
// scope id 1. Take plugin:event|listen: it is in the first list, so it gets one grant for the
// window main with no webview patterns, even though kGrantedKeys lists it with the common keys.
std::vector<shell::CommandGrant> grants_of(std::string_view key) {
  const shell::CommandGrant common{.local = true,
                                   .remote_url_pattern = {},
                                   .windows = labels({"*", "main"}),
                                   .webviews = labels({"*", "main"}),
                                   .scope_id = std::nullopt};
  if (listed(kMainWindowOnly, key)) {
    return {shell::CommandGrant{.local = true,
                                .remote_url_pattern = {},
                                .windows = labels({"main"}),
                                .webviews = {},
                                .scope_id = std::nullopt}};
  }
  // Two identical common grants, not one.
  if (listed(kTwoGrants, key)) return {common, common};
  for (const auto& [scoped, id] : kScopedKeys) {
    if (scoped != key) continue;
    shell::CommandGrant grant = common;
    grant.scope_id = id;
    return {grant};
  }
  return {common};
}

// Each pattern becomes a {"url": pattern} object in the allow list, in the given order.
shell::ScopeValues url_values(std::initializer_list<std::string> patterns) {
  shell::ScopeValues values;
  for (const auto& pattern : patterns) values.allow.push_back(Json{{"url", pattern}});
  return values;
}

}  // namespace

// Keyed by each catalogue's service key; if a key repeats, the later catalogue is kept.
shell::CatalogueTable make_catalogue_table() {
  shell::CatalogueTable table;
  for (const auto& data : catalogue_data::kCatalogues) {
    table.insert_or_assign(std::string(data.key), make_catalogue(data));
  }
  return table;
}

shell::CapabilityTable make_capability_table() {
  shell::CapabilityTable table;
  for (const auto& [service, commands] : kGrantedKeys) {
    for (std::string_view command : commands) {
      // For example, service clipboard-manager and command write_text give
      // plugin:clipboard-manager|write_text.
      const std::string key = fmt::format("plugin:{}|{}", service, command);
      table.allowed_commands.insert_or_assign(key, grants_of(key));
    }
  }
  // Copied into a std::string so it can be joined with + in both address lists below.
  const std::string api = settings::kApiHost;
  const auto http =
      url_values({"https://" + api + "/**", std::string("https://") + settings::kCdnHost + "/**",
                  std::string("https://*.") + settings::kServiceDomain + "/**",
                  std::string("https://") + settings::kS3HostPattern + "/**",
                  std::string("https://") + settings::kRestApiHost + "/**"});
  // Scope ids 1 to 5 are the five http keys of kScopedKeys, and they share one list of five https
  // address patterns.
  for (std::uint64_t id = 1; id <= 5; ++id) table.command_scopes.insert_or_assign(id, http);
  // Id 6 is plugin:opener|open_path, whose scope allows only paths under $APPCACHE.
  table.command_scopes.insert_or_assign(
      6, shell::ScopeValues{.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}});
  const auto websocket =
      url_values({"wss://" + api + "/**", "ws://" + api + "/**", "wss://localhost/**",
                  "ws://localhost/**", "wss://127.0.0.1/**", "ws://127.0.0.1/**"});
  // Ids 7 and 8 are the websocket connect and send keys. They share the wss and ws patterns for
  // the API host, localhost and 127.0.0.1.
  for (std::uint64_t id = 7; id <= 8; ++id) table.command_scopes.insert_or_assign(id, websocket);
  // Global scopes are keyed by service name. fs gets the same $APPCACHE path pattern as id 6, and
  // opener gets mailto, tel, http and https addresses.
  table.global_scopes.insert_or_assign(
      "fs", shell::ScopeValues{.allow = {Json{{"path", "$APPCACHE/**"}}}, .deny = {}});
  table.global_scopes.insert_or_assign("opener",
                                       url_values({"mailto:*", "tel:*", "http://*", "https://*"}));
  table.own_command_check = false;
  return table;
}

}  // namespace kwenlo::app
