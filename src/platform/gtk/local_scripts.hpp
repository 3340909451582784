#pragma once
// User scripts meant for local pages only: an owner for a script, and the allow list that
// keeps a script to frames whose address is on a local origin ("<origin>/*" for each), as the
// NULL-terminated array the engine takes.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace kwenlo::gtk {

struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptDeleter>;

class LocalAllowList {
 public:
  explicit LocalAllowList(const std::vector<std::string>& origins) {
    for (const auto& origin : origins) patterns_.push_back(origin + "/*");
    for (const auto& pattern : patterns_) pointers_.push_back(pattern.c_str());
    pointers_.push_back(nullptr);
  }
  LocalAllowList(const LocalAllowList&) = delete;
  LocalAllowList& operator=(const LocalAllowList&) = delete;

  const char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> patterns_;
  std::vector<const char*> pointers_;
};

}  // namespace kwenlo::gtk
