/*
 * Holds an Ed25519 key pair and an 8-byte random key id made at construction, and turns them into
 * minisign's texts: a public key line and a four-line signature file, each base64-encoded once
 * more as a whole. A signature covers either the data or its 64-byte BLAKE2b digest. A second,
 * global signature covers that signature followed by the trusted comment.
 */
#include "support/net/minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace kwenlo::testing {
namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a NUL terminator: 3 bytes give 4 characters plus 1, so the string is
  // cut back to 4.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

MinisignSigner::MinisignSigner() {
  // Every libsodium call below needs a successful sodium_init first.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  crypto_sign_keypair(public_, secret_);
  randombytes_buf(key_id_, sizeof key_id_);
}

std::string MinisignSigner::public_key_base64() const {
  std::vector<std::uint8_t> key{'E', 'd'};
  key.insert(key.end(), key_id_, key_id_ + 8);
  key.insert(key.end(), public_, public_ + 32);
  return base64("untrusted comment: minisign public key of the test\n" + base64(key) + "\n");
}

std::string MinisignSigner::sign_base64(std::span<const std::uint8_t> data, bool prehashed) const {
  std::uint8_t signature[64];
  if (prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_);
  } else {
    crypto_sign_detached(signature, nullptr, data.data(), data.size(), secret_);
  }
  // The trusted comment is fixed, and Ed25519 signing is deterministic, so two signatures of the
  // same data with the same key give the same text.
  const std::string comment = "timestamp:1781000000\tfile:package";
  std::vector<std::uint8_t> global_input(signature, signature + 64);
  global_input.insert(global_input.end(), comment.begin(), comment.end());
  std::uint8_t global[64];
  crypto_sign_detached(global, nullptr, global_input.data(), global_input.size(), secret_);

  std::vector<std::uint8_t> line{'E', prehashed ? std::uint8_t('D') : std::uint8_t('d')};
  line.insert(line.end(), key_id_, key_id_ + 8);
  line.insert(line.end(), signature, signature + 64);
  return base64("untrusted comment: signature from the test's key\n" + base64(line) +
                "\ntrusted comment: " + comment + "\n" + base64(std::span(global, 64)) + "\n");
}

}  // namespace kwenlo::testing
