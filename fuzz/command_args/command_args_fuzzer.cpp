// The command argument reader and the tray record, from arbitrary JSON. The input is parsed as
// the arguments of a call (and, when it is no object, wrapped as the value of every key), then
// read the way each own command reads its arguments, with both wordings of null. No reading may
// crash, every failure is an "invalid args" text naming the key and the command, and a value
// that is read comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "../common/command_readers.hpp"
#include "lib/tray/tray_state.hpp"
#include "platform/shell/command_args.hpp"

namespace {

using namespace kwenlo;
using shell::NullWording;

// The value readers on one value: what they accept must be what the value holds.
void read_value(const Json& value) {
  for (const auto wording : {NullWording::UnitValue, NullWording::Null}) {
    (void)shell::describe_json_value(value, wording);
    if (auto text = shell::read_text(value, wording); text && *text != value.get<std::string>()) {
      std::abort();
    }
    if (auto text = shell::read_optional_text(value, wording);
        text && text->has_value() && **text != value.get<std::string>()) {
      std::abort();
    }
    if (auto number = shell::read_i64(value, wording); number && Json(*number) != value) {
      std::abort();
    }
    if (auto number = shell::read_u32(value, wording); number && Json(*number) != value) {
      std::abort();
    }
    if (auto state = app::read_tray_state_value(value, wording); state) {
      // Read back from its own object form, the record is the same.
      const Json again = {
          {"tooltip", state->tooltip},
          {"statusLine", state->status_line ? Json(*state->status_line) : Json()},
          {"updateLabel", state->update_label ? Json(*state->update_label) : Json()},
          {"showLabel", state->show_label},
          {"quitLabel", state->quit_label},
          {"unreadTotal", state->unread_total}};
      auto reread = app::read_tray_state_value(again, wording);
      if (!reread || !(*reread == *state)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  read_value(value);

  shell::CommandCall call;
  for (const char* name :
       {"sync_tray_state", "tray_show_window", "activate_bundle", "install_android_update"}) {
    call.name = name;
    if (value.is_object()) {
      call.args = value;
    } else {
      Json wrapped = Json::object();
      for (const char* key :
           {"payload", "windowLabel", "zipPath", "url", "checksum", "downloadId", "unreadTotal"}) {
        wrapped[key] = value;
      }
      call.args = std::move(wrapped);
    }
    fuzz::read_every_argument(call);
  }
  // The same bytes as a raw payload: every reader answers with the bytes-payload detail.
  call.args = shell::RawBytes(data, data + size);
  fuzz::read_every_argument(call);
  return 0;
}
