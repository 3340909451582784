// The runtime's end: what has not started is dropped, what runs past the grace is let go and
// does not hold up the end, and what ends within the grace is waited for.
#include "platform/runtime/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace kwenlo::runtime {
namespace {

using std::chrono::milliseconds;

// Counters that outlive the pool: a worker let go may still touch them.
struct Counts {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> queued_ran{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

void wait_until(const std::atomic<int>& count, int value) {
  while (count.load() < value) std::this_thread::sleep_for(milliseconds(1));
}

TEST(ThreadPool, ShutDownDropsWhatWaitsAndLetsGoOfWhatRuns) {
  auto counts = std::make_shared<Counts>();
  {
    ThreadPool pool(2);
    for (int i = 0; i < 2; ++i) {
      pool.spawn([counts] {
        ++counts->started;
        counts->released.wait();
        ++counts->finished;
      });
    }
    wait_until(counts->started, 2);
    for (int i = 0; i < 5; ++i) pool.spawn([counts] { ++counts->queued_ran; });
    EXPECT_FALSE(pool.shut_down(milliseconds(20)));
    pool.spawn([counts] { ++counts->queued_ran; });
  }  // gone while both tasks still run: nothing waited for them
  EXPECT_EQ(counts->finished.load(), 0);
  counts->release.set_value();
  wait_until(counts->finished, 2);
  EXPECT_EQ(counts->queued_ran.load(), 0);
}

TEST(ThreadPool, ShutDownWaitsForTasksThatEndWithinTheGrace) {
  auto counts = std::make_shared<Counts>();
  ThreadPool pool(2);
  pool.spawn([counts] {
    ++counts->started;
    std::this_thread::sleep_for(milliseconds(30));
    ++counts->finished;
  });
  wait_until(counts->started, 1);
  EXPECT_TRUE(pool.shut_down(milliseconds(60000)));
  EXPECT_EQ(counts->finished.load(), 1);
}

}  // namespace
}  // namespace kwenlo::runtime
