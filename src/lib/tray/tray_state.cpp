#include "lib/tray/tray_state.hpp"

#include <array>
#include <functional>
#include <string_view>

namespace kwenlo::app {
namespace {

using shell::NullWording;

constexpr std::string_view kRecordName = "struct TrayStatePayload";
constexpr std::size_t kFieldCount = 6;

// One field: its key and how its JSON value is stored into the record.
struct Field {
  std::string_view key;
  Result<void> (*read)(TrayStatePayload&, const Json&, NullWording);
};

template <std::string TrayStatePayload::*member>
Result<void> read_text_into(TrayStatePayload& record, const Json& value, NullWording wording) {
  auto text = shell::read_text(value, wording);
  if (!text) return fail(text.error());
  record.*member = std::move(*text);
  return {};
}

template <std::optional<std::string> TrayStatePayload::*member>
Result<void> read_optional_into(TrayStatePayload& record, const Json& value, NullWording wording) {
  auto text = shell::read_optional_text(value, wording);
  if (!text) return fail(text.error());
  record.*member = std::move(*text);
  return {};
}

Result<void> read_unread_total(TrayStatePayload& record, const Json& value, NullWording wording) {
  auto total = shell::read_u32(value, wording);
  if (!total) return fail(total.error());
  record.unread_total = *total;
  return {};
}

// In record order: the positions of the array form.
constexpr std::array<Field, kFieldCount> kFields = {{
    {"tooltip", &read_text_into<&TrayStatePayload::tooltip>},
    {"statusLine", &read_optional_into<&TrayStatePayload::status_line>},
    {"updateLabel", &read_optional_into<&TrayStatePayload::update_label>},
    {"showLabel", &read_text_into<&TrayStatePayload::show_label>},
    {"quitLabel", &read_text_into<&TrayStatePayload::quit_label>},
    {"unreadTotal", &read_unread_total},
}};

// The members of an object are met in the byte order of their keys, unknown ones skipped
// unseen, so only the known keys' order matters: this is that order. Visiting them by look-up
// keeps the outcome independent of how the JSON library orders its members.
constexpr std::array<std::size_t, kFieldCount> kKeyOrder = {4, 3, 1, 0, 5, 2};

// The required fields, in the order in which a missing one is reported.
constexpr std::array<std::size_t, 4> kRequired = {0, 3, 4, 5};

}  // namespace

TrayStatePayload default_tray_state() {
  return TrayStatePayload{.tooltip = "Dovrin",
                          .status_line = std::nullopt,
                          .update_label = std::nullopt,
                          .show_label = "Show",
                          .quit_label = "Quit",
                          .unread_total = 0};
}

Result<TrayStatePayload> parse_tray_state_array(const Json::array_t& elements,
                                                NullWording null_wording) {
  TrayStatePayload record;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (i == elements.size()) {
      return fail(
          shell::invalid_length_detail(elements.size(), "struct TrayStatePayload with 6 elements"));
    }
    if (auto read = kFields[i].read(record, elements[i], null_wording); !read) {
      return fail(read.error());
    }
  }
  if (elements.size() > kFieldCount) {
    return fail(shell::invalid_length_detail(elements.size(), "fewer elements in array"));
  }
  return record;
}

Result<TrayStatePayload> parse_tray_state_object(const Json::object_t& members,
                                                 NullWording null_wording) {
  TrayStatePayload record;
  std::array<bool, kFieldCount> present{};
  for (std::size_t index : kKeyOrder) {
    auto found = members.find(std::string(kFields[index].key));
    if (found == members.end()) continue;
    if (auto read = kFields[index].read(record, found->second, null_wording); !read) {
      return fail(read.error());
    }
    present[index] = true;
  }
  for (std::size_t index : kRequired) {
    if (!present[index]) return fail(shell::missing_field_detail(kFields[index].key));
  }
  return record;
}

Result<TrayStatePayload> read_tray_state_value(const Json& value, NullWording null_wording) {
  if (value.is_array()) {
    return parse_tray_state_array(value.get_ref<const Json::array_t&>(), null_wording);
  }
  if (value.is_object()) {
    return parse_tray_state_object(value.get_ref<const Json::object_t&>(), null_wording);
  }
  return fail(shell::invalid_type_detail(value, kRecordName, null_wording));
}

Result<TrayStatePayload> read_tray_state_payload(const shell::CommandCall& call) {
  return shell::command_arg<TrayStatePayload>(call, "payload");
}

}  // namespace kwenlo::app
