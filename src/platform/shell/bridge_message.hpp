#pragma once
// The text that a local frame's bridge hands to the host for one call, and its one parse:
//
//   <the frame's address> "\n" <call id> "\n" <call JSON>
//
// where the call JSON is {"cmd": name, "args": {...}} or {"cmd": name, "bytes": base64}. The
// call id only matters to the page: the host hands it back in front of the answer, so that the
// answer reaches the page as the one text the host made. Arguments nested deeper than
// `kMaxArgumentDepth` are refused while parsing, before anything recursive (a copy, a dump, a
// reader) can touch them; the text is never read as a C string.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/shell/command.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::shell {

// Deepest nesting of arrays and objects that an argument value may have (the arguments' own
// object does not count).
inline constexpr std::size_t kMaxArgumentDepth = 128;

struct BridgeMessage {
  std::string href;  // the calling frame's address
  std::string id;    // the page's call id, as the page wrote it
  std::string name;  // the command name
  std::variant<Json, RawBytes> args;
};

// Reads bridge messages one after another, keeping its buffers from one to the next (one
// reader per webview, used on one thread). The usual call is read by a fast reader that checks
// the whole text at once; every other text by the JSON library's reader, which words the
// refusals. Both are strict and accept the same texts.
class BridgeMessageReader {
 public:
  BridgeMessageReader();
  ~BridgeMessageReader();
  BridgeMessageReader(const BridgeMessageReader&) = delete;
  BridgeMessageReader& operator=(const BridgeMessageReader&) = delete;

  // The parsed message, or the text the page is answered with: "malformed bridge message", or
  // an argument error for arguments nested too deep.
  Result<BridgeMessage> read(std::string_view text);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

// One message read by a reader of its own.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// The call id of a message, or nothing when the text has no frame address and id in front.
std::optional<std::string_view> bridge_message_id(std::string_view text);

// Writes into `out` (replacing what it held; its capacity is reused) the answer as the page
// reads it: the call id, "\n", then "1" and the value's JSON text, or "0" and the error text
// (with its length: a NUL inside does not cut it).
void encode_bridge_answer(std::string& out, std::string_view id, const Result<Json>& answer);

}  // namespace kwenlo::shell
