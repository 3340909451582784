#pragma once
// The page's clipboard service: `write_text` puts a text on the desktop's clipboard. The
// writer is the shell's (it works on the UI thread).
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::services::clipboard {

using TextWriter = std::function<Result<void>(std::string text)>;

Result<Json> run_clipboard_command(std::string_view command, const Json& args,
                                   const TextWriter& write_text);

}  // namespace kwenlo::services::clipboard
