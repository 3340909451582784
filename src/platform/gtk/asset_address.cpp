/*
 * Gives each webview window an asset key and adds a document-start user script in the bridge world
 * of local frames that answers the page's asset-base request with the address base built from that
 * key.
 */
#include "platform/gtk/asset_address.hpp"

#include "platform/base/result.hpp"
#include "platform/gtk/bridge_scripts.hpp"
#include "platform/gtk/local_scripts.hpp"
#include "platform/shell/own_frame_rule.hpp"

namespace kwenlo::gtk {
namespace {

// The script does nothing unless the own-frame test passes, and the base goes in JSON-encoded so
// it is always a valid script string.
std::string answer_script(const std::vector<std::string>& local_origins, const std::string& base) {
  return "(() => {\nif (!" + shell::own_frame_test(local_origins) +
         ") return;\nconst base = " + Json(base).dump() + R"JS(;
document.addEventListener('kwenlo-asset-base-request', () => {
  document.dispatchEvent(new CustomEvent('kwenlo-asset-base', { detail: base }));
});
})();)JS";
}

}  // namespace

void install_asset_address(WebviewWindow& window) {
  // With the asset protocol off, no key is made and no script added, so nothing answers the
  // request.
  if (!window.shell->context().config.app.security.asset_protocol_enabled) return;
  window.asset_key = shell::AssetProtocol::new_key();
  const auto& origins = window.shell->local_origins();
  const LocalAllowList allow_list(origins);
  // Mind the order: the world name comes before the allow and block lists.
  UserScriptPtr script(webkit_user_script_new_for_world(
      answer_script(origins, shell::AssetProtocol::address_base(window.asset_key)).c_str(),
      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allow_list.get(), nullptr));
  // Scripts added after a page starts loading do not reach that page, so this must come before the
  // first load.
  webkit_user_content_manager_add_script(window.content.get(), script.get());
}

}  // namespace kwenlo::gtk
