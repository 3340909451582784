#pragma once
// The three commands of the shell's `window` service that the page may call: the count goes to
// the desktop's launcher badge; a badge label and an overlay icon, which Linux desktops cannot
// show, answer success and change nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::shell::builtin {

// Shows the count, or takes the badge away (none).
using BadgeSink = std::function<Result<void>(std::optional<std::int64_t> count)>;

Result<Json> run_badge_command(std::string_view command, const Json& args, const BadgeSink& sink);

}  // namespace kwenlo::shell::builtin
