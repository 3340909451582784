#pragma once
// One call of the page through the command bridge, and its one-shot answer channel.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/shell/access.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::shell {

// The page's pending promise. Answer once, from any thread; later answers are dropped.
// A resolver dropped unanswered rejects the call so that no promise is left pending.
class Resolver {
 public:
  using Sink = std::function<void(Result<Json>)>;
  Resolver() = default;
  explicit Resolver(Sink sink) : sink_(std::make_unique<Sink>(std::move(sink))) {}
  Resolver(Resolver&&) noexcept = default;
  Resolver& operator=(Resolver&& other) noexcept {
    if (this != &other) {
      abandon();
      sink_ = std::move(other.sink_);
    }
    return *this;
  }
  ~Resolver() { abandon(); }

  void respond(Result<Json> answer) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    (*sink)(std::move(answer));
  }
  bool answered() const { return !sink_; }

 private:
  void abandon() {
    if (sink_) respond(fail("the command was dropped without an answer"));
  }
  std::unique_ptr<Sink> sink_;
};

using RawBytes = std::vector<std::uint8_t>;

class ChannelHub;

struct CommandCall {
  std::string name;            // the whole command name as the page sent it
  std::string window_label;    // the calling window
  std::string webview_label;   // the calling webview
  Origin origin;
  std::variant<Json, RawBytes> args;  // a JSON object, or raw bytes
  Resolver resolver;
  // The response channels of the calling webview's page (see channel.hpp); none in calls that
  // did not come from a page.
  std::shared_ptr<ChannelHub> channels;
};

// Sends a success value or an error text.
inline void command_respond(CommandCall& call, Result<Json> answer) {
  call.resolver.respond(std::move(answer));
}

}  // namespace kwenlo::shell
