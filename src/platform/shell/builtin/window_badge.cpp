#include "platform/shell/builtin/window_badge.hpp"

#include <fmt/format.h>

#include "platform/shell/command_args.hpp"

namespace kwenlo::shell::builtin {

Result<Json> run_badge_command(std::string_view command, const Json& args, const BadgeSink& sink) {
  if (command == "set_badge_count") {
    // {"value": n} shows n; null, absent or 0 takes the badge away. A negative count is no
    // count: docks would show it as it stands.
    std::optional<std::int64_t> count;
    if (args.is_object() && args.contains("value") && !args["value"].is_null()) {
      auto value = read_i64(args["value"], NullWording::Null);
      if (!value) return fail(invalid_args_text("value", command, value.error()));
      if (*value < 0) {
        return fail(invalid_args_text(
            "value", command,
            invalid_value_detail(args["value"], "a count of 0 or more", NullWording::Null)));
      }
      if (*value != 0) count = *value;
    }
    auto shown = sink(count);
    if (!shown) return fail(shown.error());
    return Json(nullptr);
  }
  if (command == "set_badge_label" || command == "set_overlay_icon") {
    // No Linux desktop shows a text badge or an overlay on the launcher icon.
    return Json(nullptr);
  }
  return fail(fmt::format("Command {} not found", command));
}

}  // namespace kwenlo::shell::builtin
