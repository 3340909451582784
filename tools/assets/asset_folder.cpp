/*
 * Loads every regular file under a folder into key and bytes records, then fills each record's
 * compressed bytes with Brotli on several threads. read_asset_folder must run first, because
 * compress_all works in place on the vector it returns. compress_all writes only the compressed
 * field and keeps the key order. Workers take file indexes, largest file first, from a shared
 * atomic counter.
 */
#include "asset_folder.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/compress/brotli.hpp"

namespace kwenlo::assetgen {
namespace {

// Checks structure only: the lead byte's high bits give the sequence length, and each following
// byte must start with bits 10. For example, in 0xC3 0xA9 the length is 2 because 0xC3 >> 5 is 6,
// and 0xA9 & 0xC0 is 0x80.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xe  ? 3
                      : (c >> 3) == 0x1e ? 4
                                         : 0;
    if (len == 0 || i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<SourceFile> read_asset_folder(const std::filesystem::path& root) {
  if (!std::filesystem::is_directory(root)) {
    throw std::runtime_error("not a folder: " + root.string());
  }
  std::vector<SourceFile> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::follow_directory_symlink)) {
    if (!item.is_regular_file()) continue;
    // root/games/a.js becomes /games/a.js, because generic_string puts / between folders whatever
    // the native separator is.
    std::string key = "/" + item.path().lexically_relative(root).generic_string();
    if (!valid_utf8(key)) throw std::runtime_error("file name is not UTF-8: " + key);
    files.push_back(
        SourceFile{.key = std::move(key), .bytes = read_file(item.path()), .compressed = {}});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

void compress_all(std::vector<SourceFile>& files, int quality, unsigned threads) {
  // Largest first, so one big file does not start last.
  std::vector<SourceFile*> order;
  for (auto& file : files) order.push_back(&file);
  std::sort(order.begin(), order.end(), [](const SourceFile* a, const SourceFile* b) {
    return a->bytes.size() > b->bytes.size();
  });
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
        order[i]->compressed = compress::brotli_encode(order[i]->bytes, quality, 24);
      }
    } catch (...) {
      std::lock_guard guard(lock);
      failure = std::current_exception();
      // Moving the counter to the end stops other workers from taking new files after a failure; a
      // later failure overwrites the stored one.
      next = order.size();
    }
  };
  {
    // The jthreads join when this block ends, so every worker has finished before failure is read.
    std::vector<std::jthread> workers;
    // The calling thread is one of the workers, so threads - 1 extra threads are started, and a
    // count of 0 counts as 1.
    for (unsigned t = 1; t < std::max(1u, threads); ++t) workers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kwenlo::assetgen
