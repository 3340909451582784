#pragma once
// The page may read the bundle folders but never change them: a script injected into the page
// that could rewrite the bundle in use (or the one being unpacked, or the one kept during a
// swap) would run as the local page at every later start without the archive's checksum ever
// being tested. Only the bundle commands write there; the page keeps writing its downloaded
// archives into the bundle folder itself, beside them.
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/beneath.hpp"

namespace kwenlo::services::fs {

// The refusal when `target` is one of the program's bundle work folders or lies inside one;
// `path` is the path as the page gave it.
std::optional<std::string> bundle_write_refusal(const kwenlo::fs::BeneathPath& target,
                                                std::string_view identifier, std::string_view path);

}  // namespace kwenlo::services::fs
