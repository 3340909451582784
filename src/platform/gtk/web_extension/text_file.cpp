#include "platform/gtk/web_extension/text_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>

namespace kwenlo::gtk {
namespace {

// A page keeps this many files between calls, each at most this long (the file holds three
// bytes for every character of a text, the most UTF-8 needs): larger ones are given back.
constexpr std::size_t kKeptFiles = 2;
constexpr std::size_t kKeptSize = std::size_t{24} << 20;
// Files grow in steps of this, so that texts of about the same length use the same file.
constexpr std::size_t kStep = std::size_t{1} << 20;

std::size_t rounded(std::size_t size) {
  return std::max(kStep, (size + kStep - 1) / kStep * kStep);
}

}  // namespace

std::unique_ptr<TextFile> TextFile::make(std::size_t size) {
  UniqueFd fd(::memfd_create("kwenlo-call-text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0 || ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK) != 0) return nullptr;
  auto file = std::make_unique<TextFile>(std::move(fd));
  if (!file->grow_to(size)) return nullptr;
  return file;
}

TextFile::~TextFile() {
  if (map_ != nullptr) ::munmap(map_, size_);
}

bool TextFile::map(std::size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  if (mapped == MAP_FAILED) return false;
  if (map_ != nullptr) ::munmap(map_, size_);
  map_ = mapped;
  size_ = size;
  return true;
}

bool TextFile::grow_to(std::size_t size) {
  if (size <= size_) return true;
  const std::size_t length = rounded(size);
  return ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0 && map(length);
}

bool TextFile::covers(std::size_t size) {
  if (size <= size_) return true;
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0 || static_cast<std::size_t>(status.st_size) < size) {
    return false;
  }
  return map(static_cast<std::size_t>(status.st_size));
}

std::unique_ptr<TextFile> TextFiles::take(std::size_t size) {
  if (idle_.empty()) return TextFile::make(size);
  std::unique_ptr<TextFile> file = std::move(idle_.back());
  idle_.pop_back();
  if (!file->grow_to(size)) return nullptr;
  return file;
}

void TextFiles::give_back(std::unique_ptr<TextFile> file) {
  if (file && file->bytes().size() <= kKeptSize && idle_.size() < kKeptFiles) {
    idle_.push_back(std::move(file));
  }
}

}  // namespace kwenlo::gtk
