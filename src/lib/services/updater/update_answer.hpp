#pragma once
// Reading the update server's answer (our own small JSON document):
// {"version", "notes", "date", "url", "signature"}. It comes from the network, so every field
// is checked before anything is kept of it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::services {

struct UpdateOffer {
  std::string version;  // without a leading "v"
  Json notes;           // a text or null
  Json date;            // a text or null
  std::string url;      // https
  std::string signature;
};

// The offer, none when the offered version is not newer than `current_version`, or
// "invalid update answer: …".
Result<std::optional<UpdateOffer>> read_update_answer(std::span<const std::uint8_t> body,
                                                      std::string_view current_version);

}  // namespace kwenlo::services
