#pragma once
// Path patterns of the scopes and the safe form of a path before it is compared.
// A pattern may begin with a directory variable as its whole first component ("$APPCACHE/**"),
// which the path resolver turns into a folder (itself put in its safe form); a variable that
// does not resolve makes the pattern match nothing, and a text that is no variable ("$LOG")
// stays literal. The rest is a glob (see glob.hpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/scope/glob.hpp"

namespace kwenlo::scope {

// The form in which a path is compared and then used: absolute (against the working folder),
// every symbolic link resolved, dangling ones included, as far as the path exists, and "." and
// ".." taken out after that, so that no spelling and no link can step out of a folder. Fails for
// an empty path, a path with a NUL character and a loop of links.
Result<std::filesystem::path> safe_path(const std::filesystem::path& path);

class PathPattern {
 public:
  // `identifier` names the application folders ("$APPCACHE", …).
  PathPattern(std::string_view pattern, std::string_view identifier);
  // `path` must be in its safe form already.
  bool matches(const std::filesystem::path& path) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::optional<Glob> glob_;  // none: matches nothing
};

}  // namespace kwenlo::scope
