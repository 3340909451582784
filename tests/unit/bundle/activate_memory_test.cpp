// A bundle holding a 2 GiB file activates in a process limited to 3 GiB of address space, and
// its peak resident memory grows by a few MiB only: entries stream to disk in pieces, however
// large they are.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "lib/bundle/activate.hpp"
#include "platform/hash/sha256.hpp"
#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using zip::testing::Bytes;

// Size of the all-zero entry in MiB. 2048 MiB is 2 GiB, and shifting left by 20 gives the byte
// count checked at the end.
constexpr std::uint64_t kEntryMiB = 2048;

// Finds the line starting with field in /proc/self/status, such as "VmRSS:   1234 kB", and returns
// the number after it, which is in KiB. stol skips the spaces and stops at " kB". Answers -1 when
// no line matches.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

TEST(ActivationMemory, A2GiBFileActivatesUnder3GiBOfAddressSpaceWithAFewMiBOfPeak) {
  testing::ScratchFolder scratch;
  const Bytes archive =
      zip::testing::build_zip({{.name = "index.html", .content = "<p>big</p>", .method = 8},
                               zip::testing::zeros_entry("big.bin", kEntryMiB)});
  const std::string path = scratch.put_archive(archive);
  const std::string digest = hash::sha256_hex(archive);

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The address-space limit is applied only in the forked child, so it cannot constrain the test
  // process. The child reports a number or a failure text through the pipe.
  pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{.rlim_cur = 3ull << 30, .rlim_max = 3ull << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    // VmHWM is the peak resident size, so subtracting the resident size taken before the call
    // gives how much the peak grew during activation.
    const long before = status_kib("VmRSS:");
    auto answer = activate_bundle(scratch.data_dir(), path, "9.9.9", digest);
    const std::string line =
        answer ? std::to_string(status_kib("VmHWM:") - before) : "failed: " + answer.error();
    (void)!::write(report[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string line;
  char piece[256];
  // Reads until the child's write end closes at exit. The parent closed its own write end first,
  // so that read() then returns 0 instead of blocking.
  for (ssize_t n; (n = ::read(report[0], piece, sizeof piece)) > 0;) line.append(piece, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(line.empty() || line.starts_with("failed")) << line;
  const long grown_kib = std::stol(line);
  std::cout << "peak resident memory grew by " << grown_kib << " KiB\n";
  EXPECT_LT(grown_kib, 16 * 1024) << "a few MiB: the reading buffers, not the entry";
  EXPECT_EQ(std::filesystem::file_size(scratch.active() / "big.bin"), kEntryMiB << 20);
  EXPECT_EQ(testing::read_text(scratch.active() / ".bundle-version"), "9.9.9");
}

}  // namespace
}  // namespace kwenlo::bundle
