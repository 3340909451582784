/*
 * Runs forty tasks through one SerialLine onto a four-thread pool, recording the most tasks seen
 * running at once and the order they finished in; task seven throws.
 */
#include "platform/runtime/serial_line.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/runtime/thread_pool.hpp"

namespace kwenlo::runtime {
namespace {

TEST(SerialLine, RunsTasksOneAtATimeInOrderAndSurvivesAThrowingOne) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  {
    // The pool lives only in this block, so it is destroyed before the checks below read the
    // results.
    ThreadPool pool(4);
    auto line = std::make_shared<SerialLine>();
    auto spawn = [&pool](std::function<void()> task) { pool.spawn(std::move(task)); };
    for (int i = 0; i < 40; ++i) {
      line->run(spawn, [&, i] {
        int now = ++running;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        order.push_back(i);  // safe only because the line never overlaps its tasks
        --running;
        ++done;
        // Task seven throws after counting itself done, so the wait still reaches forty and tasks
        // eight to thirty-nine must still run, in order.
        if (i == 7) throw std::runtime_error("task seven fails");
      });
    }
    while (done < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(most.load(), 1);
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace kwenlo::runtime
