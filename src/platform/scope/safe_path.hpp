#pragma once
// The forms of a path that the scopes compare. Every text is first held to the system's own
// limit on a path (PATH_MAX bytes, its closing NUL included), so that no text can make the work
// grow past what a real path needs; after that the work is linear in the path's length.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::scope {

// Whether the text is longer than any path the system takes.
bool path_too_long(std::string_view path);

// An absolute path's names with "." and ".." taken out by the text alone (".." at "/" stays
// there), and whether it names a folder: it ends in a separator, "." or "..".
struct LexicalPath {
  std::vector<std::string> names;
  bool folder = false;
};
LexicalPath lexical_path(std::string_view absolute);

// Whether `names` begin with every name of `head`, in order.
bool begins_with(const std::vector<std::string>& names, const std::vector<std::string>& head);
// Whether the absolute `path` is `folder` or lies below it, name by name.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The form in which a path is compared and then used: absolute (against the working folder),
// every symbolic link resolved, dangling ones included, as far as the path exists, and "." and
// ".." taken out after that, so that no spelling and no link can step out of a folder. Fails for
// an empty path, a path with a NUL character, a path past the system's limit and a loop of
// links. Each name is looked up inside the folder reached so far (a descriptor of it), never by
// the whole path again.
Result<std::filesystem::path> safe_path(const std::filesystem::path& path);

}  // namespace kwenlo::scope
