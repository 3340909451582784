#pragma once
// The shell's built-in `event` service: listener ids that the page registered through
// "plugin:event|listen", by webview and event name.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::shell {

class EventListeners {
 public:
  Result<Json> listen(const std::string& webview, const Json& args);
  Result<Json> unlisten(const std::string& webview, const Json& args);
  std::vector<std::uint64_t> handlers(const std::string& webview, const std::string& event) const;
  // A new document in the webview: its old handlers are gone with the old page.
  void forget(const std::string& webview);

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> listeners_;
};

}  // namespace kwenlo::shell
