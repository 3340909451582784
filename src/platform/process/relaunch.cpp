#include "platform/process/relaunch.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/base/io_error.hpp"
#include "platform/process/spawn.hpp"

namespace kwenlo::process {

Result<std::string> own_executable() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return fail(io_error_text(errno));
  path.resize(static_cast<std::size_t>(n));
  // The kernel marks a replaced or removed file; the program to start is the one at the path.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

Result<void> relaunch_self() {
  auto exe = own_executable();
  if (!exe) return fail(exe.error());
  return process_spawn(*exe, {});
}

}  // namespace kwenlo::process
