#pragma once
// A minisign key pair made by the test with libsodium, and signatures in minisign's file
// format, both as the base64 texts that the updater's configuration and answers carry.
#include <cstdint>
#include <span>
#include <string>

namespace kwenlo::testing {

class MinisignSigner {
 public:
  MinisignSigner();
  // base64 of "untrusted comment: …\n<base64 of Ed, key id, public key>\n"
  std::string public_key_base64() const;
  // base64 of the four-line signature file; prehashed ("ED") or over the data itself ("Ed").
  std::string sign_base64(std::span<const std::uint8_t> data, bool prehashed = true) const;

 private:
  std::uint8_t key_id_[8];
  std::uint8_t public_[32];
  std::uint8_t secret_[64];
};

}  // namespace kwenlo::testing
