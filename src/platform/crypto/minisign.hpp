#pragma once
// Verification of minisign signatures (Ed25519 through libsodium): the public key and the
// signature each come as the base64 text of their minisign file, the form in which the
// updater's configuration and update answers carry them. Written here because no Debian
// library reads these two file formats.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::crypto {

// The key file's two lines: an untrusted comment and the base64 of "Ed", key id and key.
struct MinisignPublicKey {
  std::uint8_t key_id[8];
  std::uint8_t key[32];
};

// Reads the base64 text of a public-key file.
Result<MinisignPublicKey> minisign_public_key(std::string_view base64_file);

// Checks `data` against the base64 text of a signature file: the key id must be the key's,
// the signature (over the data, or over its BLAKE2b-512 hash for the prehashed form) and the
// global signature over the trusted comment must both verify.
Result<void> minisign_verify(const MinisignPublicKey& key, std::string_view base64_signature,
                             std::span<const std::uint8_t> data);

}  // namespace kwenlo::crypto
