// The update server's answer, from arbitrary bytes: read as the updater reads it for a program
// of version 1.2.16. No reading may crash; a failure is an "invalid update answer" text; an
// offer is newer than the running version, points to an http or https address and carries
// texts or nulls only.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/services/updater/update_answer.hpp"
#include "platform/shell/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kwenlo;
  auto offer = services::read_update_answer(std::span(data, size), "1.2.16");
  if (!offer) {
    if (!offer.error().starts_with("invalid update answer: ")) std::abort();
    return 0;
  }
  if (!*offer) return 0;
  const auto& o = **offer;
  auto version = shell::SemVer::parse(o.version);
  auto current = shell::SemVer::parse("1.2.16");
  if (!version || !current || !(*version > *current)) std::abort();
  if (!o.url.starts_with("http://") && !o.url.starts_with("https://")) std::abort();
  for (const Json* field : {&o.notes, &o.date}) {
    if (!field->is_string() && !field->is_null()) std::abort();
  }
  return 0;
}
