/*
 * Places a path below the deepest root among a scope's allowed patterns, then checks it against
 * those patterns. The text is made absolute against the current folder, split into names by
 * lexical_path, and compared with each root's real and spelled names; the longest matching head
 * picks the folder. The remaining names become the relative part, and the rebuilt path must be
 * allowed by the scope. The second overload turns a refusal into an error text, using the length
 * text for TooLong and storing the caller's refusal text on success.
 */
#include "platform/scope/placement.hpp"

#include <system_error>

#include "platform/scope/scope_kinds.hpp"

namespace kwenlo::scope {

std::expected<fs::BeneathPath, PathRefusal> place_path(const shell::ScopeView<PathPattern>& scope,
                                                       const std::filesystem::path& path) {
  std::string text = path.native();
  if (path_too_long(text)) return std::unexpected(PathRefusal::TooLong);
  if (text.empty() || text.find('\0') != std::string::npos) {
    return std::unexpected(PathRefusal::Outside);
  }
  if (!text.starts_with('/')) {
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    if (error) return std::unexpected(PathRefusal::Outside);
    // The length is checked again because the joined text can pass the limit that the relative one
    // stayed under.
    text = here.native() + "/" + text;
    if (path_too_long(text)) return std::unexpected(PathRefusal::TooLong);
  }
  const LexicalPath lexical = lexical_path(text);

  const PathPattern::Root* best = nullptr;
  std::size_t depth = 0;
  for (const PathPattern* entry : scope.allow()) {
    const auto& root = entry->root();
    if (!root) continue;
    for (const auto* head : {&root->real_names, &root->spelled_names}) {
      // The strict comparison keeps the first of equally deep heads, so the order of allow()
      // breaks ties.
      if (begins_with(lexical.names, *head) && (best == nullptr || head->size() > depth)) {
        best = &*root;
        depth = head->size();
      }
    }
  }
  if (best == nullptr) return std::unexpected(PathRefusal::Outside);

  fs::BeneathPath placed{.folder = best->real, .relative = {}, .refusal = {}};
  // Example: the names [home, u, a, b] under a head of depth 2 give the relative part "a/b".
  for (std::size_t i = depth; i < lexical.names.size(); ++i) {
    if (i > depth) placed.relative += '/';
    placed.relative += lexical.names[i];
  }
  const std::filesystem::path spelling = placed.path();
  if (!scope.allows([&](const PathPattern& entry) { return entry.matches(spelling); })) {
    return std::unexpected(PathRefusal::Outside);
  }
  // When lexical.folder is set, the trailing "/" is added only after the pattern check, which
  // therefore saw the path without it.
  if (lexical.folder && !placed.relative.empty()) placed.relative += '/';
  return placed;
}

Result<fs::BeneathPath> place_path(const shell::ScopeView<PathPattern>& scope,
                                   const std::filesystem::path& path, const std::string& refusal) {
  auto placed = place_path(scope, path);
  if (!placed) {
    return fail(placed.error() == PathRefusal::TooLong ? path_too_long_text() : refusal);
  }
  placed->refusal = refusal;
  return std::move(*placed);
}

}  // namespace kwenlo::scope
