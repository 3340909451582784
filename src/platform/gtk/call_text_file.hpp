#pragma once
// The host's end of a long call text: the memory file that the engine extension lends with the
// call. The text is read out of it into the window's reused buffer (the page's process keeps the
// file and could change it while it is read), and a long answer is written back into it, so that
// neither crosses between the processes as a message of its own.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/gtk/unique_fd.hpp"

namespace kwenlo::gtk {

struct LongCallText {
  std::string_view text;  // in the buffer handed to `read_long_call_text`
  UniqueFd file;          // the lent file, for the answer
};

// The call text of `length` bytes from the message's memory file, read into `buffer`, or the
// text the call is refused with.
Result<LongCallText> read_long_call_text(WebKitUserMessage* message, guint64 length,
                                         std::string& buffer);

// Writes `answer` into the lent file from its start; false when it could not.
bool write_long_answer(const UniqueFd& file, std::string_view answer);

}  // namespace kwenlo::gtk
