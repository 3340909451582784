#include "lib/context/access_tables.hpp"

namespace kwenlo::app {

shell::CatalogueTable make_catalogue_table() {
  // The catalogues of the host services join here with their own tables.
  return {};
}

shell::CapabilityTable make_capability_table() {
  shell::CapabilityTable table;
  // The page's event listeners: local page, window "main" only, no webview pattern.
  const shell::CommandGrant main_window_only{
      .local = true, .remote_url_pattern = {}, .windows = {{"main"}}, .webviews = {},
      .scope_id = std::nullopt};
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"}) {
    table.allowed_commands[key] = {main_window_only};
  }
  return table;
}

}  // namespace kwenlo::app
