#include "lib/bundle/activate_unpack.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/zip/names.hpp"

namespace kwenlo::bundle {
namespace {

// Beyond four threads the file system's lock on the folder that most files share, not the
// decoding, sets the pace on the realistic bundle.
constexpr unsigned kMaxLanes = 4;

constexpr const char* kStopped = "the unpacking was stopped";

struct Job {
  std::size_t index;  // in the walk
  zip::Entry entry;
  std::string relative;  // below staging: "/"-separated, "." and ".." resolved
  bool folder;
};

struct Failure {
  std::size_t index;
  std::string text;
};

struct Walk {
  std::vector<Job> jobs;  // the entries with a safe path, in the walk's order
  // The first entry that could not be taken (encrypted, unknown method): the walk ends there.
  std::optional<Failure> refused;
};

Walk take_entries(const zip::Archive& archive) {
  Walk walk;
  const std::size_t count = archive.size();
  walk.jobs.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    // Taken before its name is looked at: an encrypted entry fails even when it would be skipped.
    auto entry = archive.entry(index);
    if (!entry) {
      walk.refused = Failure{index, entry.error()};
      break;
    }
    auto safe = entry->safe_path();
    if (!safe) continue;
    // "\" separates folders here as it does on Windows, and "." and ".." are resolved in the
    // name, so an archive unpacks to the same tree on both.
    const bool folder = entry->is_folder();
    std::string relative = zip::local_relative_path(*safe);
    walk.jobs.push_back({index, std::move(*entry), std::move(relative), folder});
  }
  return walk;
}

// True when no two entries meet on disk: each file has a path of its own, which no entry uses
// as a folder. The order of the writes then changes nothing, so the files may be written at
// once; otherwise the later entry must find what the earlier one left, as in a walk.
bool independent(const std::vector<Job>& jobs) {
  std::unordered_set<std::string_view> files;
  std::unordered_set<std::string_view> folders;
  for (const Job& job : jobs) {
    const std::string_view path = job.relative;
    if (job.folder) {
      folders.insert(path);
    } else if (path.empty() || !files.insert(path).second) {
      return false;
    }
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }
  return std::none_of(files.begin(), files.end(),
                      [&](std::string_view file) { return folders.contains(file); });
}

// The failure that an entry-by-entry walk meets first, offered from several threads.
class FirstFailure {
 public:
  void offer(std::size_t index, std::string text) {
    std::lock_guard lock(mutex_);
    if (failure_ && failure_->index <= index) return;
    failure_ = Failure{index, std::move(text)};
    limit_.store(index, std::memory_order_relaxed);
  }
  // Whether the answer is settled before the entry at `index`, so that it need not be read.
  bool settled_before(std::size_t index) const {
    return index > limit_.load(std::memory_order_relaxed);
  }
  Result<void> answer() {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(std::move(failure_->text));
    return {};
  }

 private:
  std::mutex mutex_;
  std::optional<Failure> failure_;
  std::atomic<std::size_t> limit_ = SIZE_MAX;
};

// A file entry's content streamed into its file, which is created or truncated first.
Result<void> write_file(const zip::Archive& archive, const Job& job,
                        const std::filesystem::path& target, zip::ReadRoom& room,
                        const std::stop_token& stop) {
  auto file = fs::fs_file_create(target);
  if (!file) return fail(file.error());
  bool write_failed = false;
  auto read =
      archive.read(job.entry, room, [&](std::span<const std::uint8_t> piece) -> Result<void> {
        if (stop.stop_requested()) return fail(kStopped);
        auto written = file->write_all(piece);
        write_failed = !written;
        return written;
      });
  // Content that fails to read leaves the file empty, as if nothing had been written before
  // the failure was known; a failed write keeps what the file took.
  if (!read && !write_failed) (void)fs::fs_file_create(target);
  return read;
}

// One entry after the other, each finding what the earlier ones left.
Result<void> walk_in_order(const zip::Archive& archive, const Walk& walk,
                           const std::filesystem::path& staging, const std::stop_token& stop) {
  zip::ReadRoom room;
  for (const Job& job : walk.jobs) {
    if (stop.stop_requested()) return fail(kStopped);
    const std::filesystem::path target = staging / job.relative;
    auto made = fs::fs_create_dir_all(job.folder ? target : target.parent_path());
    if (!made) return made;
    if (job.folder) continue;
    if (auto written = write_file(archive, job, target, room, stop); !written) return written;
  }
  if (walk.refused) return fail(walk.refused->text);
  return {};
}

// Makes the folders in the order the walk first needs them; a failure stands for the entry
// that first needed the folder.
void make_folders(const Walk& walk, const std::filesystem::path& staging, FirstFailure& first) {
  std::unordered_set<std::string_view> made = {""};  // staging itself
  for (const Job& job : walk.jobs) {
    std::string_view folder = job.relative;
    if (!job.folder) {
      const std::size_t slash = folder.rfind('/');
      folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    }
    if (!made.insert(folder).second) continue;
    if (auto created = fs::fs_create_dir_all(staging / folder); !created) {
      first.offer(job.index, created.error());
      return;
    }
  }
}

// The files written by several threads at once, the largest first so that no thread is left
// with a large file at the end.
Result<void> write_at_once(const zip::Archive& archive, const Walk& walk,
                           const std::filesystem::path& staging, const std::stop_token& stop) {
  FirstFailure first;
  if (walk.refused) first.offer(walk.refused->index, walk.refused->text);
  make_folders(walk, staging, first);
  std::vector<const Job*> files;
  for (const Job& job : walk.jobs) {
    if (!job.folder && !first.settled_before(job.index)) files.push_back(&job);
  }
  std::stable_sort(files.begin(), files.end(), [](const Job* a, const Job* b) {
    return a->entry.uncompressed_size > b->entry.uncompressed_size;
  });
  std::atomic<std::size_t> next = 0;
  auto lane = [&] {
    zip::ReadRoom room;
    for (std::size_t at; (at = next.fetch_add(1)) < files.size();) {
      const Job& job = *files[at];
      if (stop.stop_requested()) return;
      if (first.settled_before(job.index)) continue;
      try {
        if (auto written = write_file(archive, job, staging / job.relative, room, stop); !written) {
          first.offer(job.index, std::move(written.error()));
        }
      } catch (const std::bad_alloc&) {
        first.offer(job.index, "out of memory");
      }
    }
  };
  const unsigned lanes = static_cast<unsigned>(std::min<std::size_t>(
      {kMaxLanes, std::max(1u, std::thread::hardware_concurrency()), files.size()}));
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < lanes; ++i) {
      try {
        helpers.emplace_back(lane);
      } catch (const std::system_error&) {
        break;  // fewer threads to be had: the others share the work
      }
    }
    lane();
  }
  if (stop.stop_requested()) return fail(kStopped);
  return first.answer();
}

}  // namespace

Result<void> unpack_entries(const zip::Archive& archive, const std::filesystem::path& staging,
                            std::stop_token stop) {
  const Walk walk = take_entries(archive);
  if (!independent(walk.jobs)) return walk_in_order(archive, walk, staging, stop);
  return write_at_once(archive, walk, staging, stop);
}

}  // namespace kwenlo::bundle
