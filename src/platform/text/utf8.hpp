#pragma once
// UTF-8 as the program reads it: checking, decoding one character, and repairing bytes that
// should be UTF-8 into valid text. One decoder serves all three.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kwenlo::text {

struct Utf8Char {
  char32_t value;
  std::size_t length;  // bytes taken by the sequence
};

// The well-formed sequence that starts at `pos`, or none; on none, `bad_length` (when given)
// receives the length of the maximal ill-formed subpart there (at least 1).
std::optional<Utf8Char> utf8_char_at(std::string_view bytes, std::size_t pos,
                                     std::size_t* bad_length = nullptr);

// The well-formed sequence that ends the text, or none.
std::optional<Utf8Char> utf8_last_char(std::string_view bytes);

// Whether every byte belongs to a well-formed sequence. NUL is a character like any other.
bool utf8_valid(std::string_view bytes);

// Every ill-formed sequence becomes U+FFFD, one per maximal ill-formed subpart (the Unicode
// recommended practice); NUL bytes and well-formed sequences are kept as they are.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kwenlo::text
