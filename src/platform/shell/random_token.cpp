/*
 * Builds an unguessable hex token from 16 system-random bytes.
 */
#include "platform/shell/random_token.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "platform/crypto/system_random.hpp"

namespace kwenlo::shell {

std::string random_token() {
  std::array<unsigned char, 16> raw{};
  crypto::system_random(std::as_writable_bytes(std::span(raw)));
  std::string token;
  // Two zero-padded digits per byte, e.g. 0x0a as "0a".
  for (unsigned char c : raw) token += fmt::format("{:02x}", c);
  return token;
}

}  // namespace kwenlo::shell
