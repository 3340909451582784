/*
 * Runs the page's clipboard commands. Only write_text exists; any other name fails as not found.
 * It reads the text argument, hands it to the writer, and answers null or the reader's or writer's
 * error text.
 */
#include "lib/services/clipboard/clipboard_service.hpp"

#include <fmt/format.h>

#include "platform/shell/service_args.hpp"

namespace kwenlo::services::clipboard {

Result<Json> run_clipboard_command(std::string_view command, const Json& args,
                                   const TextWriter& write_text) {
  if (command != "write_text") return fail(fmt::format("Command {} not found", command));
  auto text = shell::ArgReader(command, args).text("text");
  if (!text) return fail(text.error());
  auto written = write_text(std::move(*text));
  if (!written) return fail(written.error());
  return Json(nullptr);
}

}  // namespace kwenlo::services::clipboard
