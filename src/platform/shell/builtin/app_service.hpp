#pragma once
// The shell's built-in `app` service as far as the page may call it: the program's name,
// version and identifier from the configuration, the shell's version, the kind of package the
// program came in, whether several windows are supported, and the registration of listeners
// for application events.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::shell::builtin {

// The command that reports the webview shell's own version.
inline constexpr std::string_view kShellVersionCommand = "toolkit_version";

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
  std::optional<std::string> bundle_type;  // none: not installed from a package we know
};

class AppService {
 public:
  explicit AppService(AppInfo info) : info_(std::move(info)) {}
  // `owner` names the calling page: its listeners go with it.
  Result<Json> run(std::string_view command, const Json& args, const std::string& owner);
  void release(const std::string& owner);
  // The handler ids listening to `event` on the page `owner`.
  std::set<std::uint64_t> listeners(const std::string& owner, const std::string& event) const;

 private:
  AppInfo info_;
  mutable std::mutex lock_;
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> listeners_;
};

}  // namespace kwenlo::shell::builtin
