#include "platform/shell/bridge_message.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "platform/shell/command_args.hpp"

namespace kwenlo::shell {
namespace {

// The DOM builder of the JSON library, stopped at the depth limit. It also notes the command
// name and the argument being read, so that the refusal can name them.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit DepthLimitedBuilder(Json& root) : Base(root, false) {}

  bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool key(string_t& name) {
    if (depth_ == 1) top_key_ = name;
    if (depth_ == 2 && top_key_ == "args") arg_key_ = name;
    return Base::key(name);
  }
  bool string(string_t& value) {
    if (depth_ == 1 && top_key_ == "cmd") command_ = value;
    return Base::string(value);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& command() const { return command_; }
  const std::string& arg_key() const { return arg_key_; }

 private:
  bool enter() {
    // The call object is level 1 and the arguments' object level 2.
    if (++depth_ > kMaxArgumentDepth + 2) too_deep_ = true;
    return !too_deep_;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string top_key_;
  std::string arg_key_;
  std::string command_;
};

Result<RawBytes> decode_base64(const std::string& encoded) {
  if (encoded.find('\0') != std::string::npos) return fail("malformed bridge message");
  gsize length = 0;
  guchar* decoded = g_base64_decode(encoded.c_str(), &length);
  RawBytes bytes(decoded, decoded + length);
  g_free(decoded);
  return bytes;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  const auto href_end = text.find('\n');
  const auto id_end = href_end == std::string_view::npos ? href_end : text.find('\n', href_end + 1);
  if (id_end == std::string_view::npos) return fail("malformed bridge message");

  Json call;
  DepthLimitedBuilder builder(call);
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

std::string encode_bridge_answer(const Result<Json>& answer) {
  std::string text;
  if (answer) {
    text = "1";
    nlohmann::detail::serializer<Json> out(nlohmann::detail::output_adapter<char>(text), ' ',
                                           Json::error_handler_t::replace);
    out.dump(*answer, false, false, 0);
  } else {
    text.reserve(answer.error().size() + 1);
    text = "0";
    text += answer.error();
  }
  return text;
}

}  // namespace kwenlo::shell
