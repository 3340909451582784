/*
 * Reads a call's raw byte runs out of the one sealed memory file sent beside a bridge message.
 * receive_call_bytes checks the run count and sums the lengths without overflow. It then reserves
 * that total against the window's bytes in flight and, unless the total is zero, takes the single
 * descriptor, checks its seals and size, and maps it read-only. Finally it copies each run out in
 * order. The mapping is undone on return, so the runs are owned copies and the hold travels with
 * them to the call's answer.
 */
#include "platform/gtk/call_bytes.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "platform/base/io_error.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/unique_fd.hpp"

namespace kwenlo::gtk {
namespace {

constexpr const char* kMalformed = "malformed bridge message";

// A read-only mapping, unmapped when it goes.
class Mapping {
 public:
  // MAP_POPULATE faults the pages in at once. A size of 0 never reaches here, because a zero total
  // returns earlier.
  Mapping(int fd, std::size_t size)
      : data_(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)), size_(size) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  const std::uint8_t* data() const {
    // Null marks a failed mmap, and the caller reads errno straight after.
    return data_ == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(data_);
  }

 private:
  void* data_;
  std::size_t size_;
};

}  // namespace

Result<ReceivedBytes> receive_call_bytes(WebKitUserMessage* message, GVariant* sizes,
                                         shell::BytesInFlight& in_flight) {
  gsize count = 0;
  const auto* lengths =
      static_cast<const guint64*>(g_variant_get_fixed_array(sizes, &count, sizeof(guint64)));
  if (count > shell::kMaxCallRuns) return fail(kMalformed);
  std::size_t total = 0;
  for (gsize i = 0; i < count; ++i) {
    // Checked before adding: with total at max minus 10, a length of 11 is refused instead of
    // wrapping round.
    if (lengths[i] > std::numeric_limits<std::size_t>::max() - total) return fail(kMalformed);
    total += lengths[i];
  }
  // The limit is reserved before the file is touched, so a refusal costs no descriptor or mapping.
  auto hold = in_flight.hold(total);
  if (!hold) return fail(hold.error());
  ReceivedBytes received{.runs = {}, .hold = std::move(*hold)};
  received.runs.reserve(count);
  // Only zero-length runs: each gets an empty buffer, and no file is expected or read.
  if (total == 0) {
    received.runs.resize(count);
    return received;
  }
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  if (list == nullptr || g_unix_fd_list_get_length(list) != 1) return fail(kMalformed);
  GError* raw_error = nullptr;
  UniqueFd fd(g_unix_fd_list_get(list, 0, &raw_error));
  GErrorPtr failed(raw_error);
  if (fd.get() < 0) return fail(failed ? failed->message : kMalformed);
  // Only a file sealed against shrinking may be mapped: a shorter file would fault the host
  // where it reads. It must hold exactly the runs.
  const int seals = ::fcntl(fd.get(), F_GET_SEALS);
  struct stat status {};
  // The write seal keeps the contents fixed while they are copied. The size must equal the sum
  // exactly, since the runs are laid back to back from offset 0.
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || (seals & F_SEAL_WRITE) == 0 ||
      ::fstat(fd.get(), &status) != 0 || static_cast<std::size_t>(status.st_size) != total) {
    return fail(kMalformed);
  }
  const Mapping mapped(fd.get(), total);
  if (mapped.data() == nullptr) return fail(io_error_text(errno));
  const std::uint8_t* at = mapped.data();
  for (gsize i = 0; i < count; ++i) {
    received.runs.emplace_back(at, at + lengths[i]);
    at += lengths[i];
  }
  return received;
}

}  // namespace kwenlo::gtk
