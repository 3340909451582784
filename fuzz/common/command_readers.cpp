/*
 * Checks each own command's argument readers on one call. `read_arg` reads a key as one type and
 * accepts either success or an error text that begins with the prefix naming key and command.
 * `read_every_argument` runs it over every key with both null wordings.
 */
#include "command_readers.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "lib/tray/tray_state.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::fuzz {
namespace {

using shell::NullWording;

template <class T>
void read_arg(const shell::CommandCall& call, std::string_view key, NullWording wording) {
  const auto read = shell::command_arg<T>(call, key, wording);
  if (read) return;
  const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", key, call.name);
  // A failure that lacks the prefix, or ends right after it with no detail, stops the fuzzer.
  if (!read.error().starts_with(prefix) || read.error().size() == prefix.size()) std::abort();
}

}  // namespace

void read_every_argument(const shell::CommandCall& call) {
  for (const auto wording : {NullWording::UnitValue, NullWording::Null}) {
    read_arg<std::string>(call, "windowLabel", wording);
    read_arg<std::string>(call, "zipPath", wording);
    read_arg<std::string>(call, "url", wording);
    read_arg<std::optional<std::string>>(call, "checksum", wording);
    read_arg<std::int64_t>(call, "downloadId", wording);
    read_arg<std::uint32_t>(call, "unreadTotal", wording);
    read_arg<app::TrayStatePayload>(call, "payload", wording);
  }
  (void)app::read_tray_state_payload(call);
}

}  // namespace kwenlo::fuzz
