#include "platform/scope/path_pattern.hpp"

#include "platform/paths/directories.hpp"

namespace kwenlo::scope {
namespace {

// The literal folder at the head of `rest` (which begins with "/" or is empty): the names before
// the last "/" ahead of the first wildcard, or all of it when it has none.
std::string_view literal_head(std::string_view rest) {
  const auto wildcard = rest.find_first_of("*?");
  if (wildcard == std::string_view::npos) return rest;
  const auto slash = rest.rfind('/', wildcard);
  return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
}

PathPattern::Root make_root(const std::filesystem::path& real, std::string_view spelled) {
  return PathPattern::Root{.real = real,
                           .real_names = lexical_path(real.native()).names,
                           .spelled_names = lexical_path(spelled).names};
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern, std::string_view identifier) : text_(pattern) {
  const auto slash = pattern.find('/');
  const std::string_view first = pattern.substr(0, slash);
  const auto variable = paths::directory_variable(first);
  if (!variable) {
    glob_.emplace(pattern);
    // An absolute pattern, or one that begins with a wildcard and so reaches from "/".
    if (pattern.starts_with('/') || pattern.starts_with('*') || pattern.starts_with('?')) {
      const std::string head(literal_head(pattern.starts_with('/') ? pattern : ""));
      auto real = safe_path(head.empty() ? "/" : head);
      if (real) root_ = make_root(*real, head.empty() ? "/" : head);
    }
    return;
  }
  auto folder = paths::resolve_directory(*variable, identifier);
  if (!folder) return;
  auto safe = safe_path(*folder);
  if (!safe) return;
  const std::string_view after = slash == std::string_view::npos ? "" : pattern.substr(slash);
  std::string literal = safe->native();
  if (literal == "/" && after.starts_with('/')) literal.clear();  // "/" and "/**" make "/**"
  glob_.emplace(literal, after);
  const std::string head(literal_head(after));
  auto real = safe_path(safe->native() + head);
  if (real) root_ = make_root(*real, folder->native() + head);
}

bool PathPattern::matches(const std::filesystem::path& path) const {
  return glob_ && glob_->matches(path.native());
}

}  // namespace kwenlo::scope
