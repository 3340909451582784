#pragma once
// The downloaded update package, kept in an unnamed temporary file rather than in memory (a
// package may be hundreds of megabytes): written as it arrives, then mapped to check its
// signature. The file goes when the last holder lets go.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/shell/result.hpp"

namespace kwenlo::services {

class PackageFile {
 public:
  static Result<std::shared_ptr<PackageFile>> create();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile();

  Result<void> append(std::span<const std::uint8_t> bytes);
  std::uint64_t size() const { return size_; }
  // Runs `check` over the whole package, mapped read-only.
  Result<void> with_bytes(const std::function<Result<void>(std::span<const std::uint8_t>)>& check);

  explicit PackageFile(int fd) : fd_(fd) {}

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

}  // namespace kwenlo::services
