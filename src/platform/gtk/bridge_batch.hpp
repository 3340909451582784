#pragma once
// The answers of one bridge message that carried several calls, on their way back to the page.
// Answers ready while the message is being handled go back in its own reply, all at once; the
// reply then names the message's number if some are still to come, and the bridge world asks
// for them under that number. An answer that comes while nobody asks is kept until somebody
// does; a request made while none is ready waits for the next one. So a slow call never holds
// back the answers of the quick ones beside it, and every call is answered once. UI thread
// only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/bridge_reply.hpp"

namespace kwenlo::gtk {

class BridgeBatch {
 public:
  // `finished` runs once every answer has gone to the page.
  BridgeBatch(std::size_t calls, std::uint64_t number, std::function<void()> finished)
      : unanswered_(calls), number_(number), finished_(std::move(finished)) {}

  // One call's answer text, call id in front; sent at once if a reply waits for it.
  void answer(std::string text);
  // A reply that takes the answers ready now, or waits for the next one if none is.
  void reply_with(std::unique_ptr<BridgeReply> reply);

 private:
  void send();

  std::size_t unanswered_;
  std::uint64_t number_;
  std::function<void()> finished_;
  std::vector<std::string> ready_;
  std::unique_ptr<BridgeReply> waiting_;
};

}  // namespace kwenlo::gtk
