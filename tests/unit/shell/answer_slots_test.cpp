// Answers under way at once: requests beyond the count wait in order, without a thread, and a
// slot comes free on the owning thread when its hold goes, wherever that is.
#include "platform/shell/answer_slots.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kwenlo::shell {
namespace {

// The owning thread's queue: what the slots post runs when the test says.
struct Owner {
  std::mutex lock;
  std::vector<std::function<void()>> posted;

  AnswerSlots::Post post() {
    return [this](std::function<void()> work) {
      std::lock_guard hold(lock);
      posted.push_back(std::move(work));
    };
  }
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard hold(lock);
      now.swap(posted);
    }
    for (auto& work : now) work();
  }
};

TEST(AnswerSlots, RequestsBeyondTheCountWaitInOrderForAHoldToGo) {
  Owner owner;
  auto slots = AnswerSlots::create(2, owner.post());
  std::vector<int> started;
  std::vector<AnswerSlots::Hold> holds(5);
  for (int i = 0; i < 5; ++i) {
    slots->acquire([&, i](AnswerSlots::Hold hold) {
      started.push_back(i);
      holds[i] = std::move(hold);
    });
  }
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  EXPECT_EQ(slots->waiting(), 3u);

  // A copy keeps the slot; the last one gives it back, on the owning thread only.
  auto copy = holds[1];
  holds[1].reset();
  owner.run();
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  std::thread([&copy] { copy.reset(); }).join();
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  owner.run();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));

  holds[0].reset();
  holds[2].reset();
  owner.run();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(slots->waiting(), 0u);
}

TEST(AnswerSlots, AHoldDroppedAtOnceFreesItsSlotForTheNext) {
  Owner owner;
  auto slots = AnswerSlots::create(1, owner.post());
  int answered = 0;
  for (int i = 0; i < 3; ++i) slots->acquire([&](AnswerSlots::Hold) { ++answered; });
  EXPECT_EQ(answered, 1);
  owner.run();
  EXPECT_EQ(answered, 2);
  owner.run();
  EXPECT_EQ(answered, 3);
  // A later request waits behind none.
  owner.run();
  slots->acquire([&](AnswerSlots::Hold) { ++answered; });
  EXPECT_EQ(answered, 4);
}

}  // namespace
}  // namespace kwenlo::shell
