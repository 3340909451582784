#pragma once
// A page's text, as the engine hands it over in UTF-16, written as UTF-8 straight into the
// memory file that carries it to the host.
#include <cstddef>
#include <optional>
#include <span>

namespace kwenlo::gtk {

// Writes `units` into `out` as UTF-8, a lone surrogate as U+FFFD; `out` has room for three
// bytes a unit. The number of bytes written, or nothing when the conversion failed.
std::optional<std::size_t> write_utf8(std::span<const char16_t> units, std::span<char> out);

}  // namespace kwenlo::gtk
