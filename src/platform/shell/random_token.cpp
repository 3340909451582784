#include "platform/shell/random_token.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include "platform/process/panic.hpp"

namespace kwenlo::shell {

std::string random_token() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) process::panic("the system's random source failed");
  std::string token;
  for (unsigned char c : raw) token += fmt::format("{:02x}", c);
  return token;
}

}  // namespace kwenlo::shell
