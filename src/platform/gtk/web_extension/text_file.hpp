#pragma once
// A memory file that carries one long call text to the host and brings its answer back,
// mapped into the page's process once and used again by the next long calls: a fresh buffer
// for each 1 MB text costs milliseconds in first touches of its pages alone on these machines.
// It is sealed against shrinking (the host may rely on its length) and grows when a text, or
// the host with an answer, needs more. The files of a page not lent to a call wait in its
// `TextFiles`.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "platform/gtk/unique_fd.hpp"

namespace kwenlo::gtk {

class TextFile {
 public:
  // A file of at least `size` bytes, mapped, or null when none could be made (errno says why).
  static std::unique_ptr<TextFile> make(std::size_t size);
  explicit TextFile(UniqueFd fd) : fd_(std::move(fd)) {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  // Makes the file and its mapping at least `size` bytes long. False when it cannot (errno).
  bool grow_to(std::size_t size);
  // Maps the file as long as it is now, after the host may have made it longer; false when it
  // is shorter than `size`.
  bool covers(std::size_t size);

  std::span<char> bytes() const { return {static_cast<char*>(map_), size_}; }
  int fd() const { return fd_.get(); }

 private:
  bool map(std::size_t size);

  UniqueFd fd_;
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

// A page's files between calls: a few, none over a size that is unusual for a call text.
class TextFiles {
 public:
  // A file of at least `size` bytes: an idle one grown if need be, else a new one.
  std::unique_ptr<TextFile> take(std::size_t size);
  void give_back(std::unique_ptr<TextFile> file);

 private:
  std::vector<std::unique_ptr<TextFile>> idle_;
};

}  // namespace kwenlo::gtk
