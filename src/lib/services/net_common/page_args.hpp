#pragma once
// Reading the arguments of the network services' page calls, with the bridge's argument-error
// texts ("invalid args `key` for command `name`: …"), and the answer channel they stream to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_types.hpp"
#include "platform/shell/command.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::services {

// One page call as a service core sees it: the page (its webview), the command's name, its
// arguments and the page's pending answer.
struct PageCall {
  std::string page;
  std::string command;
  Json args = Json::object();
  shell::Resolver resolver;
};

// Where a service streams data to the page; every operation from any thread.
class PageStream {
 public:
  virtual ~PageStream() = default;
  virtual bool send(Json message) = 0;
  virtual bool send_bytes(net::Bytes bytes) = 0;
  virtual void close() = 0;
  // Bytes sent but not yet taken by the page; a reader waits while this is large.
  virtual std::size_t pending_bytes() const { return 0; }
};

Result<std::string> text_arg(const PageCall& call, std::string_view key);
Result<std::optional<std::string>> optional_text_arg(const PageCall& call, std::string_view key);
Result<std::uint64_t> id_arg(const PageCall& call, std::string_view key);
Result<std::optional<std::uint32_t>> optional_u32_arg(const PageCall& call, std::string_view key);
// [[name, value], …]; absent or null: none. A header the page may not set is an argument
// error ("forbidden header `Host`").
Result<net::HeaderList> headers_arg(const PageCall& call, std::string_view key);
// A text (sent as UTF-8), bytes, or an array of byte values; absent or null: none.
Result<std::optional<net::Bytes>> bytes_arg(const PageCall& call, std::string_view key);

// A non-negative integer, however the JSON holds it.
std::optional<std::uint64_t> as_unsigned(const Json& value);

// Whether a header name is an HTTP token and its value holds no line break or NUL.
bool valid_header(std::string_view name, std::string_view value);

}  // namespace kwenlo::services
