#include "platform/gtk/call_text_file.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/shell/call_bytes_limit.hpp"

namespace kwenlo::gtk {
namespace {

constexpr const char* kMalformed = "malformed bridge message";

}  // namespace

Result<LongCallText> read_long_call_text(WebKitUserMessage* message, guint64 length,
                                         std::string& buffer) {
  if (length > shell::kMaxCallBytes) return fail(shell::call_text_too_long_text(length));
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  if (list == nullptr || g_unix_fd_list_get_length(list) != 1) return fail(kMalformed);
  GError* raw_error = nullptr;
  UniqueFd fd(g_unix_fd_list_get(list, 0, &raw_error));
  GErrorPtr failed(raw_error);
  if (fd.get() < 0) return fail(kMalformed);
  // Only a memory file takes seals: nothing else (a pipe, a file on a slow disk) is read. It
  // must hold the whole text.
  struct stat status {};
  const int seals = ::fcntl(fd.get(), F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || ::fstat(fd.get(), &status) != 0 ||
      !S_ISREG(status.st_mode) || static_cast<guint64>(status.st_size) < length) {
    return fail(kMalformed);
  }
  // (resize_and_overwrite would spare filling the buffer first, but this library's sets a wrong
  // size when it grows a short string.)
  buffer.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(fd.get(), buffer.data() + done, length - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail(kMalformed);
    done += static_cast<std::size_t>(got);
  }
  return LongCallText{.text = buffer, .file = std::move(fd)};
}

LentFile LentFiles::keep(UniqueFd file) {
  if (count_->fetch_add(1) >= kMost) {
    --*count_;
    return {};
  }
  return LentFile(std::move(file), count_);
}

bool write_long_answer(const LentFile& file, std::string_view answer) {
  if (file.get() < 0) return false;
  std::size_t done = 0;
  while (done < answer.size()) {
    const ssize_t put =
        ::pwrite(file.get(), answer.data() + done, answer.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace kwenlo::gtk
