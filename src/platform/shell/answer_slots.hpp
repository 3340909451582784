#pragma once
// How many answers of a scheme may be under way at once, from the request's start until its
// body has been handed over (or dropped). A file answer holds its file open all that time, and
// a frame that asks for thousands of files at once would otherwise take every descriptor the
// program has, failing every other open. Requests beyond the count wait, in the order they
// came, without a thread, for a slot to come free.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace kwenlo::shell {

class AnswerSlots : public std::enable_shared_from_this<AnswerSlots> {
 public:
  // Runs work on the thread that owns the slots, soon; may drop it once that thread has ended.
  using Post = std::function<void(std::function<void()>)>;
  // A slot held: free again once the last copy goes, on any thread.
  using Hold = std::shared_ptr<const void>;

  static std::shared_ptr<AnswerSlots> create(std::size_t count, Post post);

  // Owning thread. Runs `start` with a slot, now or once one is free.
  void acquire(std::function<void(Hold)> start);
  // Owning thread. Requests waiting for a slot.
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Made {};  // only `create` makes slots: they must be shared
  class Slot;

 public:
  AnswerSlots(Made, std::size_t count, Post post) : free_(count), post_(std::move(post)) {}

 private:
  Hold hold();
  void release();

  std::size_t free_;
  Post post_;
  std::deque<std::function<void(Hold)>> waiting_;
};

}  // namespace kwenlo::shell
