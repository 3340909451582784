/*
 * Keeps a downloaded package in an unnamed file under the temporary directory. create opens it,
 * append writes chunks and counts their bytes in size_, and with_bytes maps those bytes read-only
 * for one check. Closing the descriptor with the object releases the file.
 */
#include "lib/services/updater/package_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/io_error.hpp"

namespace kwenlo::services {

Result<std::shared_ptr<PackageFile>> PackageFile::create() {
  const int fd = ::open(g_get_tmp_dir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    return fail("could not store the update package: " + io_error_text(errno));
  }
  return std::make_shared<PackageFile>(fd);
}

PackageFile::~PackageFile() {
  ::close(fd_);
}

Result<void> PackageFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried. A short write leaves the rest of the span for
    // the next pass.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("could not store the update package: " + io_error_text(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> PackageFile::with_bytes(
    const std::function<Result<void>(std::span<const std::uint8_t>)>& check) {
  // An empty package has nothing to map (mmap rejects length zero), so check gets an empty span.
  if (size_ == 0) return check({});
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) {
    return fail("could not read the update package: " + io_error_text(errno));
  }
  auto outcome = check({static_cast<const std::uint8_t*>(mapped), size_});
  ::munmap(mapped, size_);
  return outcome;
}

}  // namespace kwenlo::services
