/*
 * Adapts a shell service call for the network service cores: `page_call_of` takes the call's
 * resolver into a `PageCall`, and `stream_arg` wraps a channel argument as a `ChannelStream`.
 */
#include "lib/services/net_common/channel_stream.hpp"

namespace kwenlo::services {

PageCall page_call_of(shell::ServiceCall& call) {
  const Json* args = std::get_if<Json>(&call.args());
  return PageCall{call.webview_label(), call.command(), args != nullptr ? *args : Json::object(),
                  call.take_resolver()};
}

Result<std::shared_ptr<PageStream>> stream_arg(const shell::ServiceCall& call,
                                               std::string_view key) {
  auto channel = call.channel_arg(key);
  if (!channel) return fail(channel.error());
  return std::shared_ptr<PageStream>(std::make_shared<ChannelStream>(std::move(*channel)));
}

}  // namespace kwenlo::services
