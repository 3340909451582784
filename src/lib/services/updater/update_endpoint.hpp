#pragma once
// The update check's address: the configured endpoint with its placeholders filled with this
// program's values, whether they are written as-is or percent-encoded.
#include <string>
#include <string_view>

namespace kwenlo::services {

struct UpdateTarget {
  std::string target;           // "linux"
  std::string arch;             // "x86_64", "aarch64", …
  std::string current_version;  // "1.2.16"
  std::string bundle_type;      // the package kind of this build
};

// This build's values (target system and processor of the compiler's target).
UpdateTarget this_platform(std::string current_version);

std::string fill_endpoint(std::string_view endpoint, const UpdateTarget& values);

}  // namespace kwenlo::services
