#pragma once
// The text that a local frame's bridge hands to the host, and its one parse:
//
//   <the frame's address> { "\n" <call id> "\n" <call JSON> }   (one call or more)
//
// where the call JSON is {"cmd": name, "args": {...}} or {"cmd": name, "bytes": base64}, and raw
// bytes among the arguments stand as marks (call_bytes.hpp). When
// many calls are in flight the page sends several in one message, so that they cost one
// message between the processes, not one each. A call's JSON is one line (the page's encoder
// writes no line breaks), so line breaks separate the calls. The call id only matters to the
// page: the host hands it back in front of the answer, so that the answer reaches the page as
// the one text the host made.
//
// The bridge asks for the answers of a message that were not ready when its reply went with
//
//   <the frame's address> "\n~" <the number the reply named>
//
// Arguments nested deeper than `kMaxArgumentDepth` are refused while parsing, before anything
// recursive (a copy, a dump, a reader) can touch them; the text is never read as a C string.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// Most calls one message may carry (the page sends at most eight together): more are refused
// whole, so that one message cannot make the host build an answer for millions of empty calls.
inline constexpr std::size_t kMaxCallsPerMessage = 64;

// One call of a message, as the page wrote it.
struct BridgeCallText {
  std::string_view id;
  std::string_view body;  // the call JSON
};

struct BridgeCalls {
  std::string_view href;  // the calling frame's address
  std::vector<BridgeCallText> calls;
};

// The calls of a message, or nothing when the text has no frame address and first call id in
// front (no call can be answered) or more than `kMaxCallsPerMessage` calls. A later call without
// its id or JSON is kept, to be refused on its own.
std::optional<BridgeCalls> split_bridge_message(std::string_view text);

// One call as it comes from the engine extension, which passes the frame's address beside it:
//
//   <call id> "\n" <call JSON>
//
// or nothing when the id has no line of its own or the text carries more than one call.
std::optional<BridgeCallText> split_bridge_call(std::string_view text);

// The number of a message asking for the rest of its answers, or nothing for any other text.
std::optional<std::uint64_t> bridge_collect_number(std::string_view text);

// Reads bridge calls one after another, keeping its buffers from one to the next (one
// reader per webview, used on one thread). The usual call is read by a fast reader that checks
// the whole text at once; every other text by the JSON library's reader, which words the
// refusals. Both are strict and accept the same texts.
class BridgeMessageReader {
 public:
  BridgeMessageReader();
  ~BridgeMessageReader();
  BridgeMessageReader(const BridgeMessageReader&) = delete;
  BridgeMessageReader& operator=(const BridgeMessageReader&) = delete;

  // The parsed call with its bytes in place (`parts`: those that came beside the text), or the
  // text the page is answered with: "malformed bridge message", or an argument error for
  // arguments nested too deep.
  Result<BridgeMessage> read(std::string_view href, const BridgeCallText& call,
                             std::vector<RawBytes> parts = {});

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

// A message of one call, read by a reader of its own (several calls are malformed here).
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// Writes into `out` (replacing what it held; its capacity is reused) the answer as the page
// reads it: the call id, "\n", then "1" and the value's JSON text, or "0" and the error text
// (with its length: a NUL inside does not cut it).
void encode_bridge_answer(std::string& out, std::string_view id, const Result<Json>& answer);

}  // namespace kwenlo::shell
