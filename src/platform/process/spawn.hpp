#pragma once
// Starting another program and leaving it to run on its own.
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::process {

// Starts `program` (looked up in PATH when it has no "/") with `args`, directly, without a
// shell. The child inherits the standard streams and nothing else; the caller does not wait
// for it, and a background thread reaps it when it ends. Failure: the start error's text,
// "{message} (os error {code})".
Result<void> process_spawn(std::string_view program, std::span<const std::string> args);

}  // namespace kwenlo::process
