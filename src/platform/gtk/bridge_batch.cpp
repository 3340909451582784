#include "platform/gtk/bridge_batch.hpp"

#include <utility>

namespace kwenlo::gtk {

void BridgeBatch::answer(std::string text) {
  if (unanswered_ == 0) return;  // a resolver answers once; this only guards the count
  --unanswered_;
  ready_.push_back(std::move(text));
  if (waiting_) send();
}

void BridgeBatch::reply_with(std::unique_ptr<BridgeReply> reply) {
  // A second request while one waits (the page's bridge never makes one): the earlier one is
  // answered with nothing and told that nothing follows, so only one goes on asking.
  if (waiting_) waiting_->texts({}, 0);
  waiting_ = std::move(reply);
  if (!ready_.empty() || unanswered_ == 0) send();
}

void BridgeBatch::send() {
  auto reply = std::move(waiting_);
  const auto answers = std::move(ready_);
  ready_.clear();
  reply->texts(answers, unanswered_ != 0 ? number_ : 0);
  if (unanswered_ == 0 && finished_) std::exchange(finished_, nullptr)();
}

}  // namespace kwenlo::gtk
