#pragma once
// A page stream that records what a service sends, for the service tests.
#include <variant>

#include "lib/services/net_common/page_args.hpp"
#include "unit/net/net_wait.hpp"

namespace kwenlo::testing {

struct StreamEnd {};
using StreamItem = std::variant<Json, net::Bytes, StreamEnd>;

class StreamProbe final : public services::PageStream {
 public:
  bool send(Json message) override {
    if (closed_) return false;
    items.put(std::move(message));
    return true;
  }
  bool send_bytes(net::Bytes bytes) override {
    if (closed_) return false;
    items.put(std::move(bytes));
    return true;
  }
  void close() override {
    if (!closed_.exchange(true)) items.put(StreamEnd{});
  }
  Inbox<StreamItem> items;

 private:
  std::atomic<bool> closed_{false};
};

// A page call whose answer lands in `answers`.
inline services::PageCall page_call(std::string page, std::string command, Json args,
                                    Inbox<Result<Json>>& answers) {
  return services::PageCall{std::move(page), std::move(command), std::move(args),
                            shell::Resolver([&answers](Result<Json> r) { answers.put(r); })};
}

}  // namespace kwenlo::testing
