#pragma once
// First phase of a bundle activation: the archive found and opened, and proved by its SHA-256
// digest. The digest is worked out on a thread of its own, so that the caller may unpack the
// archive meanwhile; nothing here changes anything on disk.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/result.hpp"
#include "platform/fs/fs.hpp"
#include "platform/zip/source.hpp"

namespace kwenlo::bundle {

// Leading and trailing Unicode White_Space removed; white space inside stays.
std::string_view trim_unicode_white_space(std::string_view text);

// Equal length and equal bytes once ASCII capitals are folded to small letters.
bool checksum_matches(std::string_view expected, std::string_view actual);

// The archive the page named, open for reading: fails with "ZIP 文件不存在: {zipPath}" when
// nothing of that name exists, and with "读取 ZIP 失败: {error}" when it cannot be read.
Result<zip::Source> open_archive(std::string_view zip_path);

// The archive's digest against the expected checksum (absent counts as ""), read from the file
// once, in pieces, on a thread of its own from the moment the check is made.
class ArchiveCheck {
 public:
  ArchiveCheck(std::shared_ptr<const fs::ReadFile> file, std::optional<std::string_view> checksum);
  ArchiveCheck(const ArchiveCheck&) = delete;
  ArchiveCheck& operator=(const ArchiveCheck&) = delete;

  // Asked to stop as soon as the check has failed, so that work done meanwhile can end early.
  std::stop_token failed() const { return failed_.get_token(); }

  // Waits for the end of the check: success when the digest matches, else "读取 ZIP 失败: ..."
  // or "Bundle 校验失败: expected {trimmed checksum}, actual {digest}".
  Result<void> wait();

 private:
  void run();

  std::shared_ptr<const fs::ReadFile> file_;
  std::string expected_;
  std::stop_source failed_;
  Result<void> outcome_;
  // Last, so that it is joined before the members it writes go.
  std::jthread worker_;
};

}  // namespace kwenlo::bundle
