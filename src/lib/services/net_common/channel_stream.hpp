#pragma once
// A page stream over one of the page's response channels.
#include <memory>

#include "lib/services/net_common/page_args.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/service.hpp"

namespace kwenlo::services {

class ChannelStream final : public PageStream {
 public:
  explicit ChannelStream(std::shared_ptr<shell::Channel> channel) : channel_(std::move(channel)) {}
  bool send(Json message) override { return channel_->send(std::move(message)); }
  bool send_bytes(net::Bytes bytes) override { return channel_->send_bytes(std::move(bytes)); }
  void close() override { channel_->close(); }
  std::size_t pending_bytes() const override { return channel_->pending_bytes(); }

 private:
  std::shared_ptr<shell::Channel> channel_;
};

// The service call as a page call of the service cores: its page, command, JSON arguments
// (raw bytes carry none of the named arguments) and resolver.
PageCall page_call_of(shell::ServiceCall& call);

// The channel argument `key` as a page stream, or the argument error.
Result<std::shared_ptr<PageStream>> stream_arg(const shell::ServiceCall& call,
                                               std::string_view key);

}  // namespace kwenlo::services
