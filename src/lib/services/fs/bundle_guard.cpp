#include "lib/services/fs/bundle_guard.hpp"

#include <fmt/format.h>

#include "lib/bundle/bundle_dirs.hpp"
#include "platform/paths/paths.hpp"
#include "platform/scope/safe_path.hpp"

namespace kwenlo::services::fs {

std::optional<std::string> bundle_write_refusal(const kwenlo::fs::BeneathPath& target,
                                                std::string_view identifier,
                                                std::string_view path) {
  auto local = paths::local_app_data_dir(identifier);
  if (!local) return std::nullopt;  // then no scope folder resolves either
  const auto folders = bundle::bundle_folders(*local);
  const std::filesystem::path spelling = target.path();
  for (const auto* folder :
       {&folders.staging, &folders.active, &folders.previous, &folders.retired}) {
    // Compared in the form the target has: links above the scope's folder resolved.
    auto real = scope::safe_path(*folder);
    if (real && scope::lies_within(spelling, *real)) {
      return fmt::format(
          "forbidden path: {} (the program's bundle folders are read-only to the page)", path);
    }
  }
  return std::nullopt;
}

}  // namespace kwenlo::services::fs
