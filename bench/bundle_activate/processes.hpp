#pragma once
// What the activation benchmark does outside itself: runs programs as whole processes, and moves
// a file's pages into or out of the page cache without touching anyone else's.
#include <filesystem>
#include <string>
#include <vector>

#include "../common/load_average.hpp"

namespace kwenlo::bench {

struct Finished {
  bool ok = false;  // exited with status 0
  std::string out;  // what it wrote to its output
  std::string err;  // and to its error output
};

// Runs `argv` (looked up on PATH) to its end. posix_spawn, so that no copy of this process's
// page tables is timed with the child. Without `keep_output` its output goes to /dev/null, as a
// pipe would make a program that writes much (`cat`) slower than it is.
Finished run_process(const std::vector<std::string>& argv, bool keep_output = true);
// The same, ending the benchmark with the program's error output when it fails.
std::string run_or_exit(const std::vector<std::string>& argv);

bool installed(const std::string& program);

// Reads the file through, so that its pages are in the page cache.
void warm(const std::filesystem::path& file);
// Writes the file's dirty pages out, then drops its pages from the page cache
// (posix_fadvise DONTNEED: other files on the machine keep theirs).
void evict(const std::filesystem::path& file);
// The share of the file's pages in the page cache (mincore touches none of them).
double resident_share(const std::filesystem::path& file);

}  // namespace kwenlo::bench
