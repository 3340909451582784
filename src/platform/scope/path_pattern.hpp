#pragma once
// Path patterns of the scopes. A pattern may begin with a directory variable as its whole first
// component ("$APPCACHE/**"), which the path resolver turns into a folder (itself put in its safe
// form); a variable that does not resolve makes the pattern match nothing, and a text that is no
// variable ("$LOG") stays literal. The rest is a glob (see glob.hpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scope/glob.hpp"
#include "platform/scope/safe_path.hpp"

namespace kwenlo::scope {

class PathPattern {
 public:
  // The folder below which everything the pattern matches lies: the variable's folder (or "/")
  // and the pattern's literal names after it, up to the one before the first wildcard. It is
  // trusted as the user set it up; what lies below it is not.
  struct Root {
    std::filesystem::path real;  // in its safe form, links resolved
    std::vector<std::string> real_names;
    std::vector<std::string> spelled_names;  // as the path resolver wrote it, links kept
  };

  // `identifier` names the application folders ("$APPCACHE", …).
  PathPattern(std::string_view pattern, std::string_view identifier);
  // `path` must be in its safe form already.
  bool matches(const std::filesystem::path& path) const;
  const std::string& text() const { return text_; }
  // None when the pattern matches nothing or only relative texts.
  const std::optional<Root>& root() const { return root_; }

 private:
  std::string text_;
  std::optional<Glob> glob_;  // none: matches nothing
  std::optional<Root> root_;
};

}  // namespace kwenlo::scope
