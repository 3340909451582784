#pragma once
// Opening a name below a trusted folder so that the walk can neither leave the folder nor follow
// a symbolic link on its way: a service that tested a path against its scope acts on what it
// finds there, and a link swapped in after the test cannot send it elsewhere. The kernel walks
// in one step where it can (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS); without it
// the walk goes one name at a time, each opened with O_NOFOLLOW from the one before.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/fs/fd.hpp"

namespace kwenlo::fs {

// A path split where trust ends.
struct BeneathPath {
  // The program's own folder; links on the way to it are the user's and are followed.
  std::filesystem::path folder;
  // Below it: names joined by "/", none of them empty, "." or ".."; empty for the folder itself;
  // ending in "/" when the target must be a folder.
  std::string relative;
  // The answer when the walk meets a link: the caller's refusal, naming the path as it was given.
  std::string refusal;

  // The folder and the names below it: the target's one spelling.
  std::filesystem::path path() const;
  // Whether the target must be a folder: the folder itself, or a path that ended in "/".
  bool names_folder() const { return relative.empty() || relative.ends_with('/'); }
  // The target's folder (with this one's folder and refusal) and its last name; none for the
  // folder itself.
  std::optional<std::pair<BeneathPath, std::string>> parent_and_name() const;
};

// Opens `relative` (as in BeneathPath) below the open folder `dir`: the descriptor, or the
// system's error code. A link anywhere on the way, the last name included, fails with ELOOP;
// O_CLOEXEC is always added.
std::expected<Fd, int> open_below(int dir, std::string_view relative, int flags, mode_t mode = 0);
// The same walk one name at a time, as open_below does where the kernel cannot walk beneath.
std::expected<Fd, int> open_below_stepwise(int dir, std::string_view relative, int flags,
                                           mode_t mode = 0);

// Opens the folder, then the target below it: as open_below, with an error code.
std::expected<Fd, int> open_beneath_code(const BeneathPath& path, int flags, mode_t mode = 0);
// As above, failing with `path.refusal` for a link and with the system's text otherwise.
Result<Fd> open_beneath(const BeneathPath& path, int flags, mode_t mode = 0);
// The text of an error code met below `path`: its refusal for a link, else the system's text.
std::string beneath_error_text(const BeneathPath& path, int code);

}  // namespace kwenlo::fs
