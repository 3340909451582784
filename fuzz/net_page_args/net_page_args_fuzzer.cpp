// The network services' readers of the page's arguments, from arbitrary JSON. The input is
// parsed as the arguments of a call (and, when it is no object, set as the value of every key),
// then read as fetch, fetch_send and connect read theirs and as send reads its frame. No reading
// may crash; every failure is an "invalid args" text naming the key and the command; headers
// that are read are valid header lines; a body read from a text is that text's bytes.
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "lib/services/net_common/page_args.hpp"
#include "lib/services/websocket/outgoing_message.hpp"

namespace {

using namespace kwenlo;
using services::PageCall;

template <class T>
void expect_arg_error(const Result<T>& read, std::string_view key, const PageCall& call) {
  if (read) return;
  const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", key, call.command);
  if (!read.error().starts_with(prefix) || read.error().size() == prefix.size()) std::abort();
}

void read_every_argument(const PageCall& call) {
  expect_arg_error(services::text_arg(call, "url"), "url", call);
  expect_arg_error(services::optional_text_arg(call, "method"), "method", call);
  expect_arg_error(services::id_arg(call, "rid"), "rid", call);
  expect_arg_error(services::optional_u32_arg(call, "timeout"), "timeout", call);

  auto headers = services::headers_arg(call, "headers");
  expect_arg_error(headers, "headers", call);
  if (headers) {
    for (const auto& [name, value] : *headers) {
      if (!services::valid_header(name, value)) std::abort();
    }
  }
  auto body = services::bytes_arg(call, "body");
  expect_arg_error(body, "body", call);
  if (body && *body && call.args.is_object() && call.args["body"].is_string()) {
    const auto& text = call.args["body"].get_ref<const std::string&>();
    if (std::string((*body)->begin(), (*body)->end()) != text) std::abort();
  }
  auto frame = services::read_outgoing(call);
  expect_arg_error(frame, "message", call);
  if (frame) {
    if (const auto* close = std::get_if<services::WsClose>(&*frame)) {
      if (close->reason.size() > 123 || close->code < 1000 || close->code > 4999) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json value = Json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  Json args = value;
  if (!value.is_object()) {
    args = Json::object();
    for (const char* key : {"url", "method", "rid", "timeout", "headers", "body", "message"}) {
      args[key] = value;
    }
  }
  for (const char* command : {"fetch", "fetch_send", "connect", "send"}) {
    read_every_argument(PageCall{"main", command, args, {}});
  }
  return 0;
}
