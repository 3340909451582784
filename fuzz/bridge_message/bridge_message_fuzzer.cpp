// The host's side of the bridge, from arbitrary bytes and from arbitrary JSON: the split of a
// page's message into its calls and the one parse of each, the answer text, and the own
// commands' argument readers (the tray record included) on whatever the parse lets through. Nothing
// may crash or recurse without bound; a message is either refused with the bridge's texts or read
// exactly as sent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../common/command_readers.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/call_bytes.hpp"

namespace {

using namespace kwenlo;

// Nesting of arrays and objects, counted without recursion (0 for a scalar).
std::size_t depth_of(const Json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> stack = {{&root, 0}};
  while (!stack.empty()) {
    auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& item : *value) stack.emplace_back(&item, depth + 1);
  }
  return deepest;
}

// Whether bytes stand anywhere in the value, counted without recursion.
bool holds_bytes(const Json& root) {
  std::vector<const Json*> stack = {&root};
  while (!stack.empty()) {
    const Json* value = stack.back();
    stack.pop_back();
    if (value->is_binary()) return true;
    if (value->is_structured()) {
      for (const Json& item : *value) stack.push_back(&item);
    }
  }
  return false;
}

bool is_refusal(const std::string& error) {
  if (error == "malformed bridge message") return true;
  return error.starts_with("invalid args `") &&
         error.ends_with("arguments nested more than 128 levels deep");
}

// A reader kept from input to input, as the host keeps one per webview: what it reads must be
// what a reader made for the message reads (one per message, not per call: a reader's buffers
// cost about half a megabyte to make, and a message may hold a call per two lines).
bool same(const Result<shell::BridgeMessage>& a, const Result<shell::BridgeMessage>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  return a->href == b->href && a->id == b->id && a->name == b->name && a->args == b->args;
}

// Reads one call as the host does; checks what it may check; returns the arguments read.
const Json* read_call(shell::BridgeMessageReader& fresh, std::string_view href,
                      const shell::BridgeCallText& text, Result<shell::BridgeMessage>& parsed) {
  static shell::BridgeMessageReader kept;
  parsed = fresh.read(href, text);
  if (!same(kept.read(href, text), parsed)) std::abort();
  std::string answer;
  if (!parsed) {
    if (!is_refusal(parsed.error())) std::abort();
    // The refusal reaches the page whole, NUL characters included, behind the call id.
    shell::encode_bridge_answer(answer, text.id, fail(parsed.error()));
    if (answer != std::string(text.id) + "\n0" + parsed.error()) std::abort();
    return nullptr;
  }
  if (parsed->href != href || text.id.empty() || parsed->id != text.id) std::abort();
  shell::CommandCall call;
  call.name = parsed->name;
  call.args = parsed->args;
  fuzz::read_every_argument(call);
  auto* args = std::get_if<Json>(&parsed->args);
  if (!args) return nullptr;
  if (depth_of(*args) > shell::kMaxArgumentDepth + 1) std::abort();
  // The answer carrying the arguments back is the JSON library's own text of them, and reads as
  // the same value (bytes put in place of their marks excepted: JSON has no bytes).
  shell::encode_bridge_answer(answer, parsed->id, *args);
  const std::string head = parsed->id + "\n1";
  if (!answer.starts_with(head)) std::abort();
  const std::string_view written = std::string_view(answer).substr(head.size());
  if (written != args->dump(-1, ' ', false, Json::error_handler_t::replace)) std::abort();
  if (!holds_bytes(*args) && Json::parse(written, nullptr, false) != *args) std::abort();
  return args;
}

// Splits a message into its calls and reads each; returns the last call's arguments.
const Json* read_message(shell::BridgeMessageReader& fresh, std::string_view text,
                         Result<shell::BridgeMessage>& parsed) {
  const auto split = shell::split_bridge_message(text);
  if (!split) {
    // Without an address and a first call id there is no call to answer; too many calls are
    // refused whole.
    if (text.find('\n') != std::string_view::npos) {
      const auto rest = text.substr(text.find('\n') + 1);
      const auto lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
      const bool too_many = (lines + 1) / 2 > shell::kMaxCallsPerMessage;
      if (rest.find('\n') != std::string_view::npos && !rest.starts_with('\n') && !too_many) {
        std::abort();
      }
    }
    return nullptr;
  }
  // The address, then the calls' ids and JSON texts, are the text's lines: nothing is lost or
  // added (a last call may end at its id).
  std::string lines(split->href);
  for (const auto& call : split->calls) {
    lines.append("\n").append(call.id).append("\n").append(call.body);
  }
  if (lines != text && lines != std::string(text) + "\n") std::abort();
  const Json* args = nullptr;
  for (const auto& call : split->calls) args = read_call(fresh, split->href, call, parsed);
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Result<shell::BridgeMessage> parsed = fail("");
  // One fresh reader for the input, as for one message.
  shell::BridgeMessageReader fresh;
  // The input as a whole message.
  (void)read_message(fresh, input, parsed);
  // The input as one call beside its frame's address: its id and JSON lines, nothing lost.
  if (const auto call = shell::split_bridge_call(input)) {
    if (std::string(call->id) + "\n" + std::string(call->body) != input ||
        call->body.find('\n') != std::string_view::npos) {
      std::abort();
    }
    (void)read_call(fresh, "h", *call, parsed);
  } else if (std::count(input.begin(), input.end(), '\n') == 1) {
    std::abort();
  }
  // The input as a request for the rest of a message's answers: taken only as sent.
  if (const auto number = shell::bridge_collect_number(input)) {
    if (input.substr(input.find('\n') + 1) != "~" + std::to_string(*number)) std::abort();
  }

  // The input as the arguments of a call: a JSON value by itself is read back unchanged, or
  // refused for its depth; with marks of bytes in it, they are put in place or refused.
  // (The JSON library skips a byte order mark at the start of a text, not inside one, and
  // takes a NUL character for the end of the text.)
  if (input.starts_with("\xEF\xBB\xBF") || input.find('\0') != std::string_view::npos) return 0;
  const Json value = Json::parse(input, nullptr, false);
  if (value.is_discarded()) return 0;
  // One line, as the page's encoder writes it: outside strings, where alone valid JSON can
  // have a line break, it is white space like a blank.
  std::string line(input);
  std::replace(line.begin(), line.end(), '\n', ' ');
  const std::string message =
      "kwenlo://localhost/\n7\n{\"cmd\":\"sync_tray_state\",\"args\":" + line + "}";
  shell::BridgeMessageReader for_arguments;
  const Json* args = read_message(for_arguments, message, parsed);
  if (depth_of(value) > shell::kMaxArgumentDepth + 1) {
    if (parsed || !parsed.error().starts_with("invalid args")) std::abort();
  } else if (shell::may_hold_bytes_marks(line)) {
    // Marks of bytes are put in place (the value then holds bytes) or refused as malformed.
    if (!parsed && parsed.error() != "malformed bridge message") std::abort();
  } else if (!args || *args != value) {
    std::abort();
  }
  return 0;
}
