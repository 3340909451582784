/*
 * Hands out a bounded number of slots on the owning thread and queues further requests in arrival
 * order. The last copy of a hold destroys its Slot, which posts release back to the owning thread;
 * release starts waiters while slots are free.
 */
#include "platform/shell/answer_slots.hpp"

namespace kwenlo::shell {

// Gives its slot back on the owning thread, wherever the last copy of its hold goes.
class AnswerSlots::Slot {
 public:
  explicit Slot(std::shared_ptr<AnswerSlots> owner) : owner_(std::move(owner)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    auto owner = std::move(owner_);
    // The captured pointer keeps the slots alive until the posted release runs.
    owner->post_([owner] { owner->release(); });
  }

 private:
  std::shared_ptr<AnswerSlots> owner_;
};

std::shared_ptr<AnswerSlots> AnswerSlots::create(std::size_t count, Post post) {
  return std::make_shared<AnswerSlots>(Made{}, count, std::move(post));
}

AnswerSlots::Hold AnswerSlots::hold() {
  return std::make_shared<const Slot>(shared_from_this());
}

void AnswerSlots::acquire(std::function<void(Hold)> start) {
  // Queuing whenever others wait keeps arrival order even when a slot is free.
  if (free_ == 0 || !waiting_.empty()) {
    waiting_.push_back(std::move(start));
    return;
  }
  --free_;
  start(hold());
}

void AnswerSlots::release() {
  ++free_;
  while (free_ > 0 && !waiting_.empty()) {
    --free_;
    auto start = std::move(waiting_.front());
    waiting_.pop_front();
    start(hold());
  }
}

}  // namespace kwenlo::shell
