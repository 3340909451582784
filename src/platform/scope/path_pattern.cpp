#include "platform/scope/path_pattern.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/paths/directories.hpp"

namespace kwenlo::scope {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows on one lookup

std::deque<std::string> components(const std::filesystem::path& path) {
  std::deque<std::string> out;
  for (const auto& part : path.relative_path()) out.push_back(part.string());
  return out;
}

}  // namespace

Result<std::filesystem::path> safe_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty()) return fail("empty path");
  if (text.find('\0') != std::string::npos) return fail("path holds a NUL character");
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return fail(error.message());

  // Walks the components like the kernel does, but goes on past a missing one: a link is
  // replaced by its target (a dangling one too, which a write would follow), ".." leaves the
  // folder reached so far, not the one written.
  std::deque<std::string> rest = components(absolute);
  std::filesystem::path done = "/";
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    std::filesystem::path next = done / part;
    // Every component is looked at, even below a missing one: "missing/../link" comes back
    // to a folder that exists.
    {
      struct stat st {};
      if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (++links > kMaxLinks) return fail("too many levels of symbolic links");
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
          return fail("could not read a symbolic link");
        }
        const std::filesystem::path link(
            std::string(target.data(), static_cast<std::size_t>(length)));
        if (link.is_absolute()) done = "/";
        auto inner = components(link);
        rest.insert(rest.begin(), inner.begin(), inner.end());
        continue;
      }
    }
    done = std::move(next);
  }
  return done;
}

PathPattern::PathPattern(std::string_view pattern, std::string_view identifier) : text_(pattern) {
  const auto slash = pattern.find('/');
  const std::string_view first = pattern.substr(0, slash);
  const auto variable = paths::directory_variable(first);
  if (!variable) {
    glob_.emplace(pattern);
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
}

bool PathPattern::matches(const std::filesystem::path& path) const {
  return glob_ && glob_->matches(path.native());
}

}  // namespace kwenlo::scope
