#pragma once
// File-system operations with the system's error texts: "{message} (os error {code})".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::fs {

enum class FileKind { File, Directory, Symlink, Other };

struct Metadata {
  FileKind kind;
  std::uint64_t size;
};

Result<Metadata> fs_metadata(const std::filesystem::path& path);  // follows links
Result<std::vector<std::uint8_t>> fs_read(const std::filesystem::path& path);
// Reads a regular file whole. Anything else is refused before a byte is read, without
// waiting: a folder with the system's text for it, a pipe, device or socket with "not a
// regular file".
Result<std::vector<std::uint8_t>> fs_read_file(const std::filesystem::path& path);
// A regular file open for reading at any position, closed when it goes: for reading a large
// file in pieces instead of whole into a fresh buffer.
class ReadFile {
 public:
  // Refuses what `fs_read_file` refuses, with the same texts, before a byte is read.
  static Result<ReadFile> open(const std::filesystem::path& path);

  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Fills `out` from `offset` on; fewer bytes only at the end of the file.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Whether its size and change time are still those seen when it was opened: a write in
  // between changes the change time.
  bool unchanged() const;

 private:
  struct Stamp {
    std::uint64_t size;
    std::int64_t change_seconds;
    std::int64_t change_nanoseconds;
    bool operator==(const Stamp&) const = default;
  };
  ReadFile(int fd, Stamp stamp) : fd_(fd), size_(stamp.size), stamp_(stamp) {}
  static std::optional<Stamp> stamp_of(int fd);
  friend Result<std::vector<std::uint8_t>> fs_read_file(const std::filesystem::path& path);

  int fd_;
  std::uint64_t size_;
  Stamp stamp_;
};

// Read whole; accepted only when the bytes are valid UTF-8.
Result<std::string> fs_read_to_string(const std::filesystem::path& path);
// The same for the program's own small files (settings, version files): only a regular file is
// read, as `fs_read_file` does, so that a pipe put in its place cannot stall the reader.
Result<std::string> fs_read_text_file(const std::filesystem::path& path);
// Reads an open file from its position to its end.
Result<std::vector<std::uint8_t>> fs_read_all(int fd);
// The bytes as text when they are valid UTF-8; else "stream did not contain valid UTF-8".
Result<std::string> fs_utf8_text(const std::vector<std::uint8_t>& bytes);
Result<void> fs_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Writes every byte to the descriptor, continuing after partial writes and interruptions; a
// write that takes no bytes fails with "failed to write whole buffer".
Result<void> fs_write_all(int fd, std::span<const std::uint8_t> bytes);
// A file open for writing; closed when it goes.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  Result<void> write_all(std::span<const std::uint8_t> bytes) { return fs_write_all(fd_, bytes); }

 private:
  int fd_;
};

// Creates the file for writing, or truncates the existing one.
Result<File> fs_file_create(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is success. Links on the way
// are followed. Work is linear in the depth of the path.
Result<void> fs_create_dir_all(const std::filesystem::path& path);
// Removes a folder with everything in it, never following a link: a link, at the top or
// inside, is removed itself. Anything but a folder or a link at `path` is refused with the
// system's "not a directory" text and stays. Work is linear in the size of the tree, however
// deep, and the walk holds one descriptor at a time.
Result<void> fs_remove_dir_all(const std::filesystem::path& path);
Result<void> fs_rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps two existing entries in one atomic step: true when done, false when the system or the
// file system cannot swap (nothing changed then), the system's text on any other failure.
Result<bool> fs_rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kwenlo::fs
