#include "platform/shell/bridge_message.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "platform/shell/command_args.hpp"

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

Result<RawBytes> decode_base64(const std::string& encoded) {
  if (encoded.find('\0') != std::string::npos) return fail("malformed bridge message");
  // Decoded straight into the call's buffer: three bytes for every four characters at most.
  RawBytes bytes(encoded.size() / 4 * 3 + 3);
  gint state = 0;
  guint save = 0;
  bytes.resize(g_base64_decode_step(encoded.data(), encoded.size(), bytes.data(), &state, &save));
  return bytes;
}

}  // namespace

std::optional<std::string_view> bridge_message_id(std::string_view text) {
  const auto href_end = text.find('\n');
  if (href_end == std::string_view::npos) return std::nullopt;
  const auto id_end = text.find('\n', href_end + 1);
  if (id_end == std::string_view::npos || id_end == href_end + 1) return std::nullopt;
  return text.substr(href_end + 1, id_end - href_end - 1);
}

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  const auto id = bridge_message_id(text);
  if (!id) return fail("malformed bridge message");
  const auto href_end = text.find('\n');
  const auto id_end = href_end + 1 + id->size();

  Json call;
  CallBuilder builder(call);
  const std::string_view body = text.substr(id_end + 1);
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
  message.href = std::string(text.substr(0, href_end));
  message.id = std::string(*id);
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

void encode_bridge_answer(std::string& out, std::string_view id, const Result<Json>& answer) {
  out.clear();
  out.append(id);
  if (answer) {
    out.append("\n1");
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(*answer, false, false, 0);
  } else {
    out.append("\n0");
    out.append(answer.error());
  }
}

}  // namespace kwenlo::shell
