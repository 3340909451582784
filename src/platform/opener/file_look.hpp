#pragma once
// What opening a file with the desktop's default handler would do, judged before it is handed
// over: the handler is chosen by the file's content type, and some types (programs, scripts,
// desktop entries, Java and Windows programs) make their handler run the file as code; so does
// any file with an execute bit, which file managers and some handlers start rather than show.
// The content type is GIO's guess from the name and from the first bytes, each alone and both
// together; any one of them that can run code refuses the file.
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::opener {

struct FileLook {
  std::string content_type;  // the type the default handler is chosen by
  // Why opening it would run code; none when it would not.
  std::optional<std::string> runs_code;
};

// `fd` is the file or folder open for reading, `name` its last name.
Result<FileLook> look_at_file(int fd, std::string_view name);

}  // namespace kwenlo::opener
