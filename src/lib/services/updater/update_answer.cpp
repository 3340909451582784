/*
 * Parses and checks the update server's JSON answer, then decides whether it offers a newer
 * version. The three required fields must be texts and the two optional ones texts or null. Only
 * after that is the version compared and the address checked.
 */
#include "lib/services/updater/update_answer.hpp"

#include <fmt/format.h>

#include "platform/shell/config.hpp"

namespace kwenlo::services {

Result<std::optional<UpdateOffer>> read_update_answer(std::span<const std::uint8_t> body,
                                                      std::string_view current_version) {
  // Parsing is done without exceptions: a malformed body gives a discarded value, which is not an
  // object and so is refused below.
  const Json answer = Json::parse(body.begin(), body.end(), nullptr, false);
  auto bad = [](std::string_view why) {
    return fail(fmt::format("invalid update answer: {}", why));
  };
  if (!answer.is_object()) return bad("not a JSON object");
  for (const char* key : {"version", "url", "signature"}) {
    if (!answer.contains(key) || !answer[key].is_string()) {
      return bad(fmt::format("`{}` is missing or not a text", key));
    }
  }
  for (const char* key : {"notes", "date"}) {
    if (answer.contains(key) && !answer[key].is_string() && !answer[key].is_null()) {
      return bad(fmt::format("`{}` is not a text", key));
    }
  }
  std::string version = answer["version"].get<std::string>();
  if (version.starts_with('v')) version.erase(0, 1);
  auto offered = shell::SemVer::parse(version);
  if (!offered) return bad(fmt::format("version `{}` is not a semantic version", version));
  auto current = shell::SemVer::parse(current_version);
  // When the current version does not parse, any valid offered version counts as newer. Example:
  // offered "v1.2.0" becomes "1.2.0", and with current "1.2.0" no offer is returned.
  if (current && *offered <= *current) return std::optional<UpdateOffer>();
  std::string url = answer["url"].get<std::string>();
  if (!url.starts_with("https://")) return bad("`url` is not an https address");
  auto text_or_null = [&](const char* key) {
    return answer.contains(key) ? answer[key] : Json(nullptr);
  };
  return std::optional<UpdateOffer>(
      UpdateOffer{.version = std::move(version),
                  .notes = text_or_null("notes"),
                  .date = text_or_null("date"),
                  .url = std::move(url),
                  .signature = answer["signature"].get<std::string>()});
}

}  // namespace kwenlo::services
