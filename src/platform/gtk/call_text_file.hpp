#pragma once
// The host's end of a long call text: the memory file that the engine extension lends with the
// call. The text is read out of it into the window's reused buffer (the page's process keeps the
// file and could change it while it is read), and a long answer is written back into it, so that
// neither crosses between the processes as a message of its own.
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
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

// A lent file kept for a call's answer; it counts against its window's files until it goes.
class LentFile {
 public:
  LentFile() = default;
  LentFile(UniqueFd fd, std::shared_ptr<std::atomic<std::size_t>> count)
      : fd_(std::move(fd)), count_(std::move(count)) {}
  LentFile(LentFile&&) = default;
  LentFile& operator=(LentFile&&) = delete;
  ~LentFile() {
    if (count_) --*count_;
  }
  int get() const { return fd_.get(); }

 private:
  UniqueFd fd_{-1};
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

// The files a window's calls keep for their answers, a few dozen at most: past that a call's
// file is closed once its text is read and its answer goes in the message, so that thousands of
// long calls in flight cannot make the host hold as many files.
class LentFiles {
 public:
  static constexpr std::size_t kMost = 64;
  // `file` kept for the answer, or closed (an empty LentFile) when the window holds its most.
  LentFile keep(UniqueFd file);

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Writes `answer` into the lent file from its start; false when it could not.
bool write_long_answer(const LentFile& file, std::string_view answer);

}  // namespace kwenlo::gtk
