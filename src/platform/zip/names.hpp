#pragma once
// How entry names of a ZIP archive are decoded, and which of them may be written to disk.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kwenlo::zip {

// UTF-8 with each invalid sequence (its maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Code page 437 to UTF-8; bytes below 0x80 are taken unchanged.
std::string cp437_to_utf8(std::span<const std::uint8_t> bytes);

// A folder entry is one whose name ends in "/" or "\".
bool is_folder_name(std::string_view name);

// The name unchanged when it is a safe relative path: no NUL, no drive designation, not rooted,
// and no ".." component that climbs above the start. Both "/" and "\" separate components.
std::optional<std::string> safe_relative_path(std::string_view name);

// The form of a safe relative path that a Linux file system should be given: components joined
// with "/", "." dropped and ".." resolved textually, as Windows resolves them before the file
// system sees the name. The result never climbs out and is empty for the start folder itself.
std::string local_relative_path(std::string_view safe_path);

}  // namespace kwenlo::zip
