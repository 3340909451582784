#include "lib/shell/setup.hpp"

#include <fmt/format.h>
#include <cstdio>

#include "lib/bundle/bundle_dirs.hpp"
#include "lib/tray/tray.hpp"
#include "platform/fs/fs.hpp"
#include "platform/url/url.hpp"

namespace kwenlo::app {
namespace {

constexpr char kMainWindow[] = "main";
constexpr char kBundlePageAddress[] = "hotbundle://localhost/index.html";

// Sends the main window to the active bundle when one with a page is there. Only an
// unresolvable local data folder is an error: without it there is no place for bundles at all.
Result<void> show_active_bundle(shell::App& app) {
  auto main = app.find_webview_window(kMainWindow);
  if (!main) return {};
  auto active = bundle::active_bundle_dir(app);
  if (!active) return fail(active.error());
  // Existence only: anything of that name will do, a folder too.
  if (!fs::fs_metadata(*active / bundle::kBundleIndexFile)) return {};
  auto url = url_parse(kBundlePageAddress);
  if (!url) {
    fmt::print(stderr, "[hot-bundle] invalid URL: {}\n", url.error());
    return {};
  }
  if (auto navigated = app.webview_navigate(*main, *url); !navigated) {
    fmt::print(stderr, "[hot-bundle] navigate failed: {}\n", navigated.error());
  }
  return {};
}

}  // namespace

Result<void> setup_app(shell::App& app) {
  if (auto shown = show_active_bundle(app); !shown) return shown;
  return create_tray(app);
}

}  // namespace kwenlo::app
