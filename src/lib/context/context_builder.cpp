/*
 * Assembles the shell's application context in one pass. It holds the configuration, package
 * information, default window icon, an access guard built from the catalogue and capability
 * tables, and a heap copy of the asset record. The app icon, tray icon and global API scripts are
 * left empty.
 */
#include "lib/context/context_builder.hpp"

#include "lib/context/access_tables.hpp"
#include "lib/context/app_config.hpp"

namespace kwenlo::app {

shell::AppContext build_context(const EmbeddedAssets& assets) {
  shell::AppConfig config = make_app_config();
  // The copy refers to the same constant tables, so it compares equal to assets.
  auto provider = std::make_unique<EmbeddedAssets>(assets);
  shell::PackageInfo package_info = make_package_info();
  shell::CatalogueTable catalogues = make_catalogue_table();
  shell::CapabilityTable capabilities = make_capability_table();
  auto guard = std::make_unique<shell::AccessGuard>(
      shell::build_access_guard(std::move(catalogues), std::move(capabilities)));

  shell::AppContext context;
  context.config = std::move(config);
  context.package_info = std::move(package_info);
  context.app_icon = std::nullopt;
  context.default_window_icon = default_window_icon();
  context.tray_icon = std::nullopt;
  context.access_guard = std::move(guard);
  context.assets = std::move(provider);
  context.plugin_global_api_scripts = std::nullopt;
  return context;
}

shell::AppContext context_thread_entry(const EmbeddedAssets& assets) {
  return build_context(assets);
}

}  // namespace kwenlo::app
