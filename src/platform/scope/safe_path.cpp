#include "platform/scope/safe_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>

#include "platform/fs/fd.hpp"

namespace kwenlo::scope {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows on one lookup
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The names of `text` between its separators, empty ones included.
template <class Out>
void split_names(std::string_view text, Out& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += "/" + name;
  return out.empty() ? "/" : out;
}

}  // namespace

bool path_too_long(std::string_view path) {
  return path.size() >= PATH_MAX;
}

LexicalPath lexical_path(std::string_view absolute) {
  std::vector<std::string_view> parts;
  split_names(absolute, parts);
  LexicalPath out;
  for (const auto part : parts) {
    out.folder = part.empty() || part == "." || part == "..";
    if (part == "..") {
      if (!out.names.empty()) out.names.pop_back();
    } else if (!part.empty() && part != ".") {
      out.names.emplace_back(part);
    }
  }
  return out;
}

bool begins_with(const std::vector<std::string>& names, const std::vector<std::string>& head) {
  return names.size() >= head.size() && std::equal(head.begin(), head.end(), names.begin());
}

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return begins_with(lexical_path(path.native()).names, lexical_path(folder.native()).names);
}

Result<std::filesystem::path> safe_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty()) return fail("empty path");
  if (text.find('\0') != std::string::npos) return fail("path holds a NUL character");
  if (path_too_long(text)) return fail("path too long");
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return fail(error.message());

  // Walks the names like the kernel does, but goes on past a missing one: a link is replaced
  // by its target (a dangling one too, which a write would follow), ".." leaves the folder
  // reached so far, not the one written. `at` holds the folder `done` names while that exists;
  // `beyond` counts the names of `done` past it, which need no look-up.
  std::deque<std::string> rest;
  split_names(absolute.native(), rest);
  std::vector<std::string> done;
  fs::Fd at(::open("/", kFolderFlags));
  std::size_t beyond = 0;
  int links = 0;
  std::string target(PATH_MAX, '\0');
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (done.empty()) continue;
      done.pop_back();
      if (beyond > 0) {
        --beyond;
      } else if (at.valid()) {
        at.reset(::openat(at.get(), "..", kFolderFlags));
      }
      continue;
    }
    struct stat st {};
    if (beyond == 0 && at.valid() &&
        ::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        if (++links > kMaxLinks) return fail("too many levels of symbolic links");
        const ssize_t length = ::readlinkat(at.get(), part.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
          return fail("could not read a symbolic link");
        }
        const std::string_view link(target.data(), static_cast<std::size_t>(length));
        if (link.starts_with('/')) {
          done.clear();
          at.reset(::open("/", kFolderFlags));
        }
        std::deque<std::string> inner;
        split_names(link, inner);
        rest.insert(rest.begin(), inner.begin(), inner.end());
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        at.reset(::openat(at.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
        done.push_back(std::move(part));
        if (!at.valid()) beyond = 1;  // vanished meanwhile: like a missing name
        continue;
      }
    }
    done.push_back(std::move(part));
    ++beyond;
  }
  return std::filesystem::path(joined(done));
}

}  // namespace kwenlo::scope
