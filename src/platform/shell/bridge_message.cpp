#include "platform/shell/bridge_message.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <simdjson.h>

#include "platform/shell/call_bytes.hpp"
#include "platform/shell/command_args.hpp"
#include "platform/shell/json_text.hpp"

namespace kwenlo::shell {
namespace {

// Builds the call's value as the JSON library's own DOM builder does, with two differences:
// nesting deeper than the limit stops the parse before anything is built below it, and strings
// move out of the reader's buffer instead of being copied (a 1 MB argument costs one buffer,
// not two). It also notes the command name and the argument being read, so that the refusal
// can name them.
class CallBuilder {
 public:
  explicit CallBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return put(value) != nullptr;
  }
  bool string(Json::string_t& value) {
    if (open_.size() == 1 && top_key_ == "cmd") command_ = value;
    return put(std::move(value)) != nullptr;
  }
  bool binary(Json::binary_t& value) { return put(std::move(value)) != nullptr; }
  bool start_object(std::size_t) { return enter(Json::value_t::object); }
  bool key(Json::string_t& name) {
    if (open_.size() == 1) top_key_ = name;
    if (open_.size() == 2 && top_key_ == "args") arg_key_ = name;
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return enter(Json::value_t::array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& command() const { return command_; }
  const std::string& arg_key() const { return arg_key_; }

 private:
  template <class Value>
  Json* put(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(Json(std::forward<Value>(value)));
      return &container.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  bool enter(Json::value_t kind) {
    // The call object is level 1 and the arguments' object level 2.
    if (open_.size() + 1 > kMaxArgumentDepth + 2) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(put(kind));
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;  // the arrays and objects being filled, innermost last
  Json* member_ = nullptr;   // the object member whose value comes next
  bool too_deep_ = false;
  std::string top_key_;
  std::string arg_key_;
  std::string command_;
};

Result<RawBytes> decode_base64(std::string_view encoded) {
  if (encoded.find('\0') != std::string_view::npos) return fail("malformed bridge message");
  // Decoded straight into the call's buffer: three bytes for every four characters at most.
  RawBytes bytes(encoded.size() / 4 * 3 + 3);
  gint state = 0;
  guint save = 0;
  bytes.resize(g_base64_decode_step(encoded.data(), encoded.size(), bytes.data(), &state, &save));
  return bytes;
}

// The JSON library's value of a value that the fast reader has checked. Nesting is bounded by
// the reader's depth limit.
Json to_json(simdjson::dom::element value) {
  using Kind = simdjson::dom::element_type;
  switch (value.type()) {
    case Kind::ARRAY: {
      Json array = Json::array();
      auto& items = array.get_ref<Json::array_t&>();
      // Taken out of the result first: iterating the result's own value would outlive it.
      const simdjson::dom::array source = value.get_array().value_unsafe();
      for (simdjson::dom::element item : source) items.push_back(to_json(item));
      return array;
    }
    case Kind::OBJECT: {
      Json object = Json::object();
      auto& members = object.get_ref<Json::object_t&>();
      // A repeated key keeps its last value, as the library's own reader does.
      const simdjson::dom::object source = value.get_object().value_unsafe();
      for (auto member : source) {
        members.insert_or_assign(std::string(member.key), to_json(member.value));
      }
      return object;
    }
    case Kind::INT64: {
      // The library reads every integer without a sign as unsigned.
      const std::int64_t number = value.get_int64().value_unsafe();
      return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
    }
    case Kind::UINT64:
      return Json(value.get_uint64().value_unsafe());
    case Kind::DOUBLE:
      return Json(value.get_double().value_unsafe());
    case Kind::STRING:
      return Json(std::string(value.get_string().value_unsafe()));
    case Kind::BOOL:
      return Json(value.get_bool().value_unsafe());
    case Kind::NULL_VALUE:
      break;
  }
  return Json(nullptr);
}

// The usual call, read by the fast reader: an object with a string "cmd" and "bytes" (a string)
// or "args" or neither. Anything else, and every text the fast reader refuses, is left to the
// library's reader, which decides it and words the refusal; both readers are strict, so they
// accept the same texts.
std::optional<BridgeMessage> read_usual_call(simdjson::dom::parser& parser, std::string_view body) {
  simdjson::dom::element root;
  if (parser.parse(body.data(), body.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::dom::object call;
  if (root.get_object().get(call) != simdjson::SUCCESS) return std::nullopt;
  std::optional<simdjson::dom::element> cmd, bytes, args;
  for (auto member : call) {
    if (member.key == "cmd") cmd = member.value;
    if (member.key == "bytes") bytes = member.value;
    if (member.key == "args") args = member.value;
  }
  std::string_view name;
  if (!cmd || cmd->get_string().get(name) != simdjson::SUCCESS) return std::nullopt;
  BridgeMessage message;
  message.name = std::string(name);
  if (bytes) {
    std::string_view encoded;
    if (bytes->get_string().get(encoded) != simdjson::SUCCESS) return std::nullopt;
    auto decoded = decode_base64(encoded);
    if (!decoded) return std::nullopt;
    message.args = std::move(*decoded);
  } else if (args) {
    message.args = to_json(*args);
  } else {
    message.args = Json::object();
  }
  return message;
}

// The library's reader: slower, but it words every refusal (the depth limit's names the
// command and the argument).
Result<BridgeMessage> read_with_library(std::string_view body) {
  Json call;
  CallBuilder builder(call);
  const bool parsed = Json::sax_parse(body.begin(), body.end(), &builder);
  if (builder.too_deep()) {
    return fail(invalid_args_text(
        builder.arg_key(), builder.command(),
        fmt::format("arguments nested more than {} levels deep", kMaxArgumentDepth)));
  }
  if (!parsed || !call.is_object()) return fail("malformed bridge message");
  auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) return fail("malformed bridge message");

  BridgeMessage message;
  message.name = std::move(cmd->get_ref<std::string&>());
  if (auto bytes = call.find("bytes"); bytes != call.end()) {
    if (!bytes->is_string()) return fail("malformed bridge message");
    auto decoded = decode_base64(bytes->get_ref<const std::string&>());
    if (!decoded) return fail(decoded.error());
    message.args = std::move(*decoded);
  } else if (auto args = call.find("args"); args != call.end()) {
    message.args = std::move(*args);  // moved, never copied: a copy recurses
  } else {
    message.args = Json::object();
  }
  return message;
}

// The fast reader's buffers grow to the largest message read; past this they are given back.
constexpr std::size_t kKeptCapacity = 4u << 20;
constexpr std::size_t kInitialCapacity = 64u << 10;

}  // namespace

std::optional<BridgeCalls> split_bridge_message(std::string_view text) {
  const auto href_end = text.find('\n');
  if (href_end == std::string_view::npos) return std::nullopt;
  BridgeCalls split{.href = text.substr(0, href_end), .calls = {}};
  std::string_view rest = text.substr(href_end + 1);
  const auto first_id_end = rest.find('\n');
  if (first_id_end == std::string_view::npos || first_id_end == 0) return std::nullopt;
  // Cuts the next line off `rest`; the last line runs to the end of the text.
  bool more = true;
  const auto line = [&rest, &more]() {
    const auto end = rest.find('\n');
    const std::string_view taken = rest.substr(0, end);
    more = end != std::string_view::npos;
    rest = more ? rest.substr(end + 1) : std::string_view();
    return taken;
  };
  do {
    BridgeCallText call;
    call.id = line();
    if (more) call.body = line();
    if (split.calls.size() == kMaxCallsPerMessage) return std::nullopt;
    split.calls.push_back(call);
  } while (more);
  return split;
}

std::optional<BridgeCallText> split_bridge_call(std::string_view text) {
  const auto id_end = text.find('\n');
  if (id_end == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(id_end + 1);
  if (body.find('\n') != std::string_view::npos) return std::nullopt;
  return BridgeCallText{.id = text.substr(0, id_end), .body = body};
}

std::optional<std::uint64_t> bridge_collect_number(std::string_view text) {
  const auto href_end = text.find('\n');
  if (href_end == std::string_view::npos) return std::nullopt;
  const std::string_view tail = text.substr(href_end + 1);
  // Numbers are above 0 and below 2^53 (at most sixteen digits), written without leading zeros.
  if (tail.size() < 2 || tail.size() > 17 || tail[0] != '~' || tail[1] == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (char c : tail.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

struct BridgeMessageReader::Buffers {
  simdjson::dom::parser parser;

  Buffers() { reset(); }
  void reset() {
    parser = simdjson::dom::parser();
    // The call object and the arguments' object come on top of the arguments' own nesting.
    // Should this fail, every message goes to the library's reader.
    const simdjson::error_code allocated = parser.allocate(kInitialCapacity, kMaxArgumentDepth + 2);
    (void)allocated;
  }
};

BridgeMessageReader::BridgeMessageReader() : buffers_(std::make_unique<Buffers>()) {}
BridgeMessageReader::~BridgeMessageReader() = default;

Result<BridgeMessage> BridgeMessageReader::read(std::string_view href, const BridgeCallText& call,
                                                std::vector<RawBytes> parts) {
  // No id, nothing to answer under; no text, no call (and no buffer to hand the fast reader).
  if (call.id.empty() || call.body.empty()) return fail("malformed bridge message");
  std::optional<BridgeMessage> usual = read_usual_call(buffers_->parser, call.body);
  if (buffers_->parser.capacity() > kKeptCapacity) buffers_->reset();
  Result<BridgeMessage> message =
      usual ? Result<BridgeMessage>(std::move(*usual)) : read_with_library(call.body);
  if (!message) return message;
  if (!parts.empty() || may_hold_bytes_marks(call.body)) {
    if (auto placed = place_call_bytes(message->args, std::move(parts)); !placed) {
      return fail(placed.error());
    }
  }
  message->href = std::string(href);
  message->id = std::string(call.id);
  return message;
}

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  const auto split = split_bridge_message(text);
  if (!split || split->calls.size() != 1) return fail("malformed bridge message");
  BridgeMessageReader reader;
  return reader.read(split->href, split->calls.front());
}

void encode_bridge_answer(std::string& out, std::string_view id, const Result<Json>& answer) {
  out.clear();
  out.append(id);
  if (answer) {
    out.append("\n1");
    append_json_text(out, *answer);
  } else {
    out.append("\n0");
    out.append(answer.error());
  }
}

}  // namespace kwenlo::shell
