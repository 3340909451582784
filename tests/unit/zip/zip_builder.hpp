#pragma once
// Writes ZIP archives for the tests: every field under the test's control, the content
// compressed with the real encoders of zlib, libbz2, liblzma and libzstd.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kwenlo::zip::testing {

using Bytes = std::vector<std::uint8_t>;

struct TestEntry {
  std::string name;  // stored name bytes
  std::string content;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> crc;            // recorded CRC-32 in place of the true one
  std::optional<Bytes> data;                   // compressed data in place of the encoder's
  std::string extra;                           // central-directory extra field
  std::string local_name;                      // name in the local header ("" = same as name)
  std::uint32_t external = 0;                  // external attributes (Unix mode in the high half)
  std::optional<std::uint64_t> recorded_size;  // uncompressed size in place of the true one
};

struct ArchiveOptions {
  std::string prefix;   // data in front of the archive
  std::string comment;  // archive comment
  bool zip64 = false;   // ZIP64 end records and extra fields throughout
};

Bytes compress(std::uint16_t method, const std::string& content, int deflate_level = 9);
// Raw deflate by zlib at `level` with zlib's `strategy` (Z_DEFAULT_STRATEGY, Z_FIXED, ...).
Bytes deflate_raw(const std::string& content, int level, int strategy);
Bytes build_zip(const std::vector<TestEntry>& entries, const ArchiveOptions& options = {});

// An entry of `mebibytes` MiB of zeros, deflated: one MiB compressed with a full flush decodes
// without reference to what came before, so the data is that piece over and over, then an
// empty final block. Made in milliseconds, whatever its size (2 GiB deflate to about 2 MiB).
TestEntry zeros_entry(const std::string& name, std::uint64_t mebibytes);

// A Unicode Path extra field (0x7075) naming `utf8` for the stored name `raw`; `crc` overrides
// the CRC-32 of the stored name.
std::string unicode_path_extra(const std::string& raw, const std::string& utf8,
                               std::optional<std::uint32_t> crc = std::nullopt);

Bytes to_bytes(const std::string& text);
std::string to_string(const Bytes& bytes);
Bytes read_fixture(const std::string& name);  // from tests/fixtures/zip
void write_file(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace kwenlo::zip::testing
