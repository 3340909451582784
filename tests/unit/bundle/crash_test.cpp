// Activations and rollbacks killed at random moments in a child process: whatever moment the
// kill lands on, `active` is a whole bundle or absent, never a mix, and the next activation
// succeeds from whatever was left. Seeded and bounded; the counts are printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "lib/bundle/activate.hpp"
#include "lib/bundle/bundle_dirs.hpp"
#include "lib/bundle/rollback.hpp"
#include "platform/hash/sha256.hpp"
#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using testing::ScratchFolder;
using testing::tree;
using zip::testing::build_zip;
using zip::testing::Bytes;
using Tree = std::map<std::string, std::string>;

struct Candidate {
  std::string path;
  std::string version;
  std::string checksum;
};

Candidate put_candidate(ScratchFolder& scratch, char fill, const std::string& version) {
  std::vector<zip::testing::TestEntry> entries = {
      {.name = "index.html", .content = std::string("page ") + fill, .method = 8}};
  for (int i = 0; i < 60; ++i) {
    entries.push_back({.name = "assets/" + std::to_string(i % 8) + "/" + std::to_string(i) + ".js",
                       .content = std::string(3000 + i, fill),
                       .method = 8});
  }
  Bytes archive = build_zip(entries);
  return {scratch.put_archive(archive, version), version, hash::sha256_hex(archive)};
}

Result<std::string> activate(const ScratchFolder& scratch, const Candidate& c) {
  return activate_bundle(scratch.data_dir(), c.path, c.version, c.checksum);
}

TEST(KilledBundleTasks, LeaveActiveWholeOrAbsentAndTheNextActivationSucceeds) {
  ScratchFolder scratch;
  const Candidate a = put_candidate(scratch, 'a', "1.0.0");
  const Candidate b = put_candidate(scratch, 'b', "2.0.0");
  ASSERT_TRUE(activate(scratch, a));
  const Tree tree_a = tree(scratch.active());
  ASSERT_TRUE(activate(scratch, b));
  const Tree tree_b = tree(scratch.active());

  constexpr int kKills = 90;
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delay_us(0, 25000);
  std::map<std::string, int> found;
  for (int kill = 0; kill < kKills; ++kill) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);  // never outlives a parent that failed to kill it
      // Each child starts at another step of the round, so that kills land in all three.
      for (int step = kill % 3;; ++step) {
        if (step % 3 == 0) (void)rollback_bundle(bundle_folders(scratch.data_dir()));
        if (step % 3 == 1) (void)activate(scratch, a);
        if (step % 3 == 2) (void)activate(scratch, b);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    if (!std::filesystem::exists(scratch.active()) &&
        !std::filesystem::is_symlink(scratch.active())) {
      ++found["active absent"];
    } else {
      Tree now = tree(scratch.active());
      if (now == tree_a) {
        ++found["active whole, first archive"];
      } else if (now == tree_b) {
        ++found["active whole, second archive"];
      } else {
        ADD_FAILURE() << "kill " << kill << " left a mixed or partial active folder (" << now.size()
                      << " entries)";
        ++found["active mixed"];
      }
    }
    for (const char* name : {"staging", "previous", "retired"}) {
      if (std::filesystem::exists(scratch.hot_bundle() / name))
        ++found[std::string(name) + " left"];
    }
    // Whatever was left, the next activation must go through whole.
    const Candidate& next = kill % 2 == 0 ? a : b;
    auto answer = activate(scratch, next);
    ASSERT_TRUE(answer) << "after kill " << kill << ": " << answer.error();
    ASSERT_EQ(tree(scratch.active()), kill % 2 == 0 ? tree_a : tree_b);
    ASSERT_FALSE(std::filesystem::exists(scratch.staging()));
    ASSERT_FALSE(std::filesystem::exists(scratch.previous()));
  }
  std::cout << "[ crash    ] " << kKills << " kills:";
  for (const auto& [what, count] : found) std::cout << " " << what << " " << count << ";";
  std::cout << std::endl;
  EXPECT_EQ(found["active mixed"], 0);
}

}  // namespace
}  // namespace kwenlo::bundle
